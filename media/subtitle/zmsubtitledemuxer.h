#pragma once
// The demultiplexer of an external subtitle file (SRT, ASS, SAMI, WebVTT and
// the other text formats libavformat reads). The whole file is read into
// memory, turned into UTF-8 (see zmsubtitletext.h) and parsed from there;
// only text subtitle formats are probed, so a file can never make
// libavformat open anything else. Packets carry times in microseconds as
// the file gives them (a subtitle file's times are those of the video).

#include "base/ffmpeg_ptr.h"
#include "base/zmstreamparams.h"
#include "demux/izmdemuxer.h"

#include <string>

class CZMSubtitleDemuxer : public CZMObject<IZMDemuxer> {
public:
    static IZMDemuxer* NewInstance(IZMStream* stream);

    uint32_t Open(IZMStream* stream);
    uint32_t Close();

    // Accepted file sizes.
    static constexpr uint64_t kMinBytes = 4;
    static constexpr uint64_t kMaxBytes = 32u << 20;
    // Seeks land this far before the target, so that subtitles that began
    // shortly before it are seen again.
    static constexpr int64_t kSeekLead = 10000000;

    const char* GetName() override;
    const char* GetStreamMetaData(const char*) override { return nullptr; }
    const char* GetVideoMetaData(const char*) override { return nullptr; }
    const char* GetAudioMetaData(const char*) override { return nullptr; }
    const char* GetSubtlMetaData(const char*) override { return nullptr; }
    uint32_t HasVideo() override { return 0; }
    uint32_t HasAudio() override { return 0; }
    uint32_t HasSubtl() override { return m_index >= 0 ? 1 : 0; }
    uint32_t Reopen() override;
    uint32_t CanSeek() override { return IsOpen() ? 1 : 0; }
    uint32_t Seek(uint64_t us) override;
    uint64_t GetDuration() override { return m_duration; }
    const ZMStreamParams* GetVideoCodec() override { return nullptr; }
    const ZMStreamParams* GetAudioCodec() override { return nullptr; }
    const ZMStreamParams* GetSubtlCodec() override { return m_index >= 0 ? &m_params : nullptr; }
    void* GetVideoPacket() override { return nullptr; }
    void* GetAudioPacket() override { return nullptr; }
    void* GetSubtlPacket() override { return NextPacket(); }
    void* GetPacket() override { return NextPacket(); }
    uint32_t IsVideoPacket(void*) override { return 0; }
    uint32_t IsAudioPacket(void*) override { return 0; }
    uint32_t IsSubtlPacket(void* pkt) override;
    const char* GetProgrName() override { return nullptr; }
    uint32_t GetProgrCount() override { return IsOpen() ? 1 : 0; }
    uint32_t GetVideoCount() override { return 0; }
    uint32_t GetAudioCount() override { return 0; }
    uint32_t GetSubtlCount() override { return m_index >= 0 ? 1 : 0; }
    uint32_t SetProgrIndex(uint32_t n) override { return IsOpen() && n == 0 ? 1 : 0; }
    uint32_t SetVideoIndex(uint32_t) override { return 0; }
    uint32_t SetAudioIndex(uint32_t) override { return 0; }
    uint32_t SetSubtlIndex(uint32_t n) override { return IsOpen() && n == 0 ? 1 : 0; }
    uint32_t EndedByError() override { return 0; }
    uint32_t EndedByReadFailure() override { return 0; }
    uint32_t TimesMayJump() override { return 0; }
    int64_t GetLineOffset() override { return 0; }
    uint32_t HasPieces() override { return 0; }

    // The display name for a libavformat input format name.
    static const char* FormatName(const char* inputFormat);

protected:
    ~CZMSubtitleDemuxer() override;

private:
    bool IsOpen() const { return m_format != nullptr; }
    void* NextPacket();
    static int ReadText(void* opaque, uint8_t* buf, int size);
    static int64_t SeekText(void* opaque, int64_t offset, int whence);

    // The converted text and the read position of the I/O context over it.
    std::string m_text;
    size_t m_pos = 0;
    // Declared before the format context: the context goes first.
    ZMIOContextPtr m_io;
    ZMInputFormatPtr m_format;
    IZMStream* m_stream = nullptr;
    uint32_t m_end = 0;
    uint64_t m_duration = 0;
    int32_t m_index = -1;
    ZMStreamParams m_params;
};
