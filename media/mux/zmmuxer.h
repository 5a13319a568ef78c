#pragma once
#include "base/ffmpeg_ptr.h"
#include "izmmuxer.h"

#include <deque>
#include <string>

// Multiplexer over libavformat into an IZMStream: at most one video and one
// audio stream, packets in microseconds, timestamps kept strictly rising,
// global headers that encoders produce late copied in.
class CZMMuxer : public CZMObject<IZMMuxer> {
public:
    static IZMMuxer* NewInstance(IZMStream* stream, const char* format);
    CZMMuxer() = default;

    uint32_t Open(IZMStream* stream, const char* format);
    uint32_t Close();

    const AVOutputFormat* GetOutFormat() override;
    uint32_t Reopen() override;
    uint32_t SetVideoCodec(const ZMStreamParams* params) override;
    uint32_t SetAudioCodec(const ZMStreamParams* params) override;
    uint32_t WriteHeader() override;
    uint32_t WriteTrailer() override;
    uint32_t WriteVideoPacket(void* pkt) override;
    uint32_t WriteAudioPacket(void* pkt) override;
    void GetVideoClock(int32_t* num, int32_t* den) override;

    // The container stream of a kind (after SetVideoCodec/SetAudioCodec).
    const AVStream* VideoStream() const;
    const AVStream* AudioStream() const;

protected:
    ~CZMMuxer() override;

private:
    static int ReadPacket(void* opaque, uint8_t* buf, int size);
    static int WritePacket(void* opaque, uint8_t* buf, int size);
    static int64_t SeekPacket(void* opaque, int64_t offset, int whence);

    AVStream* NewStream(const ZMStreamParams* params, AVMediaType type);
    uint32_t WritePacket(AVPacket* pkt, int index, const ZMStreamParams* source, int64_t& expected,
                         int64_t window, int64_t& lastDts);
    // Frames without a picture on the ticks [from, to) of a container that
    // places pictures by their count only.
    uint32_t WriteEmptyFrames(int index, int64_t from, int64_t to, int64_t& lastDts);
    // ASF reads the header's length as every stream's, from the stream's own
    // first packet: a picture that starts well after the sound is shown from
    // the sound's start, or the file would read that much longer than it is.
    // Pictures wait until the sound's start is known (or too many wait).
    uint32_t WriteVideoInPlace(AVPacket* pkt);
    uint32_t WriteHeldVideo();
    // A program stream's MPEG picture headers as a packet of their own, before
    // the picture (`dtsBefore`: the stream's last decoding time before it).
    uint32_t WritePictureHeaders(const AVPacket* pkt, int64_t dtsBefore);
    // SWF plays its sound only with its frames: frames without a picture
    // carry the sound that lasts past the last picture.
    uint32_t WriteSoundTail();

    ZMOutputFormatPtr m_ctx;
    ZMIOContextPtr m_io;
    IZMStream* m_stream = nullptr;
    std::string m_format;
    int64_t m_nextVideo = 0;
    int64_t m_nextAudio = 0;
    int64_t m_lastVideoDts = AV_NOPTS_VALUE; // decoding times only go forward
    int64_t m_lastAudioDts = AV_NOPTS_VALUE;
    int m_videoIndex = -1;
    int m_audioIndex = -1;
    const ZMStreamParams* m_videoSource = nullptr;
    const ZMStreamParams* m_audioSource = nullptr;
    bool m_videoPlacedByCount = false; // SWF at the frame rate: a picture's number is its time
    bool m_videoStartsWithSound = false; // ASF
    bool m_soundStarted = false;
    bool m_videoStarted = false;
    int64_t m_soundStart = AV_NOPTS_VALUE; // microseconds
    int64_t m_soundEnd = AV_NOPTS_VALUE;   // microseconds: the end of the last sound written
    std::deque<ZMPacketPtr> m_heldVideo;
    bool m_splitPictureHeaders = false; // see zmpictureheaders.h
    size_t m_headersApart = 0;          // of the packet being written, bytes already written
    bool m_headerWritten = false;
    bool m_trailerWritten = false;
    ZMPacketPtr m_temp;
};
