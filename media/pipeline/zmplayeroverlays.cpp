// What is drawn over the pictures: the subtitle styles and the watermark
// (its settings and the size of its text and picture).
#include "zmplayer.h"

#include "zmplayerinternal.h"

#include "blend/izmsubtitleblender.h"
#include "blend/izmwatermarkblender.h"

#include <type_traits>

// ---------------------------------------------------------------- subtitle style and watermark

// One value to the subtitle blender (text styles only while the subtitles
// are text); the answer is the blender's. The paused picture is drawn anew
// at the next ShowVideoFrame.
template <class Fn>
uint32_t CZMPlayer::SubtitleStyle(bool text, Fn&& fn)
{
    Lock lock(this);
    // A lambda rather than a stored pointer: the blender is looked up for the check below and once
    // more inside the command, so the command works on the blender that exists when it runs.
    auto blender = [&] { return text ? m_overlays.TextBlender() : m_overlays.SubtitleBlender(); };
    // Without a matching blender the setter ends here with 0 and starts no command. The value is
    // not kept for a blender made later.
    if (!blender())
        return 0;
    return RunCommand([&]() -> uint32_t {
        IZMSubtitleBlender* b = blender();
        if (!b)
            return 0;
        // The value goes in before the picture is dropped, so the picture drawn anew already has
        // it. The answer waits in r meanwhile, and the drop follows even when that answer is 0.
        const uint32_t r = fn(b);
        DropPictureIfParked();
        return r;
    });
}

// One value to the watermark blender, or (text styles) to its text part;
// the answer is the blender's (a picture that cannot be decoded gives 0).
template <class Fn>
uint32_t CZMPlayer::WatermarkSetting(Fn&& fn)
{
    Lock lock(this);
    if (!m_overlays.Watermark())
        return 0;
    return RunCommand([&]() -> uint32_t {
        // Fetched again inside the command, as in SubtitleStyle: the check above was made before
        // the command ran.
        IZMWatermarkBlender* watermark = m_overlays.Watermark();
        if (!watermark)
            return 0;
        uint32_t r = 0;
        // The parameter type of the caller's lambda picks the target. One taking
        // IZMSubtitleBlender2* (SetWatermarkTextAlpha) goes to the text part; one taking
        // IZMWatermarkBlender* (SetWatermarkText, SetWatermarkTextPosition) goes to the watermark
        // itself. The choice must be made at compile time, because the call in the other branch
        // would not compile for that lambda.
        if constexpr (std::is_invocable_v<Fn, IZMSubtitleBlender2*>) {
            IZMSubtitleBlender2* t = watermark->GetTextBlender();
            // A watermark that gives no text blender answers 0, and the parked picture stays as it
            // is.
            if (!t)
                return 0;
            r = fn(t);
        } else {
            r = fn(watermark);
        }
        DropPictureIfParked();
        return r;
    });
}

// Makes one setter per use. Params carries its own parentheses, so the commas in (uint32_t x,
// uint32_t y) do not split the macro's arguments, and Call uses the parameter names given there.
// The lambda captures those parameters by reference, so it must not be run after the setter has
// returned.
#define ZM_SUBTITLE_STYLE(Name, Params, text, Call)                                  \
    uint32_t CZMPlayer::Name Params                                                 \
    {                                                                               \
        return SubtitleStyle(text, [&](IZMSubtitleBlender* b) { return b->Call; }); \
    }
// Alpha, scale and delay pass false and go to whatever SubtitleBlender gives. From
// SetSubtlTextFont on, the setters pass true and reach a blender only while TextBlender gives one.
ZM_SUBTITLE_STYLE(SetSubtlAlpha, (uint32_t alpha), false, SetAlpha(alpha))
ZM_SUBTITLE_STYLE(SetSubtlScale, (uint32_t x, uint32_t y), false, SetScale(x, y))
ZM_SUBTITLE_STYLE(SetSubtlDelay, (int64_t us), false, SetDelay(us))
ZM_SUBTITLE_STYLE(SetSubtlTextFont, (const char* name), true, SetTextFont(name))
ZM_SUBTITLE_STYLE(SetSubtlTextFontFile, (const char* path), true, SetTextFontFile(path))
ZM_SUBTITLE_STYLE(SetSubtlTextSize, (uint32_t size), true, SetTextSize(size))
ZM_SUBTITLE_STYLE(SetSubtlTextBold, (uint32_t on), true, SetTextBold(on))
ZM_SUBTITLE_STYLE(SetSubtlTextItalic, (uint32_t on), true, SetTextItalic(on))
ZM_SUBTITLE_STYLE(SetSubtlTextUnderline, (uint32_t on), true, SetTextUnderline(on))
ZM_SUBTITLE_STYLE(SetSubtlTextStrikeout, (uint32_t on), true, SetTextStrikeout(on))
ZM_SUBTITLE_STYLE(SetSubtlTextColor, (uint32_t argb), true, SetTextColor(argb))
ZM_SUBTITLE_STYLE(SetSubtlTextShadowColor, (uint32_t argb), true, SetTextShadowColor(argb))
ZM_SUBTITLE_STYLE(SetSubtlTextOutlineColor, (uint32_t argb), true, SetTextOutlineColor(argb))
ZM_SUBTITLE_STYLE(SetSubtlTextShadowOffset, (double offset), true, SetTextShadowOffset(offset))
ZM_SUBTITLE_STYLE(SetSubtlTextOutlineSize, (double size), true, SetTextOutlineSize(size))
#undef ZM_SUBTITLE_STYLE

#define ZM_WATERMARK(Name, Params, Blender, Call)                      \
    uint32_t CZMPlayer::Name Params                                    \
    {                                                                  \
        return WatermarkSetting([&](Blender* b) { return b->Call; }); \
    }
ZM_WATERMARK(SetWatermarkText, (const char* text), IZMWatermarkBlender, SetText(text))
ZM_WATERMARK(SetWatermarkImage, (IZMStream* stream), IZMWatermarkBlender, SetImage(stream))
ZM_WATERMARK(SetWatermarkCImage, (IZMStream* stream), IZMWatermarkBlender, SetCImage(stream))
ZM_WATERMARK(SetWatermarkTextAlpha, (uint32_t alpha), IZMSubtitleBlender2, SetAlpha(alpha))
ZM_WATERMARK(SetWatermarkTextScale, (uint32_t x, uint32_t y), IZMSubtitleBlender2, SetScale(x, y))
ZM_WATERMARK(SetWatermarkTextFont, (const char* name), IZMSubtitleBlender2, SetTextFont(name))
ZM_WATERMARK(SetWatermarkTextFontFile, (const char* path), IZMSubtitleBlender2, SetTextFontFile(path))
ZM_WATERMARK(SetWatermarkTextSize, (uint32_t size), IZMSubtitleBlender2, SetTextSize(size))
ZM_WATERMARK(SetWatermarkTextBold, (uint32_t on), IZMSubtitleBlender2, SetTextBold(on))
ZM_WATERMARK(SetWatermarkTextItalic, (uint32_t on), IZMSubtitleBlender2, SetTextItalic(on))
ZM_WATERMARK(SetWatermarkTextUnderline, (uint32_t on), IZMSubtitleBlender2, SetTextUnderline(on))
ZM_WATERMARK(SetWatermarkTextStrikeout, (uint32_t on), IZMSubtitleBlender2, SetTextStrikeout(on))
ZM_WATERMARK(SetWatermarkTextColor, (uint32_t argb), IZMSubtitleBlender2, SetTextColor(argb))
ZM_WATERMARK(SetWatermarkTextShadowColor, (uint32_t argb), IZMSubtitleBlender2, SetTextShadowColor(argb))
ZM_WATERMARK(SetWatermarkTextOutlineColor, (uint32_t argb), IZMSubtitleBlender2, SetTextOutlineColor(argb))
ZM_WATERMARK(SetWatermarkTextShadowOffset, (double offset), IZMSubtitleBlender2, SetTextShadowOffset(offset))
ZM_WATERMARK(SetWatermarkTextOutlineSize, (double size), IZMSubtitleBlender2, SetTextOutlineSize(size))
ZM_WATERMARK(SetWatermarkImageAlpha, (uint32_t alpha), IZMWatermarkBlender, SetImageAlpha(alpha))
ZM_WATERMARK(SetWatermarkImageScale, (uint32_t x, uint32_t y), IZMWatermarkBlender, SetImageScale(x, y))
ZM_WATERMARK(SetWatermarkTextPosition, (double x, double y), IZMWatermarkBlender, SetTextPosition(x, y))
ZM_WATERMARK(SetWatermarkImagePosition, (double x, double y), IZMWatermarkBlender, SetImagePosition(x, y))
ZM_WATERMARK(SetWatermarkTextLayerTopmost, (uint32_t on), IZMWatermarkBlender, SetTextLayerTopmost(on))
ZM_WATERMARK(SetWatermarkBorderScale, (uint32_t scale), IZMWatermarkBlender, SetBorderScale(scale))
ZM_WATERMARK(EnableWatermarkTextBorder, (uint32_t on), IZMWatermarkBlender, EnableTextBorder(on))
ZM_WATERMARK(EnableWatermarkImageBorder, (uint32_t on), IZMWatermarkBlender, EnableImageBorder(on))
#undef ZM_WATERMARK

// The width or height of the watermark's text or picture, as fractions of
// the frame; 0 without a watermark or without that part.
double CZMPlayer::WatermarkSize(bool text, bool width)
{
    Lock lock(this);
    double value = 0.0;
    IZMWatermarkBlender* watermark = m_overlays.Watermark();
    // Only an answer of exactly 1 from HasText or HasImage counts as having the part. Otherwise no
    // command is started.
    if (!watermark || (text ? watermark->HasText() : watermark->HasImage()) != 1)
        return 0.0;
    // The command's own answer is not used. If it is refused, or the blender is gone by then,
    // value still holds its first 0.0 and that is returned.
    RunCommand([&]() -> uint32_t {
        IZMWatermarkBlender* b = m_overlays.Watermark();
        if (!b)
            return 0;
        // Just one of the two pointers leads to value and the other is null, so the size that was
        // not asked for is never written. With width true, w points to value and h is null.
        double* w = width ? &value : nullptr;
        double* h = width ? nullptr : &value;
        // Both calls take position first and size after; the position is not wanted here, hence
        // the two nulls.
        text ? b->GetTextRect(nullptr, nullptr, w, h) : b->GetImageRect(nullptr, nullptr, w, h);
        return 1;
    });
    return value;
}

// The first flag chooses text or picture, the second width or height. So (true, true) asks HasText
// and then reads the third output of GetTextRect.
double CZMPlayer::GetWatermarkTextWidth() { return WatermarkSize(true, true); }
double CZMPlayer::GetWatermarkTextHeight() { return WatermarkSize(true, false); }
double CZMPlayer::GetWatermarkImageWidth() { return WatermarkSize(false, true); }
// With (false, false) the check is HasImage, and value is filled from the fourth output of
// GetImageRect.
double CZMPlayer::GetWatermarkImageHeight() { return WatermarkSize(false, false); }
