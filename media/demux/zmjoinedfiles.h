#pragma once
// Files joined byte after byte into one (several recordings saved into one
// file with cat): MP4 files each with its own 'ftyp' and movie box, Ogg
// chains that libavformat's reader does not take as the same stream going
// on, Matroska files each with its own EBML header, AVI files each with its
// own RIFF. libavformat's reader of the whole file reads the first file
// alone, or the later ones with the first one's streams, lengths and
// offsets: pictures and sound are lost, the times go back, the length is
// the first file's. Here each file is read by a demultiplexer of its own
// over its bytes alone (CZMStreamWindow), and laid on one line after the
// file before: its pictures begin where the previous file's end (its sound
// keeping its own distance to them; where a file has no pictures, it
// begins where the file before ends), so the packets handed out run on, in
// microseconds from the line's start.
//
// A file is laid by a reader opened over it, or, for an MP4 whose movie
// box is the same as one such file's (segments each saved after the same
// init), from its own boxes (zmmp4piecetimes.h): each file's reader is
// opened once, when the reading reaches it.

#include "base/zmstreamparams.h"
#include "demux/izmdemuxer.h"
#include "demux/zmmp4piecetimes.h"
#include "demux/zmmp4walk.h"
#include "demux/zmpiecelist.h"

#include <cstdint>
#include <memory>
#include <vector>

class IZMStream;
struct AVPacket;

class CZMJoinedFiles {
public:
    CZMJoinedFiles() = default;
    CZMJoinedFiles(const CZMJoinedFiles&) = delete;
    CZMJoinedFiles& operator=(const CZMJoinedFiles&) = delete;
    ~CZMJoinedFiles();

    // Cuts `input` where each file begins (`starts`, ascending, the first
    // at 0) and lays each file on the line; `boxes`: for MP4 files, what
    // the walk read of each (ZMMp4Walk::pieces, one for each start), which
    // lays the files of one movie box without opening each (null: none);
    // `video`, `sounds` (in their order) and `subtl`: the whole file's
    // streams (null: none), which a file's streams in another codec or with
    // other global headers are told against. False, and nothing kept,
    // where there are no joins or the first file does not open; a later
    // file that does not open is passed over and told (NotRead) where the
    // reading passes it.
    bool Open(IZMStream* input, const std::vector<uint64_t>& starts, const std::vector<ZMMp4Walk::Piece>* boxes,
              const ZMStreamParams* video, const std::vector<const ZMStreamParams*>& sounds,
              const ZMStreamParams* subtl);
    void Clear();
    bool Active() const { return !m_pieces.empty(); }
    // The line's length, µs.
    int64_t Length() const { return m_length; }
    // Each file as a piece of the file's list (demux/zmpiecelist.h): its
    // bytes, its streams with the parameters its own reader found, read by
    // that reader, and its place on the line (where its first picture, or
    // without pictures its start, lies). A file that does not open lists
    // no streams.
    const std::vector<ZMPiece>& Files() const { return m_files; }
    // A stream of a kind the whole file has none of (`video` null at Open,
    // or no subtitles) that a later piece brings: the first such piece's,
    // which the whole file then hands out; null where none.
    const ZMStreamParams* LaterVideo() const { return m_laterVideo.get(); }
    const ZMStreamParams* LaterSubtl() const { return m_laterSubtl.get(); }
    // Sound streams past the whole file's (one where it has one, or none):
    // the first piece's that has each, by their order in the pieces.
    const std::vector<std::shared_ptr<const ZMStreamParams>>& LaterSounds() const { return m_laterSounds; }
    // Which sound each piece hands out: its sound stream of this place in
    // their order (-1: none); a piece with fewer is silent.
    void ChooseSound(int ordinal) { m_soundOrdinal = ordinal; }

    // Reads on from the piece that shows line time `us`, from its key frame
    // at or before it; false where that piece cannot be read.
    bool Seek(int64_t us);
    // The next packet on the line, as the whole file's stream `video`,
    // `sound` or `subtl` (its index there; -1: not chosen), times in µs on
    // the line; the caller frees it (CZMBase::FreePacket). Null at the end.
    AVPacket* Next(int video, int sound, int subtl);
    // How the reading ended: a piece's source failed, or a piece was cut.
    bool EndedByError() const { return m_ended != kWhole; }
    bool EndedByReadFailure() const { return m_ended == kFailed; }
    // Pictures passed over since the last Seek: each piece's own count, and
    // one for each piece passed over that does not open.
    uint64_t NotRead() const;

private:
    // What a piece's streams are, shared by the pieces of one movie box.
    struct Streams {
        std::shared_ptr<const ZMStreamParams> video, subtl;
        std::vector<std::shared_ptr<const ZMStreamParams>> sounds; // in their order
    };
    struct Piece {
        uint64_t from = 0, to = 0; // bytes; to: exclusive
        bool readable = true;      // false: it did not open on its own
        int64_t place = 0;         // where its own time 0 (its first picture or sound) lies on the line
        int64_t duration = 0;
        int64_t shows = 0;         // where its pictures begin, on its own times
        // Its streams' parameters, which its packets carry where some
        // piece's differ from the whole file's (another codec, other global
        // headers: picture size, sample rate); null otherwise.
        std::shared_ptr<const ZMStreamParams> videoCodec;
        std::vector<std::shared_ptr<const ZMStreamParams>> soundCodecs; // by their order
        // Its sound streams' parameters marked to start their decoder
        // afresh (startsAfresh), by their order; none in the first piece.
        std::vector<std::shared_ptr<const ZMStreamParams>> freshSounds;
    };
    // A piece a reader opened, whose times its boxes were found to give:
    // the model of the pieces with the same movie box.
    struct Model {
        size_t boxes = 0; // its place in the walk's pieces
        std::vector<ZMTrackStart> starts;
        Streams streams;
    };
    enum Ended { kWhole, kFailed, kCut };

    // Lays the bytes [from, to) by a reader opened over them (kept in
    // `first` where asked); false where it does not open. An MP4 whose
    // boxes (`boxes`, the walk's piece `k`; null: none) give the times its
    // reader found becomes a model.
    static bool LayByReader(IZMStream* input, uint64_t from, uint64_t to, const std::vector<ZMMp4Walk::Piece>* boxes,
                            size_t k, ZMPieceTimes* times, Streams* streams, std::vector<Model>* models,
                            CZMRef<IZMDemuxer>* first);
    // Lays the MP4 piece `k` of the walk from its boxes, as the twin of a
    // model; false where none fits.
    static bool LayByModel(const std::vector<ZMMp4Walk::Piece>& boxes, size_t k, const std::vector<Model>& models,
                           ZMPieceTimes* times, Streams* streams);
    // Lists a piece laid with these streams among the files.
    void ListFile(const Piece& piece, const Streams& streams);
    // Opens piece k's demultiplexer, reading from its start; false where it
    // does not open.
    bool Enter(size_t k);
    // Enters the next piece that opens after the current; false at the last.
    // Each piece passed over counts as pictures not read where `pictures`
    // are read.
    bool EnterNext(bool pictures);
    // Sets the current piece's reader to the chosen sound stream.
    void TuneSound();
    // Moves a packet of the current piece onto the line; false where it is
    // of no chosen stream.
    bool Place(AVPacket* pkt, int video, int sound, int subtl);

    IZMStream* m_input = nullptr;
    std::vector<Piece> m_pieces;
    std::vector<ZMPiece> m_files; // the same pieces, as the list holds them
    int64_t m_length = 0;
    size_t m_current = 0;
    CZMRef<IZMDemuxer> m_reader; // the current piece's
    Ended m_ended = kWhole;
    uint64_t m_notRead = 0; // of the pieces left since the last Seek
    std::shared_ptr<const ZMStreamParams> m_laterVideo, m_laterSubtl;
    std::vector<std::shared_ptr<const ZMStreamParams>> m_laterSounds;
    int m_soundOrdinal = 0;
    static constexpr int kUntuned = -2;
    int m_readerSound = kUntuned; // the sound the current reader hands out
    bool m_readerAtStart = false; // the current reader has read nothing, nor sought
    // Where the sound handed out since the last seek ends on the line, and
    // whether the current piece has handed out sound (or was sought into).
    int64_t m_soundEnd = AV_NOPTS_VALUE;
    bool m_soundBegun = false;
    static constexpr int64_t kSoundRunsOn = 1000; // µs: a step this small is rounding
};
