#pragma once
// MP4 files joined byte after byte, each with its own 'ftyp' and movie box:
// fragmented recordings, segment sets each with its init, or plain files,
// saved into one file, whose times each restart at 0. libavformat's reader of
// the whole file keeps the first movie box, passes over the later ones and
// reads the later files' fragments with the first one's tracks, at data
// offsets that count from their own file's start (of plain files it reads the
// first alone): pictures are lost and the times go back. Here each piece is
// read by a demultiplexer of its own over its bytes alone (CZMStreamWindow),
// and laid on one line after the piece before: its pictures begin where the
// previous piece's end (its sound keeping its own distance to them; where a
// piece has no pictures, it begins where the piece before ends), so the
// packets handed out run on, in microseconds from the line's start. A single
// file (one movie box, then its fragments or media data) is no piece list.
//
// A piece is laid by a reader opened over it, or, where its movie box is the
// same as one such piece's (segments each saved after the same init), from
// its own boxes (zmmp4piecetimes.h): each piece's reader is opened once,
// when the reading reaches it.

#include "base/zmstreamparams.h"
#include "demux/izmdemuxer.h"
#include "demux/zmmp4piecetimes.h"
#include "demux/zmmp4walk.h"

#include <cstdint>
#include <memory>
#include <vector>

class IZMStream;
struct AVPacket;

class CZMMp4Pieces {
public:
    CZMMp4Pieces() = default;
    CZMMp4Pieces(const CZMMp4Pieces&) = delete;
    CZMMp4Pieces& operator=(const CZMMp4Pieces&) = delete;
    ~CZMMp4Pieces();

    // Cuts `input` where each file begins (`joined`, ZMMp4Walk::pieces)
    // and lays each piece on the line; `video`, `sounds` (in their order)
    // and `subtl`: the whole file's streams (null: none), which a piece's
    // streams in another codec or with other global headers are told
    // against. False, and nothing kept, where there are no joins or the
    // first piece does not open; a later piece that does not open is passed
    // over and told (NotRead) where the reading passes it.
    bool Open(IZMStream* input, const std::vector<ZMMp4Walk::Piece>& joined, const ZMStreamParams* video,
              const std::vector<const ZMStreamParams*>& sounds, const ZMStreamParams* subtl);
    void Clear();
    bool Active() const { return !m_pieces.empty(); }
    // The line's length, µs.
    int64_t Length() const { return m_length; }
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
    };
    // A piece a reader opened, whose times its boxes were found to give:
    // the model of the pieces with the same movie box.
    struct Model {
        size_t boxes = 0; // its place in the walk's pieces
        std::vector<ZMTrackStart> starts;
        Streams streams;
    };
    enum Ended { kWhole, kFailed, kCut };

    // Lays the bytes [from, to), piece `k` of the walk, by a reader opened
    // over them (kept in `first` where asked); false where it does not open.
    // It becomes a model where its boxes give the times its reader found.
    static bool LayByReader(IZMStream* input, const std::vector<ZMMp4Walk::Piece>& joined, size_t k, uint64_t to,
                            ZMPieceTimes* times, Streams* streams, std::vector<Model>* models,
                            CZMRef<IZMDemuxer>* first);
    // Lays piece `k` of the walk from its boxes, as the twin of a model;
    // false where none fits.
    static bool LayByModel(const std::vector<ZMMp4Walk::Piece>& joined, size_t k, const std::vector<Model>& models,
                           ZMPieceTimes* times, Streams* streams);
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
};
