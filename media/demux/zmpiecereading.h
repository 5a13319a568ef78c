#pragma once
// Reading the pieces of a joined TS file that the whole file's reader would
// misread (CZMPieceList: a piece on another program, whose program moved
// its streams to other ids, whose sound changed codec, or whose pictures are
// in another codec under the same id). libavformat's reader of the whole
// file keeps the program, the stream types and the codecs it met first: its
// packets of such a piece are dropped, and a reader of the piece's own bytes
// (CZMPieceReader) hands out the piece's instead, as the file's chosen
// streams, in the file's byte order among the whole file's other packets,
// each carrying its own parameters where its codec is another than the
// stream's (base/zmpacketcodec.h). A piece read for its streams gives its
// pictures and its sound; one read for its pictures, its pictures alone. A
// piece that does not open or whose pictures have no decoder is passed over
// and counted.
//
// One piece is read at a time, by its own reader; the whole file's reader
// reads one packet ahead, which waits while the piece's packets come first.

#include "base/ffmpeg_ptr.h"
#include "base/zmstreamparams.h"
#include "demux/zmflvjoin.h"
#include "demux/zmpiecelist.h"
#include "demux/zmpiecereader.h"

#include <cstdint>
#include <memory>
#include <vector>

class IZMStream;

class CZMPieceReading {
public:
    CZMPieceReading() = default;
    CZMPieceReading(const CZMPieceReading&) = delete;
    CZMPieceReading& operator=(const CZMPieceReading&) = delete;

    // Reads the pieces `list` gives to readers of their own for their
    // streams (ZMPiece::Reading::kOwnStreams), in `input` of format
    // `format`. The position of `input` is put back.
    void UseStreams(const CZMPieceList& list, IZMStream* input, const AVInputFormat* format);
    // Where no piece is read for its streams: reads the pieces `list` gives
    // to readers of their own for their pictures (kOwnPictures) instead of
    // those it read so far, their pictures as fmt's stream `videoIndex`
    // (parameters `params`, rotationMode as for its VideoStreamInfo).
    void UsePictures(const CZMPieceList& list, IZMStream* input, const AVFormatContext* fmt, int videoIndex,
                     const ZMStreamParams& params, uint32_t rotationMode);
    // The pieces another reads for their streams, for a reader of its own
    // on the same file.
    void CopyFound(const CZMPieceReading& other);
    void Clear();
    bool Empty() const { return m_pieces.empty(); }
    // Some piece is read for its streams.
    bool ReadsStreams() const;
    // Where the list UseStreams read shows a piece of another run
    // beginning (CZMPieceList::RunJoins), for the line's map.
    const std::vector<int64_t>& RunJoins() const { return m_runJoins; }

    // A sound stream in fmt for the pieces' sound where the file's first
    // piece has none: its index, -1 when no piece read for its streams has
    // sound.
    int AddSoundStream(AVFormatContext* fmt) const;
    // Where the pieces' packets go: fmt's chosen video and sound streams
    // (-1: none); video, sound: the chosen streams' parameters (for a piece
    // in another codec); rotationMode as for its VideoStreamInfo. timingOnly:
    // for a reader that maps the line, which decodes nothing, so pictures
    // no decoder here reads are given too.
    void Attach(const AVFormatContext* fmt, int videoIndex, int soundIndex, const ZMStreamParams& video,
                const ZMStreamParams& sound, uint32_t rotationMode, bool timingOnly = false);

    // The reader of the whole file was put at byte `pos` (-1: not known):
    // a piece read for its streams there is read from there on, those
    // before it not at all.
    void Moved(int64_t pos);
    // A seek by time on a line without jumps: where a piece read for its
    // streams holds `us` (microseconds in the file's own times), its first
    // byte, and it is read from its key frame shown at or before that time
    // after the Moved that follows; -1 when no such piece holds it. The
    // whole file's reader misreads such a piece, so it cannot find the time
    // there.
    int64_t PieceHolding(int64_t us);
    // The next packet (as av_read_frame answers), read through `reader`
    // from `fmt`, with the pieces' packets in place of that reader's. Where
    // that reader has read through a piece, it is put back to the piece's
    // end, its parsers emptied of what they misread there.
    int Read(AVFormatContext* fmt, CZMFlvJoins& reader, AVPacket* pkt);

    // Pictures passed over since the last Moved.
    uint64_t NotRead() const { return m_notRead; }

private:
    struct Piece {
        ZMPiece::Reading reading = ZMPiece::Reading::kOwnStreams;
        int64_t from = 0, to = 0; // bytes; to: exclusive
        bool pictures = false;    // its table lists a video stream
        int codec = 0;            // read for its pictures: their codec
        bool readable = true;     // not yet found otherwise
        bool picturesLost = false; // its pictures are in a codec no decoder here reads
        bool soundLost = false;   // its sound is in a codec no decoder here reads
        std::shared_ptr<const ZMStreamParams> params; // its pictures', in another codec than the stream's
        std::shared_ptr<const ZMStreamParams> soundParams; // its sound's, likewise
        // A piece of the list, with where it lies and who reads it.
        static Piece Of(const ZMPiece& listed)
        {
            Piece p;
            p.reading = listed.reading;
            p.from = listed.from;
            p.to = listed.to;
            return p;
        }
        // Since the last Moved:
        bool done = false;     // read, or before where the reader was put
        int64_t entry = -1;    // the whole file's reader's first packet of it
        bool putBack = false;  // that reader was put back to its end
        // Found once: its first packet's time, the next bytes' (AV_NOPTS_VALUE: none).
        bool timed = false;
        int64_t first = 0, after = 0;

        bool Streams() const { return reading == ZMPiece::Reading::kOwnStreams; }
    };
    // A piece the line alone cut from the last one taken, which reads on
    // over it (it is then taken so); false otherwise.
    bool ReadOn(const ZMPiece& piece);
    Piece* PieceAt(int64_t pos);
    // Whether the whole file's reader's packet is one the piece's own
    // reader gives instead: any of a piece read for its streams, the
    // pictures of one read for its pictures.
    bool Replaced(const Piece& piece, const AVPacket* pkt) const;
    // Opens the piece's reader from its key frame at or before pos; false
    // (the piece then counted as lost) when it cannot be read.
    // us: the time asked for by a seek (AV_NOPTS_VALUE: none), read from
    // the key frame shown at or before it instead.
    bool OpenStreams(Piece* piece, int64_t pos, int64_t us);
    bool OpenPictures(Piece* piece, int64_t pos);
    // Reads the piece from pos on where it can be read, else counts it lost
    // and passes it over.
    void Enter(Piece* piece, int64_t pos, int64_t us = AV_NOPTS_VALUE);
    // A piece that cannot be read: its pictures are lost.
    void Lost(Piece* piece);
    // Reads the times of the piece's first packet and of the bytes after it.
    void Time(Piece* piece);
    // The piece reader's next packet as the file's; false when it is not
    // given out (a codec no decoder reads, memory).
    bool Take(AVPacket* pkt);
    // The piece reader's next packet comes before the whole file's: always
    // for a piece read for its streams, which is entered once that reader
    // has left it (or where a seek put it); for one read for its pictures,
    // in byte order.
    bool OwnFirst(const AVPacket* next) const;
    // Reads the whole file's reader's next packet: drops it where a piece
    // gives its own instead, puts that reader back where it has read
    // through a piece, else holds it (or its end). AVERROR(EAGAIN) and
    // AVERROR(ENOMEM) are the caller's; else 0.
    int ReadWhole(AVFormatContext* fmt, CZMFlvJoins& reader);
    // The next piece read for its streams that the whole file's reader has
    // passed (or ended before) unread, in byte order; null when none. A
    // piece read for its pictures is entered where that reader enters it.
    Piece* Passed();

    std::vector<Piece> m_pieces;
    std::vector<int64_t> m_runJoins;
    IZMStream* m_input = nullptr;
    const AVInputFormat* m_format = nullptr;
    ZMCodecParametersPtr m_sound; // the first piece's sound, of those read for their streams
    AVRational m_soundTimeBase{0, 1};
    int m_soundId = -1;

    int m_videoIndex = -1, m_soundIndex = -1;
    int m_videoId = 0;
    AVRational m_videoTimeBase{0, 1}, m_soundOut{0, 1};
    int m_videoCodec = 0, m_soundCodec = 0;
    ZMStreamParams m_videoParams, m_soundParams;
    uint32_t m_rotationMode = 0;
    bool m_timingOnly = false;

    // Which piece is being read, by its own reader.
    Piece* m_piece = nullptr;
    std::unique_ptr<CZMPieceReader> m_own;
    // The whole file's reader: the piece its packets lie in, and its next
    // packet (or its end) while a piece's come first.
    Piece* m_inside = nullptr;
    ZMPacketPtr m_held;
    int m_heldResult = 0;
    // Where a seek put that reader, until a packet is read.
    int64_t m_startAt = -1;
    int64_t m_startTime = AV_NOPTS_VALUE;  // the time it asked for in the piece there
    int64_t m_wantedTime = AV_NOPTS_VALUE; // PieceHolding's, for the next Moved
    bool m_fresh = true;                   // no packet read since Moved
    uint64_t m_notRead = 0;
};
