#pragma once
// The subtitle blender over libass (text) and palette drawing (bitmaps).

#include "base/ffmpeg_ptr.h"
#include "blend/izmsubtitleblender.h"

#include <ass/ass.h>

#include <deque>
#include <memory>
#include <string>

struct ZMStreamParams;

class CZMSubtitleBlender : public CZMObject<IZMSubtitleBlender2> {
public:
    static CZMSubtitleBlender* NewInstance(const ZMStreamParams* params);

    uint32_t Open(const ZMStreamParams* params);
    uint32_t Close();
    uint32_t SetTextFontInfo(const char* name, uint32_t bold, uint32_t italic);

    uint32_t SetTextFont(const char* name) override;
    uint32_t SetTextFontFile(const char* path) override;
    uint32_t SetTextSize(uint32_t size) override;
    uint32_t SetTextBold(uint32_t on) override;
    uint32_t SetTextItalic(uint32_t on) override;
    uint32_t SetTextUnderline(uint32_t on) override;
    uint32_t SetTextStrikeout(uint32_t on) override;
    uint32_t SetTextColor(uint32_t argb) override;
    uint32_t SetTextShadowColor(uint32_t argb) override;
    uint32_t SetTextOutlineColor(uint32_t argb) override;
    uint32_t SetTextShadowOffset(double offset) override;
    uint32_t SetTextOutlineSize(double size) override;
    uint32_t SetAlpha(uint32_t alpha) override;
    uint32_t SetScale(uint32_t x, uint32_t y) override;
    uint32_t SetDelay(int64_t us) override;
    uint32_t IsText() override { return m_renderer ? 1 : 0; }
    uint32_t IsBufferFull() override { return m_queue.size() >= kQueueSize ? 1 : 0; }
    uint32_t AddSubtitle(void* avsubtitle) override;
    void* Blend(void* frame) override;
    uint32_t Reset() override;
    uint32_t EnableChangeFormat(uint32_t on) override;
    void* GetTextTrack() override { return m_track.get(); }
    void* GetTextStyle() override;
    void* GetTextImage() override { return m_track ? m_lastImages : nullptr; }

    static constexpr size_t kQueueSize = 32;
    // Shown this long when start and end are equal and not 0.
    static constexpr int64_t kEqualTimesShow = 30000000;

    // The event text (ASS chunk form, "ReadOrder,Layer,Style,Name,MarginL,
    // MarginR,MarginV,Effect,Text") for a plain text rectangle: line feeds
    // become \N, carriage returns go, braces and \N, \h, \n are escaped.
    static std::string TextToAssEvent(const char* text);

protected:
    ~CZMSubtitleBlender() override;

private:
    struct LibraryFree { void operator()(ASS_Library* p) const { ass_library_done(p); } };
    struct RendererFree { void operator()(ASS_Renderer* p) const { ass_renderer_done(p); } };
    struct TrackFree { void operator()(ASS_Track* p) const { ass_free_track(p); } };

    ASS_Style* Style() const;
    void Expire(int64_t t);
    // End of entry i in microseconds (INT64_MAX while it waits to be replaced).
    int64_t EntryEnd(size_t i) const;
    int64_t EntryStart(size_t i) const;
    void DrawBitmap(AVFrame* pic, const AVSubtitleRect* rect, int64_t fx, int64_t fy);
    // Renders the text track at frame time t into the last image list.
    void RenderText(const AVFrame* frame, int64_t t);
    void DrawTextImages(AVFrame* pic);
    AVFrame* MakePicture(AVFrame* frame);

    IZMFontEnumerator* m_fonts = nullptr;
    IZMVideoFilter* m_toPicture = nullptr;
    IZMVideoFilter* m_back = nullptr;
    std::unique_ptr<ASS_Library, LibraryFree> m_library;
    std::unique_ptr<ASS_Renderer, RendererFree> m_renderer;
    std::unique_ptr<ASS_Track, TrackFree> m_track;
    ASS_Image* m_lastImages = nullptr;
    ZMFramePtr m_picture;
    std::string m_fontName;
    std::string m_fontFile;
    uint32_t m_changeFormat = 0;
    std::deque<AVSubtitle> m_queue;
    int m_codecId = 0;
    int m_canvasWidth = 0, m_canvasHeight = 0;
    int m_assWidth = 0, m_assHeight = 0;
    uint32_t m_alpha = 255;
    uint32_t m_scaleX = 100, m_scaleY = 100;
    int64_t m_delay = 0;
    int m_styleIndex = -1;
    double m_shadow = 0.0, m_outline = 0.0;
};
