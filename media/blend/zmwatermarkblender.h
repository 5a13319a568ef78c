#pragma once
// The watermark blender: text through an inner subtitle blender, pictures
// decoded from image files and drawn with their alpha.

#include "base/ffmpeg_ptr.h"
#include "base/zmstreamparams.h"
#include "blend/izmwatermarkblender.h"

#include <string>

class CZMWatermarkBlender : public CZMObject<IZMWatermarkBlender> {
public:
    static CZMWatermarkBlender* NewInstance(const ZMStreamParams* params);
    static CZMWatermarkBlender* NewInstance(uint32_t width, uint32_t height);

    uint32_t Open(const ZMStreamParams* params);
    uint32_t Close();

    IZMSubtitleBlender2* GetTextBlender() override { return TextPart(); }
    uint32_t SetText(const char* text) override;
    uint32_t SetImage(IZMStream* stream) override;
    uint32_t SetCImage(IZMStream* stream) override;
    uint32_t HasText() override { return m_hasText ? 1 : 0; }
    uint32_t HasImage() override { return m_image ? 1 : 0; }
    uint32_t HasCImage() override { return m_cimage ? 1 : 0; }
    uint32_t EnableTextBorder(uint32_t on) override;
    uint32_t EnableImageBorder(uint32_t on) override { m_imageBorder = on; return 1; }
    uint32_t EnableCropBorder(uint32_t on) override { m_cropBorder = on; return 1; }
    uint32_t SetBorderScale(uint32_t percent) override { m_borderScale = percent; return 1; }
    uint32_t SetTextLayerTopmost(uint32_t on) override { m_textTopmost = on; return 1; }
    uint32_t SetTextPosition(double x, double y) override;
    uint32_t SetImagePosition(double x, double y) override;
    uint32_t SetImageAlpha(uint32_t alpha) override;
    uint32_t SetImageScale(uint32_t x, uint32_t y) override;
    uint32_t SetCropRect(double x, double y, double w, double h) override;
    uint32_t GetTextRect(double* x, double* y, double* w, double* h) override;
    uint32_t GetImageRect(double* x, double* y, double* w, double* h) override;
    void* Blend(void* frame) override;
    uint32_t Reset() override { return 1; }

    // A text is queued again once the time leaves this window after it.
    static constexpr int64_t kTextWindow = 60000000;

protected:
    ~CZMWatermarkBlender() override;

private:
    // The text's blender, made on first use; null where it cannot be made.
    IZMSubtitleBlender2* TextPart();
    // The text's top left corner in the text blender's style.
    uint32_t PlaceText(double x, double y);
    AVFrame* Surface(AVFrame* frame);
    AVFrame* DrawImage(AVFrame* frame);
    AVFrame* DrawText(AVFrame* frame);
    AVFrame* DrawCImage(AVFrame* frame);
    AVFrame* DrawCrop(AVFrame* frame);
    // The image converted for drawing at w x h (RGBA), through its filter.
    AVFrame* Prepare(IZMVideoFilter*& filter, const AVFrame* image, int w, int h);
    bool DecodeImage(IZMStream* stream, ZMFramePtr& into);
    bool Border(AVFrame* surface, int x, int y, int w, int h, int* drawnW, int* drawnH);
    void QueueText(int64_t time);

    ZMStreamParams m_textParams; // the pictures' shape, for the text blender (once opened)
    bool m_textTried = false;    // TextPart made (or failed to make) it
    IZMSubtitleBlender2* m_textBlender = nullptr;
    IZMVideoFilter* m_toPicture = nullptr;
    IZMVideoFilter* m_back = nullptr;
    IZMVideoFilter* m_imageFilter = nullptr;
    IZMVideoFilter* m_cimageFilter = nullptr;
    ZMFramePtr m_picture;
    AVFrame* m_input = nullptr;
    ZMFramePtr m_image;
    ZMFramePtr m_cimage;
    std::string m_text;
    bool m_hasText = false;
    uint32_t m_textBorder = 0, m_imageBorder = 0, m_cropBorder = 0;
    uint32_t m_textTopmost = 1;
    int64_t m_textTime = 0;
    int64_t m_queuedTime = 0;
    int m_frameWidth = 0, m_frameHeight = 0;
    double m_textX = 0, m_textY = 0, m_textW = 0, m_textH = 0;
    double m_imageX = 0, m_imageY = 0, m_imageW = 0, m_imageH = 0;
    double m_cropX = 0, m_cropY = 0, m_cropW = 0, m_cropH = 0;
    uint32_t m_imageAlpha = 255;
    uint32_t m_scaleX = 100, m_scaleY = 100;
    uint32_t m_borderScale = 100;
};
