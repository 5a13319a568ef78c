#pragma once
#include "izmmediainfo.h"
#include "zmdecodestage.h"
#include "zmoverlayfeed.h"
#include "zmpipelinebase.h"

#include <map>
#include <optional>
#include <string>

// Facts and still pictures of a media source, on the caller's thread. An
// answer on the line (the length, a picture for a time) may read a TS or FLV
// through first, however large: callers ask off their window's thread, and
// a caller's stream that reads as ended cuts such a read short.
class CZMMediaInfo : public CZMObject<IZMMediaInfo>, protected CZMPipelineBase {
public:
    static IZMMediaInfo* NewInstance(uint32_t flags);

    uint32_t Open(IZMStream* stream) override;
    uint32_t Close() override;
    uint32_t CanSeek() override;
    uint64_t GetDuration() override;
    uint32_t HasVideo() override;
    uint32_t HasAudio() override;
    uint32_t HasSubtl() override;
    const char* GetMetaData(const char* key) override;
    const char* GetFormatName() override;
    const char* GetVideoName() override;
    const char* GetAudioName() override;
    const char* GetSubtlName() override;
    const char* GetVideoTitle() override;
    const char* GetAudioTitle() override;
    const char* GetSubtlTitle() override;
    const char* GetVideoLanguage() override;
    const char* GetAudioLanguage() override;
    const char* GetSubtlLanguage() override;
    uint32_t GetVideoFormat() override;
    uint32_t GetAudioFormat() override;
    uint32_t GetSubtlFormat() override;
    uint32_t GetVideoWidth() override;
    uint32_t GetVideoHeight() override;
    uint32_t GetVideoBitRate() override;
    uint32_t GetVideoFrameRate() override;
    uint32_t GetVideoFrameRateScale() override;
    uint32_t GetVideoAspectRatioX() override;
    uint32_t GetVideoAspectRatioY() override;
    uint32_t GetVideoRotate() override;
    uint8_t* GetVideoImage(uint64_t time, uint32_t flag, uint32_t width, uint32_t height) override;
    uint32_t FreeVideoImage(uint8_t* buffer) override;
    uint32_t GetAudioSampleRate() override;
    uint32_t GetAudioChannels() override;
    uint32_t GetAudioBitRate() override;
    uint32_t GetAudioBitDepth() override;
    const char* GetProgrName() override;
    uint32_t GetProgrCount() override;
    uint32_t GetVideoCount() override;
    uint32_t GetAudioCount() override;
    uint32_t GetSubtlCount() override;
    uint32_t SetProgrIndex(uint32_t index) override;
    uint32_t SetVideoIndex(uint32_t index) override;
    uint32_t SetAudioIndex(uint32_t index) override;
    uint32_t SetSubtlIndex(uint32_t index) override;
    uint32_t SetSubtlStream(IZMStream* stream) override;
    uint32_t EnableClosedCaption(uint32_t on) override;
    uint32_t SetSubtlAlpha(uint32_t alpha) override;
    uint32_t SetSubtlScale(uint32_t x, uint32_t y) override;
    uint32_t SetSubtlDelay(int64_t us) override;
    uint32_t SetSubtlTextFont(const char* name) override;
    uint32_t SetSubtlTextFontFile(const char* path) override;
    uint32_t SetSubtlTextSize(uint32_t size) override;
    uint32_t SetSubtlTextBold(uint32_t on) override;
    uint32_t SetSubtlTextItalic(uint32_t on) override;
    uint32_t SetSubtlTextUnderline(uint32_t on) override;
    uint32_t SetSubtlTextStrikeout(uint32_t on) override;
    uint32_t SetSubtlTextColor(uint32_t argb) override;
    uint32_t SetSubtlTextShadowColor(uint32_t argb) override;
    uint32_t SetSubtlTextOutlineColor(uint32_t argb) override;
    uint32_t SetSubtlTextShadowOffset(double offset) override;
    uint32_t SetSubtlTextOutlineSize(double size) override;

protected:
    explicit CZMMediaInfo(uint32_t flags);
    ~CZMMediaInfo() override;

private:
    void BuildVideoDecoder();
    void BuildAudioDecoder();
    // Keeps a copy of a text under key until the choice of streams changes,
    // so the pointer handed out stays valid whatever the component does.
    const char* Keep(const std::string& key, const char* text);
    void* NextPicture();

    IZMDemuxer* m_demuxer = nullptr;
    IZMVideoDecoder* m_videoDecoder = nullptr;
    IZMAudioDecoder* m_audioDecoder = nullptr;
    CZMOverlayFeed m_overlays; // subtitles only: the reader draws no watermark
    CZMDecodeStage m_decode;   // the pictures on the line a seek takes; the one shown at a time
    std::map<std::string, std::optional<std::string>> m_texts;
};
