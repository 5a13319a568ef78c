#pragma once
// Reading the pieces of a joined TS file whose program moved its streams to
// other packet ids (a piece whose pictures sit where the first piece had its
// sound, after a piece without sound). libavformat's reader of the whole
// file keeps the stream type it saw first for each id, so it reads such a
// piece's pictures as sound and its sound as pictures, or not at all. Each
// such piece is read whole by a reader of its own bytes (CZMPieceReader),
// which finds the piece's own streams; its pictures go out as the file's
// chosen video stream, its sound as the chosen sound stream, in their place
// in the file's byte order, each carrying its own parameters where its codec
// is another than the stream's (base/zmpacketcodec.h). A piece whose sound
// changes codec on the same id is read so too: the whole file's reader
// would parse it as the first piece's codec. A piece that does not open or
// whose pictures have no decoder is passed over and counted.

#include "base/ffmpeg_ptr.h"
#include "base/zmstreamparams.h"
#include "demux/zmflvjoin.h"
#include "demux/zmpiecelist.h"
#include "demux/zmpiecereader.h"

#include <cstdint>
#include <memory>
#include <vector>

class IZMStream;

class CZMMovedPieces {
public:
    CZMMovedPieces() = default;
    CZMMovedPieces(const CZMMovedPieces&) = delete;
    CZMMovedPieces& operator=(const CZMMovedPieces&) = delete;

    // Reads the pieces `list` gives to readers of their own for their
    // pictures and sound (ZMPiece::Reading::kOwnStreams), in `input` of
    // format `format`. The position of `input` is put back.
    void Use(const CZMPieceList& list, IZMStream* input, const AVInputFormat* format);
    // The pieces another finds, for a reader of its own on the same file.
    void CopyFound(const CZMMovedPieces& other);
    void Clear();
    bool Empty() const { return m_pieces.empty(); }

    // A sound stream in fmt for the moved pieces' sound where the file's
    // first piece has none: its index, -1 when no moved piece has sound.
    int AddSoundStream(AVFormatContext* fmt) const;
    // Where the pieces' packets go: fmt's chosen video and sound streams
    // (-1: none); video, sound: the chosen streams' parameters (for a piece
    // in another codec); rotationMode as for its VideoStreamInfo. timingOnly:
    // for a reader that maps the line, which decodes nothing, so pictures
    // no decoder here reads are given too.
    void Attach(const AVFormatContext* fmt, int videoIndex, int soundIndex, const ZMStreamParams& video,
                const ZMStreamParams& sound, uint32_t rotationMode, bool timingOnly = false);

    // The reader of the whole file was put at byte `pos` (-1: not known):
    // a piece there is read from there on, those before it not at all.
    void Moved(int64_t pos);
    // A seek by time on a line without jumps: where a moved piece holds
    // `us` (microseconds in the file's own times), its first byte, and it
    // is read from its key frame shown at or before that time after the
    // Moved that follows; -1 when no moved piece holds it. The whole file's
    // reader misreads such a piece, so it cannot find the time there.
    int64_t PieceHolding(int64_t us);
    // The next packet (as av_read_frame answers), read through `reader`
    // from `fmt`, with a moved piece's packets in place of that reader's.
    // Where that reader has read through a piece, it is put back to the
    // piece's end, its parsers emptied of what they misread there.
    int Read(AVFormatContext* fmt, CZMFlvJoins& reader, AVPacket* pkt);

    // Pictures passed over since the last Moved.
    uint64_t NotRead() const { return m_notRead; }

private:
    struct Piece {
        int64_t from = 0, to = 0; // bytes; to: exclusive
        bool pictures = false;    // its table lists a video stream
        bool readable = true;     // not yet found otherwise
        bool picturesLost = false; // its pictures are in a codec no decoder here reads
        bool done = false;        // read, or before where the reader was put
        int64_t entry = -1;       // the whole file's reader's first packet in it
        std::shared_ptr<const ZMStreamParams> params; // its pictures', in another codec than the stream's
        std::shared_ptr<const ZMStreamParams> soundParams; // its sound's, likewise
        bool soundLost = false;   // its sound is in a codec no decoder here reads
        bool timed = false;       // first and after read
        int64_t first = 0, after = 0; // its first packet's time, the next bytes' (AV_NOPTS_VALUE: none)
    };
    Piece* PieceAt(int64_t pos);
    // Opens the piece's reader from its key frame at or before pos; false
    // (the piece then counted as lost) when it cannot be read.
    // us: the time asked for by a seek (AV_NOPTS_VALUE: none), read from
    // the key frame shown at or before it instead.
    bool Open(Piece* piece, int64_t pos, int64_t us = AV_NOPTS_VALUE);
    // Reads the times of the piece's first packet and of the bytes after it.
    void Time(Piece* piece);
    // The piece reader's next packet as the file's; false when it is not
    // given out (a codec no decoder reads, memory).
    bool Take(AVPacket* pkt);
    // Reads the piece from pos on where it can be read, else counts it lost
    // and passes it over.
    void Enter(Piece* piece, int64_t pos, int64_t us = AV_NOPTS_VALUE);
    // A piece that cannot be read: its pictures are lost.
    void Lost(Piece* piece);

    std::vector<Piece> m_pieces;
    IZMStream* m_input = nullptr;
    const AVInputFormat* m_format = nullptr;
    ZMCodecParametersPtr m_sound; // the first moved piece's sound
    AVRational m_soundTimeBase{0, 1};
    int m_soundId = -1;

    int m_videoIndex = -1, m_soundIndex = -1;
    AVRational m_videoTimeBase{0, 1}, m_soundOut{0, 1};
    int m_videoCodec = 0, m_soundCodec = 0;
    ZMStreamParams m_videoParams, m_soundParams;
    uint32_t m_rotationMode = 0;
    bool m_timingOnly = false;

    std::unique_ptr<CZMPieceReader> m_reader;
    Piece* m_open = nullptr;
    Piece* m_inside = nullptr; // the piece the whole file's reader is in
    int64_t m_putBack = -1;    // the furthest piece end that reader was put back to
    ZMPacketPtr m_held;    // read by the whole file's reader past a piece
    int m_heldResult = 0;  // that reader's end, once met while a piece waits
    int64_t m_startAt = -1; // where the reader was put, until a packet is read
    int64_t m_startTime = AV_NOPTS_VALUE; // the time a seek asked for in the piece there
    int64_t m_wantedTime = AV_NOPTS_VALUE; // PieceHolding's, for the next Moved
    bool m_fresh = true;   // no packet read since Moved
    uint64_t m_notRead = 0;
};
