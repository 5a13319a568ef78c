#pragma once
// A reader of its own over one piece of a joined TS file that the whole
// file's reader would misread (zmpiecelist.h): libavformat's reader of the
// whole file keeps the program, the stream types and the codecs it met
// first. This one sees only the piece's bytes, finds the piece's own streams
// and hands out their packets, parsed for their own codecs.
//
// It shares the file's IZMStream with the reader of the whole file: every
// read goes to its own position and puts the stream's position back.

#include "base/ffmpeg_ptr.h"
#include "demux/zmpiecescan.h"

#include <cstdint>
#include <memory>

class IZMStream;

class CZMPieceReader {
public:
    CZMPieceReader() = default;
    CZMPieceReader(const CZMPieceReader&) = delete;
    CZMPieceReader& operator=(const CZMPieceReader&) = delete;
    ~CZMPieceReader();

    // Opens the bytes [from, to) of input (format `format`) and finds the
    // stream; false when it does not open or the piece has no such stream.
    // parsed false: the packets as the container holds them (one PES each
    // in TS), with the container's times, not split by a parser for the
    // codec the container names, which may not be the codec of the bytes.
    bool Open(IZMStream* input, const AVInputFormat* format, ZMMappedStream stream, int64_t from, int64_t to,
              bool parsed = true);
    // Opens the bytes [from, to) as Open does, keeping the piece's own
    // first video and first sound stream, whatever their ids (a piece whose
    // program moved its streams); false when it has neither.
    bool OpenWhole(IZMStream* input, const AVInputFormat* format, int64_t from, int64_t to, bool parsed = true);
    // The stream in the piece (its parameters and time base); after
    // OpenWhole, its video, else its sound.
    const AVStream* Stream() const;
    // After OpenWhole: its video and its sound stream, null where it has
    // none; the stream a packet Peek showed belongs to.
    const AVStream* VideoStream() const { return StreamAt(m_video); }
    const AVStream* SoundStream() const { return StreamAt(m_sound); }
    const AVStream* StreamOf(const AVPacket* pkt) const { return pkt ? StreamAt(pkt->stream_index) : nullptr; }
    // Reads on from the piece's key frame at or before byte `pos` of the
    // file (from its start when there is none).
    void StartAt(int64_t pos);
    // Reads on from the piece's key frame shown last at or before `us`
    // (microseconds in the file's own times; from its start when none is).
    void StartAtTime(int64_t us);
    // The time of the piece's first packet in microseconds of the file's
    // own times; AV_NOPTS_VALUE when it has none. Reads on from there.
    int64_t FirstTime();
    // The next packet of the stream, its position that of the file; null at
    // the piece's end. The packet stays the reader's until the next call.
    const AVPacket* Peek();
    // Moves the packet Peek showed into pkt.
    void Take(AVPacket* pkt);

private:
    struct Range {
        IZMStream* input = nullptr;
        int64_t from = 0;
        int64_t to = 0;
        int64_t pos = 0; // inside the range
    };
    static int ReadRange(void* opaque, uint8_t* buf, int size);
    static int64_t SeekRange(void* opaque, int64_t offset, int whence);
    bool ReadNext();
    // Opens the range and finds its streams; true when it opened.
    bool OpenRange(IZMStream* input, const AVInputFormat* format, int64_t from, int64_t to, bool parsed);
    // Reads only the streams kept; the others are discarded.
    void Keep();
    const AVStream* StreamAt(int index) const;

    std::unique_ptr<Range> m_range; // the I/O context's opaque, outlives it
    // Declared before the format context: the context goes first.
    ZMIOContextPtr m_io;
    ZMInputFormatPtr m_format;
    ZMPacketPtr m_next;
    bool m_hasNext = false;
    bool m_ended = false;
    int m_index = -1;
    int m_video = -1; // kept by OpenWhole
    int m_sound = -1;
};
