/*
 * Turns pictures into output pictures in two steps: pacing decides whether a call yields a frame
 * and at what time, then a nested chain of stages shapes it. Setters store values and raise
 * m_changed; the work is done in ProcessFrame, or in GetChangedFrame, which runs the chain again
 * on the last entry without moving the pacing. A stage with nothing to do hands back its input
 * pointer. A stage that fails returns null, which passes through the rest of the chain and leads
 * to a second run on a YUV420P version.
 */
#include "filter/zmvideofilter.h"

#include "filter/zmframeutil.h"
#include "filter/zmpixelstages.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
#include <libavutil/pixdesc.h>
#include <libavutil/rational.h>
}

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

namespace {
// How early a picture may come for its slot, in units of frame time: for a slot at 40000, one
// stamped 24000 still fills it and one stamped 23999 does not.
constexpr int64_t kDefaultTail = 16000;

// DoCrop shifts the pointers of three separate planes, so only planar layouts qualify. For others,
// such as NV12, it returns null and the picture is run again as YUV420P.
bool Croppable(int f)
{
    switch (f) {
    case AV_PIX_FMT_YUV420P: case AV_PIX_FMT_YUV422P: case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUV410P: case AV_PIX_FMT_YUV411P:
    case AV_PIX_FMT_YUVJ420P: case AV_PIX_FMT_YUVJ422P: case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUV440P: case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUV420P16LE: case AV_PIX_FMT_YUV420P16BE:
    case AV_PIX_FMT_YUV422P16LE: case AV_PIX_FMT_YUV422P16BE:
    case AV_PIX_FMT_YUV444P16LE: case AV_PIX_FMT_YUV444P16BE:
    case AV_PIX_FMT_YUVJ411P:
        return true;
    default:
        return false;
    }
}

// 0: not paddable; 1: limited-range colour; 2: full-range colour.
int PadRange(int f)
{
    // The bars are written with memset, one byte per sample, so the 16-bit formats that DoCrop
    // accepts give 0 here and are padded in the YUV420P run.
    switch (f) {
    case AV_PIX_FMT_YUV420P: case AV_PIX_FMT_YUV422P: case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUV410P: case AV_PIX_FMT_YUV411P: case AV_PIX_FMT_YUV440P:
        return 1;
    case AV_PIX_FMT_YUVJ420P: case AV_PIX_FMT_YUVJ422P: case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P: case AV_PIX_FMT_YUVJ411P:
        return 2;
    default:
        return 0;
    }
}

AVRational Reduced(int64_t num, int64_t den)
{
    AVRational r{0, 1};
    av_reduce(&r.num, &r.den, num, den, INT_MAX);
    return r;
}

// Makes equal ratios compare equal, so setting 32:18 after 16:9 does not count as a change. A zero
// part means unset and is left as given.
void Reduce(uint32_t& x, uint32_t& y)
{
    if (x != 0 && y != 0) {
        const uint32_t g = static_cast<uint32_t>(av_gcd(x, y));
        x /= g;
        y /= g;
    }
}

int64_t Time(const AVFrame* f)
{
    return static_cast<int64_t>(CZMBase::GetFrameTime(const_cast<AVFrame*>(f)));
}
} // namespace

IZMVideoFilter* CZMVideoFilter::NewInstance()
{
    return new (std::nothrow) CZMVideoFilter();
}

IZMVideoFilter* CZMBase::NewVideoFilter()
{
    return CZMVideoFilter::NewInstance();
}

// The three flags start from values kept by CZMBase, and Reset leaves them alone. The colour
// tables begin as zeros, so they have to be computed before the first padding.
CZMVideoFilter::CZMVideoFilter()
    : m_resizeFlag(CZMBase::GetVideoFilterFlag(1)),
      m_rateFlag(CZMBase::GetVideoFilterFlag(0)),
      m_deinterlaceFlag(CZMBase::GetVideoFilterFlag(3))
{
    ComputeColors();
}

CZMVideoFilter::~CZMVideoFilter()
{
    Reset();
}

void CZMVideoFilter::FreeFrames()
{
    for (ZMFramePtr* f : {&m_rate, &m_pending, &m_aspectShell, &m_deinterlace, &m_resize, &m_fallback, &m_rotation,
                          &m_setRotation, &m_brightnessFrame, &m_crop, &m_pad, &m_entry})
        f->reset();
    // Borrowed from one of the frames just freed, so it must go with them, or GetChangedFrame
    // would return a dangling pointer.
    m_lastOutput = nullptr;
    m_pendingTime = ZM_NOTIME;
}

uint32_t CZMVideoFilter::Reset()
{
    FreeFrames();
    m_sws.reset();
    m_fallbackSws.reset();
    m_swsKey = ScalerKey();
    m_fallbackKey = ScalerKey();
    m_format = -1;
    m_width = m_height = m_basicWidth = m_basicHeight = 0;
    m_brightness = 100;
    m_setRotate = 0;
    m_cropX = m_cropY = m_cropW = m_cropH = 0;
    m_cropEnabled = m_padMode = m_cropFraction = m_padColor = 0;
    ComputeColors();
    m_aspectNum = m_aspectDen = m_basicAspectNum = m_basicAspectDen = 0;
    m_rateNum = m_rateDen = 0;
    m_count = m_start = m_next = 0;
    m_resetTime = ZM_NOTIME;
    m_lastFrameTime = 0;
    m_tail = kDefaultTail;
    m_append = 0;
    m_changed = 0;
    return 1;
}

// Restarts the timing and keeps the picture settings and scalers. With the entry dropped and
// m_lastOutput cleared, GetChangedFrame returns null until another frame is processed. In
// constant-rate mode the first slot will lie at the given time.
uint32_t CZMVideoFilter::ResetTime(uint64_t time)
{
    ZMFreeFrame(m_entry);
    m_count = m_start = m_next = 0;
    m_lastFrameTime = 0;
    m_append = 0;
    m_tail = kDefaultTail;
    m_resetTime = time;
    m_changed = 0;
    m_lastOutput = nullptr;
    m_pendingTime = ZM_NOTIME;
    return 1;
}

uint64_t CZMVideoFilter::GetNextTime() { return static_cast<uint64_t>(m_next); }
// The cast turns 0xFFFFFFFF into -1, which ResizeWith takes as keeping the input's format.
uint32_t CZMVideoFilter::SetFormat(uint32_t format) { Change(m_format, static_cast<int>(format)); return 1; }

uint32_t CZMVideoFilter::SetSize(uint32_t width, uint32_t height)
{
    Change(m_width, width);
    Change(m_height, height);
    return 1;
}

uint32_t CZMVideoFilter::SetBasicSize(uint32_t width, uint32_t height)
{
    Change(m_basicWidth, width);
    Change(m_basicHeight, height);
    return 1;
}

// Starts counting over even for an unchanged rate and drops a waiting picture, since its place was
// worked out on the old slots.
uint32_t CZMVideoFilter::SetFrameRate(uint32_t num, uint32_t den)
{
    Change(m_rateNum, num);
    Change(m_rateDen, den);
    m_count = 0;
    m_pendingTime = ZM_NOTIME;
    return 1;
}

// This ratio is that of one pixel and is stamped as it stands, while SetBasicAspectRatio gives
// that of the whole picture. Each call clears the other's values, so only one is in force.
uint32_t CZMVideoFilter::SetAspectRatio(uint32_t x, uint32_t y)
{
    Reduce(x, y);
    Change(m_aspectNum, x);
    Change(m_aspectDen, y);
    Change(m_basicAspectNum, 0u);
    Change(m_basicAspectDen, 0u);
    return 1;
}

uint32_t CZMVideoFilter::SetBasicAspectRatio(uint32_t x, uint32_t y)
{
    Reduce(x, y);
    Change(m_basicAspectNum, x);
    Change(m_basicAspectDen, y);
    Change(m_aspectNum, 0u);
    Change(m_aspectDen, 0u);
    return 1;
}

uint32_t CZMVideoFilter::SetBrightness(uint32_t percent) { Change(m_brightness, percent); return 1; }

uint32_t CZMVideoFilter::SetRotate(uint32_t degrees)
{
    uint32_t w = m_setRotate;
    CZMBase::SetDegree(&w, degrees);
    Change(m_setRotate, w);
    return 1;
}

uint32_t CZMVideoFilter::SetMirror(uint32_t mirror)
{
    uint32_t w = m_setRotate;
    CZMBase::SetMirror(&w, mirror);
    Change(m_setRotate, w);
    return 1;
}

// Four zeros switch cropping off. Otherwise a zero w or h means up to the edge, which DoCrop works
// out once it knows the frame size.
uint32_t CZMVideoFilter::SetCrop(uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    Change(m_cropX, x);
    Change(m_cropY, y);
    Change(m_cropW, w);
    Change(m_cropH, h);
    Change(m_cropEnabled, (x | y | w | h) != 0 ? 1u : 0u);
    Change(m_cropFraction, 0u);
    return 1;
}

// Stores fractions of the frame in steps of 1/65536, clamped to 0..1, so 0.25 becomes 16384. The
// full rectangle switches cropping off; four zeros do not, unlike in SetCrop, but give a 2x2 crop.
uint32_t CZMVideoFilter::SetCropf(double x, double y, double w, double h)
{
    auto fixed = [](double v) {
        v = v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
        return static_cast<uint32_t>(v * 65536.0 + 0.5);
    };
    const uint32_t fx = fixed(x), fy = fixed(y), fw = fixed(w), fh = fixed(h);
    Change(m_cropX, fx);
    Change(m_cropY, fy);
    Change(m_cropW, fw);
    Change(m_cropH, fh);
    const bool whole = fx == 0 && fy == 0 && fw == 65536 && fh == 65536;
    Change(m_cropEnabled, whole ? 0u : 1u);
    Change(m_cropFraction, 1u);
    return 1;
}

void CZMVideoFilter::ComputeColors()
{
    const int R = (m_padColor >> 16) & 0xFF, G = (m_padColor >> 8) & 0xFF, B = m_padColor & 0xFF;
    m_colorLimited[0] = ((66 * R + 129 * G + 25 * B + 128) >> 8) + 16;
    m_colorLimited[1] = ((-38 * R - 74 * G + 112 * B + 128) >> 8) + 128;
    m_colorLimited[2] = ((112 * R - 94 * G - 18 * B + 128) >> 8) + 128;
    m_colorLimited[3] = 255;
    m_colorFull[0] = (77 * R + 150 * G + 29 * B + 128) >> 8;
    // The offset is 127 because pure blue gives (128 * 255 + 128) >> 8 = 128, and 128 + 127 = 255
    // still fits the byte that DoPad writes.
    m_colorFull[1] = ((-43 * R - 85 * G + 128 * B + 128) >> 8) + 127;
    m_colorFull[2] = ((128 * R - 107 * G - 21 * B + 128) >> 8) + 127;
    m_colorFull[3] = 255;
}

uint32_t CZMVideoFilter::SetPadAndColor(uint32_t mode, uint32_t rgb)
{
    Change(m_padMode, mode);
    Change(m_padColor, rgb);
    ComputeColors();
    return 1;
}

uint32_t CZMVideoFilter::SetResizeFlag(uint32_t flag) { Change(m_resizeFlag, flag); return 1; }

uint32_t CZMVideoFilter::SetFrameRateFlag(uint32_t flag)
{
    if (flag != m_rateFlag) {
        m_count = 0;
        m_pendingTime = ZM_NOTIME;
    }
    Change(m_rateFlag, flag);
    return 1;
}

uint32_t CZMVideoFilter::SetDeinterlaceFlag(uint32_t flag) { Change(m_deinterlaceFlag, flag); return 1; }

uint32_t CZMVideoFilter::SetAppendTime(uint64_t time)
{
    // Used by the first null frame in DoFrameRate that finds no picture waiting. Zero cancels it
    // and brings back the normal tolerance.
    m_append = time;
    if (time == 0)
        m_tail = kDefaultTail;
    return 1;
}

uint32_t CZMVideoFilter::SetFilterArguments(const char*) { return 0; }

// ------------------------------------------------------------------ the chain

AVFrame* CZMVideoFilter::RunChain(AVFrame* entry)
{
    // Reads from the inside out. Deinterlacing needs the lines in their original order, so it
    // precedes any turn. The crop rectangle applies after the frame's own rotation but before the
    // caller's, and bars are added in source pixels, before scaling.
    return DoAspectRatio(DoResize(DoPad(DoSetRotate(DoCrop(DoRotate(DoBrightness(DoDeinterlace(entry))))))));
}

// tryFull runs the chain on the entry as it is, which saves a conversion. Success frees
// m_fallback, so the next frame is tried the same way.
AVFrame* CZMVideoFilter::RunWithFallback(AVFrame* entry, bool tryFull)
{
    if (tryFull) {
        m_changed = 0;
        AVFrame* r = RunChain(entry);
        m_lastOutput = r;
        if (r) {
            ZMFreeFrame(m_fallback);
            return r;
        }
    }
    m_changed = 0;
    AVFrame* r = RunChain(DoFixResize(entry));
    m_lastOutput = r;
    return r;
}

void* CZMVideoFilter::ProcessFrame(void* frame)
{
    AVFrame* f = DoFrameRate(static_cast<AVFrame*>(frame));
    if (!f)
        return nullptr;
    // The stages work on a shell of their own and never write the caller's pixels.
    const bool ok = f == m_rate.get() ? ZMViewFrame(m_entry, f) : ZMRefOrViewFrame(m_entry, f);
    if (!ok)
        return nullptr;
    // A kept m_fallback means that an earlier full run failed, so that attempt is skipped until a
    // setter changes something.
    AVFrame* r = RunWithFallback(m_entry.get(), m_changed == 1 || !m_fallback);
    // Every stage passed: the frame is the one given.
    return r == m_entry.get() ? f : r;
}

void* CZMVideoFilter::GetChangedFrame()
{
    if (m_changed == 0)
        return m_lastOutput;
    if (!m_entry || (!m_entry->data[0] && !m_entry->buf[0])) {
        m_changed = 0;
        return m_lastOutput;
    }
    return RunWithFallback(m_entry.get(), true);
}

// ------------------------------------------------------------------ pacing

uint64_t CZMVideoFilter::Slot(int64_t n) const
{
    // Counts from m_start instead of adding a rounded step each time, so rounding errors do not
    // pile up: at 30/1 the slots lie 33333, 66667 and 100000 after it. m_rateNum must not be zero.
    return static_cast<uint64_t>(m_start + av_rescale(n, int64_t(m_rateDen) * 1000000, m_rateNum));
}

// Without a rate, frames pass through. With a rate and m_rateFlag other than 1, surplus frames are
// dropped and the rest keep their times. With m_rateFlag 1, pictures are dropped or repeated to
// fill even slots, and a null input asks for the next slot.
AVFrame* CZMVideoFilter::DoFrameRate(AVFrame* in)
{
    if (m_rateNum == 0 || m_rateDen == 0) {
        if (!in)
            return nullptr;
        m_next = Time(in) + 1;
        return in;
    }
    if (m_rateFlag != 1) {
        if (!in)
            return nullptr;
        const uint64_t t = CZMBase::GetFrameTime(in);
        if (m_count == 0) {
            m_start = static_cast<int64_t>(t);
            m_count = 1;
        } else {
            const uint64_t next = static_cast<uint64_t>(m_next);
            // Too early for its slot. At 30/1 from 0, a frame at 16667 is dropped, as 32667 is
            // below 33333; the one at 33333 passes.
            if (t + 16000 < next)
                return nullptr;
            // After a long gap the slots start again at this frame. Otherwise m_next would lag
            // behind and let surplus frames through until it caught up.
            if (t > next + 1000000) {
                m_start = static_cast<int64_t>(t);
                m_count = 1;
            } else {
                ++m_count;
            }
        }
        m_next = static_cast<int64_t>(Slot(m_count));
        return in;
    }

    if (in) {
        const uint64_t t = CZMBase::GetFrameTime(in);
        // A picture due after the next slot waits: the one on screen fills
        // the slots before it, so a still period is held, not skipped.
        if (m_count != 0 && m_rate && m_rate->buf[0] && static_cast<uint64_t>(m_next + m_tail) < t) {
            // At 25/1, after a frame at 0, m_next is 40000. A frame at 100000 lies beyond 56000,
            // so it waits and the old picture goes out at 40000. A null call repeats that at
            // 80000, as 96000 is still below 100000. The next null call swaps the new picture in
            // but returns null, as 116000 falls short of slot 120000.
            if (!HoldCopy(m_pending, in))
                return nullptr;
            m_pendingTime = t;
            return RepeatHeld();
        }
        if (!HoldCopy(m_rate, in))
            return nullptr;
        m_lastFrameTime = static_cast<int64_t>(t);
        // After ResetTime the slots begin at the reset time and not at the first picture's: with a
        // reset to 0, a frame at 100000 first goes out stamped 0.
        if (m_count == 0 && m_resetTime != ZM_NOTIME) {
            if (t < m_resetTime)
                return nullptr;
            m_start = m_next = static_cast<int64_t>(m_resetTime);
        }
    } else {
        if (m_pendingTime != ZM_NOTIME) {
            if (static_cast<uint64_t>(m_next + m_tail) < m_pendingTime)
                return RepeatHeld();
            // Its slot has come: the waiting picture is the one on screen now.
            std::swap(m_rate, m_pending);
            m_lastFrameTime = static_cast<int64_t>(m_pendingTime);
            m_pendingTime = ZM_NOTIME;
        }
        // Holds the last picture up to the append time. At 25/1 with m_next at 120000 and an
        // append time of 200000, null calls give 120000, 160000 and 200000, then null. Without
        // tolerance no slot beyond that time is filled.
        if (m_append != 0) {
            m_lastFrameTime = static_cast<int64_t>(std::max<uint64_t>(static_cast<uint64_t>(m_lastFrameTime), m_append));
            m_tail = 0;
            m_append = 0;
        }
        if (m_count == 0)
            return nullptr;
    }
    if (!m_rate || !m_rate->buf[0])
        return nullptr;
    if (m_count != 0 || m_resetTime != ZM_NOTIME) {
        // Too early for the slot: the picture stays in m_rate, where a later one may replace it,
        // and this call gives nothing.
        if (static_cast<uint64_t>(m_lastFrameTime + m_tail) < static_cast<uint64_t>(m_next))
            return nullptr;
    } else {
        m_start = m_next = m_lastFrameTime;
    }
    return RepeatHeld();
}

AVFrame* CZMVideoFilter::RepeatHeld()
{
    // Replaces the picture's own time with that of the slot. The caller gets m_rate itself, so
    // later calls restamp or overwrite it.
    CZMBase::SetFrameTime(m_rate.get(), static_cast<uint64_t>(m_next));
    ++m_count;
    m_next = static_cast<int64_t>(Slot(m_count));
    return m_rate.get();
}

bool CZMVideoFilter::HoldCopy(ZMFramePtr& held, const AVFrame* in)
{
    if (!ZMEnsurePicture(held, in->format, in->width, in->height))
        return false;
    ZMCopyPicture(held.get(), in, in->width, in->height);
    ZMCopyFrameProps(held.get(), in);
    return true;
}

// ------------------------------------------------------------ pixel stages

AVFrame* CZMVideoFilter::DoDeinterlace(AVFrame* in)
{
    if (!in)
        return nullptr;
    // 2 deinterlaces every frame, 1 only those marked as interlaced.
    if (!(m_deinterlaceFlag == 2 || (m_deinterlaceFlag == 1 && in->interlaced_frame)))
        return in;
    if (!ZMEnsurePicture(m_deinterlace, in->format, in->width, in->height))
        return nullptr;
    const int w = in->width, h = in->height;
    if (!ZMDeinterlacePicture(m_deinterlace.get(), in, w, h)) {
        if ((w & 3) == 0 && (h & 3) == 0)
            return nullptr;
        // The right and bottom remainder keep the copied pixels.
        ZMCopyPicture(m_deinterlace.get(), in, w, h);
        if (!ZMDeinterlacePicture(m_deinterlace.get(), in, w & ~3, h & ~3))
            return nullptr;
    }
    ZMCopyFrameProps(m_deinterlace.get(), in);
    m_deinterlace->interlaced_frame = 0;
    m_deinterlace->top_field_first = 0;
    return m_deinterlace.get();
}

AVFrame* CZMVideoFilter::DoBrightness(AVFrame* in)
{
    if (!in)
        return nullptr;
    if (m_brightness == 100)
        return in;
    if (!ZMBrightnessSupported(in->format))
        return nullptr;
    AVFrame* target = in;
    // The entry shares the caller's pixels, so it is copied first. Any other input is
    // m_deinterlace or m_fallback, which the filter owns and may change in place.
    if (in == m_entry.get()) {
        if (!ZMEnsurePicture(m_brightnessFrame, in->format, in->width, in->height))
            return nullptr;
        ZMCopyPicture(m_brightnessFrame.get(), in, in->width, in->height);
        ZMCopyFrameProps(m_brightnessFrame.get(), in);
        target = m_brightnessFrame.get();
    }
    ZMApplyBrightness(target, m_brightness);
    return target;
}

// Serves both rotations. word packs angle and mirror, and each rotation needs a buffer of its own,
// because the second may read pixels that the first one wrote.
AVFrame* CZMVideoFilter::RotateWith(AVFrame* in, uint32_t word, ZMFramePtr& buffer)
{
    if (!in)
        return nullptr;
    const uint32_t mirror = CZMBase::GetMirror(word);
    uint32_t degrees = CZMBase::GetDegree(word) % 360;
    // Only quarter turns are defined; any other angle keeps the picture
    // upright (its mirror still applies).
    if (degrees % 90 != 0)
        degrees = 0;
    if (word == 0 || (mirror == 0 && degrees == 0))
        return in;
    ZMRotateLayout layout;
    if (!ZMRotateLayoutFor(in->format, &layout))
        return nullptr;
    const bool quarter = degrees == 90 || degrees == 270;
    const int ow = quarter ? in->height : in->width;
    const int oh = quarter ? in->width : in->height;
    if (!ZMEnsurePicture(buffer, in->format, ow, oh))
        return nullptr;
    ZMCopyFrameProps(buffer.get(), in);
    if (!ZMRotatePicture(buffer.get(), in, degrees, mirror))
        return nullptr;
    // The frame's own rotation word travels in opaque; it has been applied, so it must not go on
    // with the result.
    buffer->opaque = nullptr;
    if (quarter) {
        buffer->interlaced_frame = 0;
        buffer->top_field_first = 0;
        // A quarter turn swaps the sides of a pixel too: 4:3 becomes 3:4.
        if (in->sample_aspect_ratio.num != 0 && in->sample_aspect_ratio.den != 0)
            buffer->sample_aspect_ratio = AVRational{in->sample_aspect_ratio.den, in->sample_aspect_ratio.num};
    }
    return buffer.get();
}

AVFrame* CZMVideoFilter::DoRotate(AVFrame* in)
{
    if (!in)
        return nullptr;
    // opaque holds a number here, not a pointer; its low 32 bits are the rotation word.
    const uint32_t word = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(in->opaque));
    return RotateWith(in, word, m_rotation);
}

AVFrame* CZMVideoFilter::DoSetRotate(AVFrame* in)
{
    if (!in || m_setRotate == 0)
        return in;
    return RotateWith(in, m_setRotate, m_setRotation);
}

// --------------------------------------------------------- geometry stages

AVFrame* CZMVideoFilter::DoCrop(AVFrame* in)
{
    if (!in)
        return nullptr;
    if (!m_cropEnabled)
        return in;
    const int64_t W = in->width, H = in->height;
    int64_t x = m_cropX, y = m_cropY, w = m_cropW, h = m_cropH;
    if (m_cropFraction) {
        // Adding 65536 adds one whole sample, so that clearing the lowest bit later rounds odd
        // values up: 333 becomes 334, while 250 becomes 251 and then 250 again.
        x = (int64_t(m_cropX) * W + 65536) >> 16;
        y = (int64_t(m_cropY) * H + 65536) >> 16;
        w = int64_t(m_cropW) * W + 65536 < 131072 ? 2 : (int64_t(m_cropW) * W + 65536) >> 16;
        h = int64_t(m_cropH) * H + 65536 < 131072 ? 2 : (int64_t(m_cropH) * H + 65536) >> 16;
    }
    x = std::min(x & ~int64_t(1), W);
    if (w == 0 || x + w > W)
        w = W - x;
    y = std::min(y & ~int64_t(1), H);
    if (h == 0 || y + h > H)
        h = H - y;
    // Moves a start beyond the right edge back inside: x = 2000 in a width of 1920 is clamped to
    // 1920, which leaves w at 0, and ends as the two columns from 1918.
    if (w < 2 && x + std::min<int64_t>(W, 2) > W)
        x = (W - std::min<int64_t>(W, 2)) & ~int64_t(1);
    if (w == W && h == H)
        return in;
    if (h > 1) {
        h &= ~int64_t(1);
    } else {
        h = std::min<int64_t>(H, 2);
        if (y + h > H)
            y = (H - h) & ~int64_t(1);
    }
    if (!Croppable(in->format))
        return nullptr;
    // No pixels are copied: m_crop points into the planes of in and is valid only as long as they
    // are.
    if (!ZMViewFrame(m_crop, in))
        return nullptr;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(in->format));
    int step[4] = {0};
    av_image_fill_max_pixsteps(step, nullptr, desc);
    for (int i = 0; i < 3 && in->data[i]; ++i) {
        const int hs = i == 0 ? 0 : desc->log2_chroma_w;
        const int vs = i == 0 ? 0 : desc->log2_chroma_h;
        // Offsets in samples: 16-bit planes move by two bytes a sample.
        m_crop->data[i] = in->data[i] + (y >> vs) * in->linesize[i] + (x >> hs) * step[i];
    }
    m_crop->width = static_cast<int>(w > 1 ? (w & ~int64_t(1)) : std::min<int64_t>(W, 2));
    m_crop->height = static_cast<int>(h);
    return m_crop.get();
}

// Enlarges the canvas in source pixels until it has the shape of the target box; DoResize does the
// scaling. V / U compares the picture's shape with the box's: above 1 the picture is too wide and
// gets bars above and below, under 1 it gets them at the sides.
AVFrame* CZMVideoFilter::DoPad(AVFrame* in)
{
    if (!in)
        return nullptr;
    if (m_padMode != 1)
        return in;
    const int64_t fw = in->width, fh = in->height;
    const int64_t bw = m_basicWidth ? m_basicWidth : (m_width ? m_width : fw);
    const int64_t bh = m_basicHeight ? m_basicHeight : (m_height ? m_height : fh);
    int64_t V, U;
    if (m_aspectNum && m_aspectDen) {
        V = m_aspectNum;
        U = m_aspectDen;
    } else if (m_basicAspectNum && m_basicAspectDen) {
        const uint32_t deg = CZMBase::GetDegree(m_setRotate);
        if (deg == 90 || deg == 270) {
            V = int64_t(m_basicAspectDen) * bh;
            U = int64_t(m_basicAspectNum) * bw;
        } else {
            V = int64_t(m_basicAspectNum) * bh;
            U = int64_t(m_basicAspectDen) * bw;
        }
    } else {
        int64_t N = in->sample_aspect_ratio.num, D = in->sample_aspect_ratio.den;
        if (N == 0 || D == 0)
            N = D = 1;
        V = N * bh * fw;
        U = D * bw * fh;
    }
    if (V == U || V <= 0 || U <= 0)
        return in;
    int64_t newW = fw, newH = fh, top = 0, bottom = 0, left = 0, right = 0;
    if (V > U) {
        // For 1920x1080 with square pixels in a 1024x768 box, V / U is 1474560 / 1105920, or 4/3,
        // so newH is 1440 with 180 rows above and below. The added one rounds odd results up to
        // even.
        newH = (V * fh / U + 1) & ~int64_t(1);
        if (newH == fh)
            return in;
        top = ((newH - fh) / 2) & ~int64_t(1);
        bottom = newH - fh - top;
    } else {
        newW = (U * fw / V + 1) & ~int64_t(1);
        if (newW == fw)
            return in;
        // Kept even for the chroma planes, so the bars can differ: 640x480 in a 1280x720 box
        // becomes 854 wide, with 106 columns left and 108 right.
        left = ((newW - fw) / 2) & ~int64_t(1);
        right = newW - fw - left;
    }
    (void)bottom;
    (void)right;
    const int range = PadRange(in->format);
    // The limit also keeps the casts to int below in range.
    if (range == 0 || newW > INT_MAX / 4 || newH > INT_MAX / 4)
        return nullptr;
    const int* color = range == 1 ? m_colorLimited : m_colorFull;
    if (!ZMEnsurePicture(m_pad, in->format, static_cast<int>(newW), static_cast<int>(newH)))
        return nullptr;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(in->format));
    for (int i = 0; i < 3; ++i) {
        const int hs = i == 0 ? 0 : desc->log2_chroma_w;
        const int vs = i == 0 ? 0 : desc->log2_chroma_h;
        const int64_t rows = (newH + (1 << vs) - 1) >> vs;
        // The bars, and the spare bytes of each line, take the colour.
        for (int64_t r = 0; r < rows; ++r)
            memset(m_pad->data[i] + r * m_pad->linesize[i], color[i], m_pad->linesize[i]);
        const int64_t inRows = (fh + (1 << vs) - 1) >> vs;
        const int64_t inCols = (fw + (1 << hs) - 1) >> hs;
        const int64_t dstCols = (newW + (1 << hs) - 1) >> hs;
        const int64_t offX = left >> hs, offY = top >> vs;
        const int64_t cols = std::min(inCols, dstCols - offX);
        for (int64_t r = 0; r < inRows && offY + r < rows; ++r)
            memcpy(m_pad->data[i] + (offY + r) * m_pad->linesize[i] + offX, in->data[i] + r * in->linesize[i],
                   static_cast<size_t>(cols));
    }
    ZMCopyFrameProps(m_pad.get(), in);
    return m_pad.get();
}

// Converts and scales in one step; format -1 and zero sizes mean the same as the input. The
// scaler, key and buffer are passed in so that DoResize and DoFixResize each keep their own.
AVFrame* CZMVideoFilter::ResizeWith(AVFrame* in, int format, int width, int height, ZMSwsPtr& sws,
                                    ScalerKey& key, ZMFramePtr& out)
{
    if (!in)
        return nullptr;
    const int F = format != -1 ? format : in->format;
    const int tw = width ? width : in->width;
    const int th = height ? height : in->height;
    if (F == in->format && tw == in->width && th == in->height)
        return in;
    if (!ZMEnsurePicture(out, F, tw, th))
        return nullptr;
    ZMCopyFrameProps(out.get(), in);
    if (tw != in->width || th != in->height) {
        if (m_padMode == 1) {
            // Padding has already given the picture the shape of the box, so its pixels count as
            // square until DoAspectRatio decides.
            out->sample_aspect_ratio = AVRational{1, 1};
        } else {
            int64_t N = in->sample_aspect_ratio.num, D = in->sample_aspect_ratio.den;
            if (N == 0 || D == 0)
                N = D = 1;
            // Keeps the shown shape when the sides scale unequally: 720x576 with 16:15 pixels
            // becomes 1:1 at 640x480.
            out->sample_aspect_ratio = Reduced(int64_t(th) * in->width * N, int64_t(tw) * in->height * D);
        }
    }
    if (F == AV_PIX_FMT_YUV420P && tw == in->width && th == in->height &&
        (in->format == AV_PIX_FMT_NV12 || in->format == AV_PIX_FMT_NV21)) {
        av_image_copy_plane(out->data[0], out->linesize[0], in->data[0], in->linesize[0], tw, th);
        // NV12 stores Cb first in each pair and NV21 Cr first; choosing the target planes here
        // lets one loop serve both.
        uint8_t* first = in->format == AV_PIX_FMT_NV12 ? out->data[1] : out->data[2];
        uint8_t* second = in->format == AV_PIX_FMT_NV12 ? out->data[2] : out->data[1];
        const int firstLs = in->format == AV_PIX_FMT_NV12 ? out->linesize[1] : out->linesize[2];
        const int secondLs = in->format == AV_PIX_FMT_NV12 ? out->linesize[2] : out->linesize[1];
        const int cw = (tw + 1) / 2, ch = (th + 1) / 2;
        for (int y = 0; y < ch; ++y) {
            const uint8_t* s = in->data[1] + int64_t(y) * in->linesize[1];
            uint8_t* a = first + int64_t(y) * firstLs;
            uint8_t* b = second + int64_t(y) * secondLs;
            for (int x = 0; x < cw; ++x) {
                a[x] = s[2 * x];
                b[x] = s[2 * x + 1];
            }
        }
        return out.get();
    }
    ScalerKey want;
    want.srcFormat = in->format;
    want.dstFormat = F;
    want.srcWidth = in->width;
    want.dstWidth = tw;
    want.srcHeight = in->height;
    want.dstHeight = th;
    if (!sws || !(key == want)) {
        // The key is emptied along with the context, so a failed sws_getContext leaves no key that
        // stands for a missing scaler.
        sws.reset();
        key = ScalerKey();
        const int flags = m_resizeFlag == 2 ? SWS_BICUBIC : (m_resizeFlag == 1 ? SWS_BILINEAR : SWS_FAST_BILINEAR);
        SwsContext* s = sws_getContext(in->width, in->height, static_cast<AVPixelFormat>(in->format), tw, th,
                                       static_cast<AVPixelFormat>(F), flags, nullptr, nullptr, nullptr);
        if (!s)
            return nullptr;
        sws.reset(s);
        key = want;
    }
    if (sws_scale(sws.get(), in->data, in->linesize, 0, in->height, out->data, out->linesize) <= 0)
        return nullptr;
    return out.get();
}

AVFrame* CZMVideoFilter::DoResize(AVFrame* in)
{
    return ResizeWith(in, m_format, static_cast<int>(m_width), static_cast<int>(m_height), m_sws, m_swsKey,
                      m_resize);
}

AVFrame* CZMVideoFilter::DoFixResize(AVFrame* in)
{
    if (!in)
        return nullptr;
    if (in->format == AV_PIX_FMT_YUV420P)
        return in;
    return ResizeWith(in, AV_PIX_FMT_YUV420P, 0, 0, m_fallbackSws, m_fallbackKey, m_fallback);
}

// Stamps the pixel ratio that gives the picture its wanted shape. It runs last because it depends
// on the final width and height.
AVFrame* CZMVideoFilter::DoAspectRatio(AVFrame* in)
{
    if (!in)
        return nullptr;
    const int64_t fw = in->width, fh = in->height;
    AVRational S;
    if (m_padMode == 1) {
        const int64_t bw = m_basicWidth, bh = m_basicHeight;
        // A 1280x720 frame with a basic size of 1024x768 gives 720 * 1024 over 768 * 1280, or 3:4,
        // and so shows as 4:3.
        if (bw && bh)
            S = Reduced(fh * bw, bh * fw);
        else if (bw)
            S = Reduced(fh * bw, fh * fw);
        else if (bh)
            S = Reduced(fh * fw, bh * fw);
        else
            S = AVRational{1, 1};
    } else if (m_aspectNum && m_aspectDen) {
        S = AVRational{static_cast<int>(m_aspectNum), static_cast<int>(m_aspectDen)};
    } else if (m_basicAspectNum && m_basicAspectDen) {
        // Turns a whole-picture ratio into a pixel ratio: 16:9 on 720x576 is 16 * 576 over 9 *
        // 720, or 64:45. After a quarter turn by the caller, 9:16 is used instead.
        const uint32_t deg = CZMBase::GetDegree(m_setRotate);
        if (deg == 90 || deg == 270)
            S = Reduced(int64_t(m_basicAspectDen) * fh, int64_t(m_basicAspectNum) * fw);
        else
            S = Reduced(int64_t(m_basicAspectNum) * fh, int64_t(m_basicAspectDen) * fw);
    } else {
        return in;
    }
    const AVRational cur = in->sample_aspect_ratio;
    if ((cur.num == S.num && cur.den == S.den) || (cur.num == 0 && S.num == 1 && S.den == 1))
        return in;
    AVFrame* out = in;
    // The entry must keep its own ratio, since GetChangedFrame starts from it again. ProcessFrame
    // also takes the entry pointer to mean that nothing was done, which would lose the stamp.
    if (in == m_entry.get()) {
        if (!ZMViewFrame(m_aspectShell, in))
            return nullptr;
        out = m_aspectShell.get();
    }
    out->sample_aspect_ratio = S;
    return out;
}
