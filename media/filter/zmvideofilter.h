/*
 * Holds the state behind the picture filter: the settings, reusable frames for the stages, the
 * slot counters of the pacing and two cached scalers. Setters write through Change, whose mark
 * tells ProcessFrame and GetChangedFrame that earlier results are out of date. Frames handed out
 * are borrowed, and a later call may overwrite or free them.
 */
#pragma once
#include "filter/izmvideofilter.h"

#include "base/ffmpeg_ptr.h"

// Frame pacing, then deinterlace, brightness, the frame's own rotation, crop,
// the caller's rotation, padding, scaling and the aspect stamp. A frame that
// some stage cannot take is converted to YUV420P and run again.
class CZMVideoFilter : public CZMObject<IZMVideoFilter> {
public:
    static IZMVideoFilter* NewInstance();
    CZMVideoFilter();

    void* ProcessFrame(void* frame) override;
    void* GetChangedFrame() override;
    uint64_t GetNextTime() override;
    uint32_t Reset() override;
    uint32_t ResetTime(uint64_t time) override;
    uint32_t SetFormat(uint32_t format) override;
    uint32_t SetSize(uint32_t width, uint32_t height) override;
    uint32_t SetBasicSize(uint32_t width, uint32_t height) override;
    uint32_t SetFrameRate(uint32_t num, uint32_t den) override;
    uint32_t SetAspectRatio(uint32_t x, uint32_t y) override;
    uint32_t SetBasicAspectRatio(uint32_t x, uint32_t y) override;
    uint32_t SetBrightness(uint32_t percent) override;
    uint32_t SetRotate(uint32_t degrees) override;
    uint32_t SetMirror(uint32_t mirror) override;
    uint32_t SetCrop(uint32_t x, uint32_t y, uint32_t w, uint32_t h) override;
    uint32_t SetCropf(double x, double y, double w, double h) override;
    uint32_t SetPadAndColor(uint32_t mode, uint32_t rgb) override;
    uint32_t SetResizeFlag(uint32_t flag) override;
    uint32_t SetFrameRateFlag(uint32_t flag) override;
    uint32_t SetDeinterlaceFlag(uint32_t flag) override;
    uint32_t SetAppendTime(uint64_t time) override;
    uint32_t SetFilterArguments(const char* args) override;

    // The stages, each taking and returning a frame (null in, null out).
    AVFrame* DoFrameRate(AVFrame* in);
    // Constant-rate mode: the held picture at the next slot; a deep copy of in.
    AVFrame* RepeatHeld();
    static bool HoldCopy(ZMFramePtr& held, const AVFrame* in);
    AVFrame* DoDeinterlace(AVFrame* in);
    AVFrame* DoBrightness(AVFrame* in);
    AVFrame* DoRotate(AVFrame* in);
    AVFrame* DoCrop(AVFrame* in);
    AVFrame* DoSetRotate(AVFrame* in);
    AVFrame* DoPad(AVFrame* in);
    AVFrame* DoResize(AVFrame* in);
    AVFrame* DoAspectRatio(AVFrame* in);
    AVFrame* DoFixResize(AVFrame* in);
    AVFrame* DoFFmpegFilter(AVFrame* in) { return in; }

    // The pad colours for the current colour: Y, Cb, Cr, 255.
    const int* PadColorLimited() const { return m_colorLimited; }
    const int* PadColorFull() const { return m_colorFull; }

protected:
    ~CZMVideoFilter() override;

private:
    // Describes what a scaler context was built for. The -1 formats of a fresh key do not match a
    // real request.
    struct ScalerKey {
        int srcFormat = -1, dstFormat = -1;
        int srcWidth = 0, dstWidth = 0, srcHeight = 0, dstHeight = 0;
        bool operator==(const ScalerKey& o) const
        {
            return srcFormat == o.srcFormat && dstFormat == o.dstFormat && srcWidth == o.srcWidth &&
                   dstWidth == o.dstWidth && srcHeight == o.srcHeight && dstHeight == o.dstHeight;
        }
    };

    AVFrame* RunChain(AVFrame* entry);
    AVFrame* RunWithFallback(AVFrame* entry, bool tryFull);
    AVFrame* RotateWith(AVFrame* in, uint32_t word, ZMFramePtr& buffer);
    AVFrame* ResizeWith(AVFrame* in, int format, int width, int height, ZMSwsPtr& sws, ScalerKey& key,
                        ZMFramePtr& out);
    uint64_t Slot(int64_t n) const;
    void ComputeColors();
    // Repeating a setting leaves m_changed alone. Both arguments must have the same type, hence
    // the 0u and 1u in the calls.
    template <class T>
    void Change(T& field, T value)
    {
        if (field != value) {
            field = value;
            m_changed = 1;
        }
    }
    void FreeFrames();

    ZMFramePtr m_rate;
    ZMFramePtr m_pending; // constant-rate mode: a picture waiting for its slot
    uint64_t m_pendingTime = ZM_NOTIME;
    // Carries the stamped ratio when no earlier stage made a frame of its own.
    ZMFramePtr m_aspectShell;
    ZMFramePtr m_deinterlace;
    ZMFramePtr m_resize;
    // YUV420P version of the entry; while it is set, unchanged settings go straight to the
    // fallback run.
    ZMFramePtr m_fallback;
    ZMFramePtr m_rotation;
    ZMFramePtr m_setRotation;
    ZMFramePtr m_brightnessFrame;
    // A view into another frame's pixels, not a buffer of its own.
    ZMFramePtr m_crop;
    ZMFramePtr m_pad;
    int m_format = -1;
    uint32_t m_width = 0, m_height = 0;
    uint32_t m_basicWidth = 0, m_basicHeight = 0;
    uint32_t m_brightness = 100;
    uint32_t m_setRotate = 0;
    // In pixels, or in 1/65536 of the frame when m_cropFraction is 1.
    uint32_t m_cropX = 0, m_cropY = 0, m_cropW = 0, m_cropH = 0;
    uint32_t m_cropEnabled = 0;
    uint32_t m_padMode = 0;
    uint32_t m_cropFraction = 0;
    uint32_t m_padColor = 0;
    int m_colorLimited[4] = {};
    int m_colorFull[4] = {};
    uint32_t m_aspectNum = 0, m_aspectDen = 0;
    uint32_t m_basicAspectNum = 0, m_basicAspectDen = 0;
    uint32_t m_rateNum = 0, m_rateDen = 0;
    // Number of the next slot, counted from m_start; zero until a slot is used.
    int64_t m_count = 0;
    int64_t m_start = 0, m_next = 0;
    uint64_t m_resetTime = ZM_NOTIME;
    // Constant-rate mode: time of the picture in m_rate, or the append time if that is later.
    int64_t m_lastFrameTime = 0;
    // How far a slot may lie beyond m_lastFrameTime and still be filled.
    int64_t m_tail = 16000;
    uint64_t m_append = 0;
    uint32_t m_changed = 0;
    ZMFramePtr m_entry;
    // Not owned: points to m_entry or a stage's frame, and is null after a failed run.
    AVFrame* m_lastOutput = nullptr;
    ZMSwsPtr m_sws;
    ScalerKey m_swsKey;
    // Kept apart from m_sws because a fallback run may convert and then scale the same picture; a
    // shared context would be rebuilt twice per frame.
    ZMSwsPtr m_fallbackSws;
    ScalerKey m_fallbackKey;
    uint32_t m_resizeFlag;
    uint32_t m_rateFlag;
    uint32_t m_deinterlaceFlag;
};
