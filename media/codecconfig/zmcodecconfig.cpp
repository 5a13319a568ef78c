/*
 * Stores caller settings in a tree of blocks that are made on first use. Each setter goes through
 * a small template that calls the matching Alloc member, which makes the missing parents from the
 * top down, and then runs a lambda that writes into the block. The video settings own the
 * adjustments and the overlay, the overlay owns the subtitle style and both watermarks, the audio
 * settings own their adjustments, and the stream selection stands alone. Values are mostly stored
 * as given; a few are scaled, limited or turned into another unit first. Strings are copied and
 * streams are held by reference count.
 */
#include "zmcodecconfig.h"

#include "base/izmstream.h"
#include "font/zmfontfile.h"

extern "C" {
#include <libavcodec/codec_par.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <bitset>

// Keeps a private copy, so the caller's buffer may go away after the call. On false the text held
// before is still there.
bool ZMOwnedText::Set(const char* text)
{
    // Null clears the text and counts as success, which is why a setter given null answers 1. An
    // empty string is different: it is stored as a copy.
    if (!text) {
        m_text.reset();
        return true;
    }
    char* copy = av_strdup(text);
    if (!copy)
        return false;
    // The old text is freed only now, after the copy exists, so passing in the very text held here
    // works too.
    m_text.reset(copy);
    return true;
}

// The copy comes from av_strdup, so it has to go back through av_free; plain delete or free would
// not match FFmpeg's allocator.
void ZMOwnedText::Free::operator()(char* p) const
{
    av_free(p);
}

// Swaps the held reference. The new stream gains its reference before the old one loses its own:
// if the same stream is set again and this is its last holder, releasing first would destroy it
// just before it is stored. Null simply drops the held stream.
void ZMHeldStream::Set(IZMStream* stream)
{
    if (stream)
        stream->AddRef();
    if (m_stream)
        m_stream->Release();
    m_stream = stream;
}

// Answers null when memory runs out, because the nothrow form of new does not throw; callers have
// to check.
IZMCodecConfig* CZMCodecConfig::NewInstance()
{
    return new (std::nothrow) CZMCodecConfig();
}

// Lets callers make a record through CZMBase without knowing the class that implements it.
IZMCodecConfig* CZMBase::NewCodecConfig()
{
    return CZMCodecConfig::NewInstance();
}

// --- allocation members ---

uint32_t CZMCodecConfig::AllocVideoCodec()
{
    // An existing block is kept, so values set earlier survive and pointers handed out by
    // GetVideoConfig stay good. The other Alloc members follow the same rule.
    if (!m_video)
        m_video.reset(new (std::nothrow) ZMVideoSettings());
    return m_video ? 1 : 0;
}

uint32_t CZMCodecConfig::AllocAudioCodec()
{
    if (!m_audio)
        m_audio.reset(new (std::nothrow) ZMAudioSettings());
    return m_audio ? 1 : 0;
}

// Depends on neither the video nor the audio block, so choosing streams leaves both of those null.
uint32_t CZMCodecConfig::AllocStreamAnvancedConfig()
{
    if (!m_streams)
        m_streams.reset(new (std::nothrow) ZMStreamSelection());
    return m_streams ? 1 : 0;
}

// Makes the video settings first, as they own this block. If only the second allocation fails, the
// answer is 0 but the video settings stay and GetVideoConfig no longer answers null.
uint32_t CZMCodecConfig::AllocVideoAdvancedConfig()
{
    if (!AllocVideoCodec())
        return 0;
    if (!m_video->adjust) {
        m_video->adjust.reset(new (std::nothrow) ZMVideoAdvancedConfig());
        if (!m_video->adjust)
            return 0;
        // The process-wide filter switches at the time the block is made.
        ZMVideoAdvancedConfig& a = *m_video->adjust;
        // The numbers 0 to 4 pair with the same fields as the table in SetVideoFilterFlag; the two
        // lists must be changed together. As this runs once per block, a later change of the
        // process-wide switches does not reach this record.
        a.frameRateFlag = CZMBase::GetVideoFilterFlag(0);
        a.resizeFlag = CZMBase::GetVideoFilterFlag(1);
        a.rotationMode = CZMBase::GetVideoFilterFlag(2);
        a.deinterlaceFlag = CZMBase::GetVideoFilterFlag(3);
        a.line1080Flag = CZMBase::GetVideoFilterFlag(4);
    }
    return 1;
}

uint32_t CZMCodecConfig::AllocAudioAdvancedConfig()
{
    if (!AllocAudioCodec())
        return 0;
    if (!m_audio->adjust) {
        m_audio->adjust.reset(new (std::nothrow) ZMAudioAdvancedConfig());
        if (!m_audio->adjust)
            return 0;
        // Kind 0 is the same flag that SetAudioFilterFlag writes, so the process-wide value is a
        // default that the setter can replace.
        m_audio->adjust->padDropFlag = CZMBase::GetAudioFilterFlag(0);
    }
    return 1;
}

// The common parent of the subtitle style, the image watermark and the text watermark. It hangs
// below the video settings, so those are made first.
uint32_t CZMCodecConfig::AllocOverlay()
{
    if (!AllocVideoCodec())
        return 0;
    if (!m_video->overlay)
        m_video->overlay.reset(new (std::nothrow) ZMOverlayConfig());
    return m_video->overlay ? 1 : 0;
}

// Three levels deep: video settings, overlay, then the style. A failure at one level answers 0 and
// leaves the levels above it in place, which is harmless because the next call picks them up
// again.
uint32_t CZMCodecConfig::AllocSubtlAdvancedConfig()
{
    if (!AllocOverlay())
        return 0;
    if (!m_video->overlay->subtitle)
        m_video->overlay->subtitle.reset(new (std::nothrow) ZMSubtitleStyle());
    return m_video->overlay->subtitle ? 1 : 0;
}

uint32_t CZMCodecConfig::AllocImageAdvancedConfig()
{
    if (!AllocOverlay())
        return 0;
    if (!m_video->overlay->image)
        m_video->overlay->image.reset(new (std::nothrow) ZMImageWatermark());
    return m_video->overlay->image ? 1 : 0;
}

uint32_t CZMCodecConfig::AllocTextAdvancedConfig()
{
    if (!AllocOverlay())
        return 0;
    if (!m_video->overlay->text)
        m_video->overlay->text.reset(new (std::nothrow) ZMTextWatermark());
    return m_video->overlay->text ? 1 : 0;
}

// Each setter makes its block, then writes; fn answers 1 or 0 itself.
template <class Fn> uint32_t CZMCodecConfig::Video(Fn fn)
{
    // The lambda runs inside this call and only when the block exists, so it may capture the
    // setter's parameters by reference and needs no null check. Its answer becomes the setter's
    // answer, which lets a lambda refuse a value with 0. The templates below work the same way on
    // their own blocks.
    return AllocVideoCodec() ? fn(*m_video) : 0;
}
template <class Fn> uint32_t CZMCodecConfig::Audio(Fn fn)
{
    return AllocAudioCodec() ? fn(*m_audio) : 0;
}
template <class Fn> uint32_t CZMCodecConfig::VideoAdjust(Fn fn)
{
    return AllocVideoAdvancedConfig() ? fn(*m_video->adjust) : 0;
}
template <class Fn> uint32_t CZMCodecConfig::AudioAdjust(Fn fn)
{
    return AllocAudioAdvancedConfig() ? fn(*m_audio->adjust) : 0;
}
template <class Fn> uint32_t CZMCodecConfig::Streams(Fn fn)
{
    return AllocStreamAnvancedConfig() ? fn(*m_streams) : 0;
}
template <class Fn> uint32_t CZMCodecConfig::Subtitle(Fn fn)
{
    return AllocSubtlAdvancedConfig() ? fn(*m_video->overlay->subtitle) : 0;
}
template <class Fn> uint32_t CZMCodecConfig::Image(Fn fn)
{
    return AllocImageAdvancedConfig() ? fn(*m_video->overlay->image) : 0;
}
template <class Fn> uint32_t CZMCodecConfig::Text(Fn fn)
{
    return AllocTextAdvancedConfig() ? fn(*m_video->overlay->text) : 0;
}

// Writes one field through one of the templates above; the generic lambda lets the same macro
// serve every block type. The value is evaluated inside the lambda, where b names the block, so a
// setter using this macro must not call its own parameter b.
#define ZM_SET(block, field, value) \
    block([&](auto& b) -> uint32_t { b.field = (value); return 1; })

// --- blocks ---

ZMVideoSettings* CZMCodecConfig::GetVideoConfig() { return m_video.get(); }
// The record keeps ownership, so the pointer must not be freed or used after the record is gone.
// Later setters write into the same block, and the caller sees those changes through it.
ZMAudioSettings* CZMCodecConfig::GetAudioConfig() { return m_audio.get(); }
ZMStreamSelection* CZMCodecConfig::GetStreamConfig() { return m_streams.get(); }

// --- video encoder ---

uint32_t CZMCodecConfig::SetVideoFormat(uint32_t id) { return ZM_SET(Video, codecId, id); }
// The cast keeps the bit pattern, so 0xFFFFFFFF is stored as -1, which FFmpeg uses for no pixel
// format.
uint32_t CZMCodecConfig::SetVideoFrameFormat(uint32_t f) { return ZM_SET(Video, pixFmt, static_cast<int32_t>(f)); }
uint32_t CZMCodecConfig::SetVideoProfile(uint32_t p) { return ZM_SET(Video, profile, static_cast<int32_t>(p)); }
uint32_t CZMCodecConfig::SetVideoLevel(uint32_t l) { return ZM_SET(Video, level, static_cast<int32_t>(l)); }
uint32_t CZMCodecConfig::SetVideoCompression(uint32_t c) { return ZM_SET(Video, compression, static_cast<int32_t>(c)); }
// Widened before multiplying: 5000000 kbps becomes 5000000000, which would not fit in 32 bits.
uint32_t CZMCodecConfig::SetVideoBitRate(uint32_t kbps) { return ZM_SET(Video, bitRate, int64_t(kbps) * 1000); }

// Halving is done in whole numbers, so neighbouring qualities share a quantiser: 100 gives 51 - 50
// = 1, both 50 and 51 give 26, and 1 gives 51. Quality 0 is a case of its own, 51 - 51 = 0, and
// would otherwise land on 51, the coarsest. Anything over 100 is treated as 100.
uint32_t CZMCodecConfig::SetVideoQuality(uint32_t q)
{
    // 0..100 onto the 51..1 quantiser scale; 0 leaves the quantisers unset.
    const int32_t qp = 51 - (q > 100 ? 50 : q == 0 ? 51 : static_cast<int32_t>(q / 2));
    return Video([&](ZMVideoSettings& v) -> uint32_t {
        // Equal lower and upper bounds pin the quantiser to one value instead of giving a range.
        v.qmin = v.qmax = qp;
        return 1;
    });
}

uint32_t CZMCodecConfig::SetVideoSize(uint32_t w, uint32_t h)
{
    return Video([&](ZMVideoSettings& v) -> uint32_t {
        v.width = static_cast<int32_t>(w);
        v.height = static_cast<int32_t>(h);
        return 1;
    });
}

// The pair is stored unreduced: 32 and 18 stay as they are and do not become 16 and 9.
uint32_t CZMCodecConfig::SetVideoAspectRatio(uint32_t x, uint32_t y)
{
    return Video([&](ZMVideoSettings& v) -> uint32_t {
        v.aspectX = static_cast<int32_t>(x);
        v.aspectY = static_cast<int32_t>(y);
        return 1;
    });
}

uint32_t CZMCodecConfig::SetVideoFrameRate(uint32_t rate, uint32_t scale)
{
    return Video([&](ZMVideoSettings& v) -> uint32_t {
        // The rate is the denominator because a time base is the length of one frame: 25 and 1 are
        // stored as 1/25 of a second.
        v.timeBaseDen = static_cast<int32_t>(rate);
        v.timeBaseNum = static_cast<int32_t>(scale);
        return 1;
    });
}

// Writes the interlace mode and the field order together, so the two cannot contradict each other.
uint32_t CZMCodecConfig::SetVideoInterlaced(uint32_t mode, uint32_t topFirst)
{
    return Video([&](ZMVideoSettings& v) -> uint32_t {
        if (mode == 1) {
            v.interlace = ZM_INTERLACE_INTERLACED;
            v.fieldOrder = topFirst ? AV_FIELD_TB : AV_FIELD_BT;
        } else if (mode == 0) {
            v.interlace = ZM_INTERLACE_PROGRESSIVE;
            v.fieldOrder = AV_FIELD_PROGRESSIVE;
        } else {
            // Any other mode takes back an earlier choice, leaving both fields as unset or
            // unknown.
            v.interlace = ZM_INTERLACE_UNSET;
            v.fieldOrder = AV_FIELD_UNKNOWN;
        }
        return 1;
    });
}

uint32_t CZMCodecConfig::SetVideoIFrameDistance(uint32_t n) { return ZM_SET(Video, gopSize, static_cast<int32_t>(n)); }

uint32_t CZMCodecConfig::SetVideoBFrameCount(uint32_t n)
{
    return Video([&](ZMVideoSettings& v) -> uint32_t {
        // Marks the count as chosen by the caller, so that 0, meaning no B frames, can be told
        // from a count that was never set.
        v.bFramesGiven = 1;
        v.maxBFrames = static_cast<int32_t>(n);
        return 1;
    });
}

uint32_t CZMCodecConfig::SetVideoRFrameCount(uint32_t n) { return ZM_SET(Video, refs, static_cast<int32_t>(n)); }

// --- audio encoder ---

uint32_t CZMCodecConfig::SetAudioFormat(uint32_t id) { return ZM_SET(Audio, codecId, id); }
uint32_t CZMCodecConfig::SetAudioFrameFormat(uint32_t f) { return ZM_SET(Audio, sampleFmt, static_cast<int32_t>(f)); }
uint32_t CZMCodecConfig::SetAudioProfile(uint32_t p) { return ZM_SET(Audio, profile, static_cast<int32_t>(p)); }
uint32_t CZMCodecConfig::SetAudioCompression(uint32_t c) { return ZM_SET(Audio, compression, static_cast<int32_t>(c)); }
uint32_t CZMCodecConfig::SetAudioBitRate(uint32_t kbps) { return ZM_SET(Audio, bitRate, int64_t(kbps) * 1000); }
// Limited before the cast: 0xFFFFFFFF becomes 100, whereas casting first would turn it into -1.
uint32_t CZMCodecConfig::SetAudioQuality(uint32_t q) { return ZM_SET(Audio, quality, static_cast<int32_t>(std::min(q, 100u))); }
uint32_t CZMCodecConfig::SetAudioSampleRate(uint32_t r) { return ZM_SET(Audio, sampleRate, static_cast<int32_t>(r)); }

// Derives the layout mask from the count using FFmpeg's default layout: 2 channels give stereo,
// mask 3 (front left 1 plus front right 2). A mask set earlier is overwritten, so a caller wanting
// a special layout should call SetAudioChannelLayout last.
uint32_t CZMCodecConfig::SetAudioChannels(uint32_t n)
{
    return Audio([&](ZMAudioSettings& a) -> uint32_t {
        AVChannelLayout layout{};
        av_channel_layout_default(&layout, static_cast<int>(n));
        a.channels = static_cast<int32_t>(n);
        // The mask is meaningful only for a layout in native order. A count without a default
        // layout gets mask 0, while the count itself is still kept.
        a.channelLayout = layout.order == AV_CHANNEL_ORDER_NATIVE ? layout.u.mask : 0;
        // Has to follow the read above, since it resets the layout and its mask.
        av_channel_layout_uninit(&layout);
        return 1;
    });
}

uint32_t CZMCodecConfig::SetAudioChannelLayout(uint64_t mask)
{
    return Audio([&](ZMAudioSettings& a) -> uint32_t {
        a.channelLayout = mask;
        // One bit stands for one speaker, so the count follows from the mask: 0x3F has six bits
        // set and gives 6 channels. Mask 0 gives 0 channels.
        a.channels = static_cast<int32_t>(std::bitset<64>(mask).count());
        return 1;
    });
}

// --- adjustments ---

uint32_t CZMCodecConfig::SetVideoFilterFlag(uint32_t kind, uint32_t value)
{
    return VideoAdjust([&](ZMVideoAdvancedConfig& a) -> uint32_t {
        // The position in this table is the kind number; reordering it would change what callers'
        // numbers mean and break the match with the defaults read in AllocVideoAdvancedConfig.
        uint32_t* flags[] = {&a.frameRateFlag, &a.resizeFlag, &a.rotationMode, &a.deinterlaceFlag,
                             &a.line1080Flag};
        // The limit follows the table's length, so adding an entry extends the valid kinds by
        // itself. A refused kind changes no flag, though the block has been made by then.
        if (kind >= sizeof(flags) / sizeof(flags[0]))
            return 0;
        *flags[kind] = value;
        return 1;
    });
}

uint32_t CZMCodecConfig::SetAudioFilterFlag(uint32_t kind, uint32_t value)
{
    return AudioAdjust([&](ZMAudioAdvancedConfig& a) -> uint32_t {
        // There is one audio flag, so every other kind is refused.
        if (kind != 0)
            return 0;
        a.padDropFlag = value;
        return 1;
    });
}

// Stored without a range check, as are the rotation and mirror values below.
uint32_t CZMCodecConfig::SetVideoBrightness(uint32_t p) { return ZM_SET(VideoAdjust, brightness, p); }
uint32_t CZMCodecConfig::SetVideoRotate(uint32_t d) { return ZM_SET(VideoAdjust, rotation, d); }
uint32_t CZMCodecConfig::SetVideoMirror(uint32_t m) { return ZM_SET(VideoAdjust, mirror, m); }

uint32_t CZMCodecConfig::SetVideoCrop(uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    return VideoAdjust([&](ZMVideoAdvancedConfig& a) -> uint32_t {
        // Marks the whole-number values as the ones in use. Fractions from an earlier
        // SetVideoCropf stay in their own fields but no longer count.
        a.cropMode = 0;
        a.cropX = x;
        a.cropY = y;
        a.cropWidth = w;
        a.cropHeight = h;
        return 1;
    });
}

uint32_t CZMCodecConfig::SetVideoCropf(double x, double y, double w, double h)
{
    // Limits each value to 0..1 by itself: -0.2 becomes 0 and 1.5 becomes 1.
    auto unit = [](double v) { return v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v; };
    return VideoAdjust([&](ZMVideoAdvancedConfig& a) -> uint32_t {
        // Selects the fractional fields; the whole-number crop fields are left untouched.
        a.cropMode = 1;
        a.cropXf = unit(x);
        a.cropYf = unit(y);
        a.cropWidthf = unit(w);
        a.cropHeightf = unit(h);
        return 1;
    });
}

uint32_t CZMCodecConfig::SetVideoPadAndColor(uint32_t pad, uint32_t color)
{
    return VideoAdjust([&](ZMVideoAdvancedConfig& a) -> uint32_t {
        a.pad = pad;
        a.padColor = color;
        return 1;
    });
}

uint32_t CZMCodecConfig::SetAudioVolume(uint32_t p) { return ZM_SET(AudioAdjust, volume, p); }
// Signed, so a negative delay can be stored as well.
uint32_t CZMCodecConfig::SetAudioDelay(int64_t us) { return ZM_SET(AudioAdjust, delay, us); }

// --- stream selection ---

uint32_t CZMCodecConfig::SetProgrIndex(uint32_t i) { return ZM_SET(Streams, programIndex, static_cast<int32_t>(i)); }
uint32_t CZMCodecConfig::SetVideoIndex(uint32_t i) { return ZM_SET(Streams, videoIndex, i); }
uint32_t CZMCodecConfig::SetAudioIndex(uint32_t i) { return ZM_SET(Streams, audioIndex, i); }
// Stored signed, as the program index is, so 0xFFFFFFFF arrives as -1; the video and audio indexes
// stay unsigned.
uint32_t CZMCodecConfig::SetSubtlIndex(uint32_t i) { return ZM_SET(Streams, subtitleIndex, static_cast<int32_t>(i)); }
// Lives with the stream selection, so turning captions on makes that block even when no index was
// chosen.
uint32_t CZMCodecConfig::EnableClosedCaption(uint32_t on) { return ZM_SET(Streams, closedCaption, on); }

uint32_t CZMCodecConfig::SetSubtlStream(IZMStream* stream)
{
    return Streams([&](ZMStreamSelection& s) -> uint32_t {
        // The held stream takes its own reference, so the caller may release its reference after
        // this call.
        s.subtitleStream.Set(stream);
        return 1;
    });
}

// --- subtitle style ---

uint32_t CZMCodecConfig::SetSubtlAlpha(uint32_t v) { return ZM_SET(Subtitle, alpha, v); }
uint32_t CZMCodecConfig::SetSubtlScale(uint32_t x, uint32_t y)
{
    return Subtitle([&](ZMSubtitleStyle& s) -> uint32_t {
        s.scaleX = x;
        s.scaleY = y;
        return 1;
    });
}
// Kept with the subtitle style, so setting only a delay still makes the video settings and the
// overlay.
uint32_t CZMCodecConfig::SetSubtlDelay(int64_t us) { return ZM_SET(Subtitle, delay, us); }
uint32_t CZMCodecConfig::SetSubtlTextFont(const char* name)
{
    // Answers 0 when the copy cannot be made, and the earlier name then remains.
    return Subtitle([&](ZMSubtitleStyle& s) -> uint32_t { return s.fontName.Set(name) ? 1 : 0; });
}
// A font file is taken only when text can be drawn with it (null clears it),
// as the player's setters do; a refused one leaves the font recorded before.
uint32_t CZMCodecConfig::SetSubtlTextFontFile(const char* path)
{
    // Checked before the block is made, so a refused path leaves the record exactly as it was.
    // Null skips the check and goes on to clear the path.
    if (path && !ZMIsFontFile(path))
        return 0;
    return Subtitle([&](ZMSubtitleStyle& s) -> uint32_t { return s.fontFile.Set(path) ? 1 : 0; });
}
uint32_t CZMCodecConfig::SetSubtlTextSize(uint32_t v) { return ZM_SET(Subtitle, size, v); }
uint32_t CZMCodecConfig::SetSubtlTextBold(uint32_t v) { return ZM_SET(Subtitle, bold, v); }
uint32_t CZMCodecConfig::SetSubtlTextItalic(uint32_t v) { return ZM_SET(Subtitle, italic, v); }
uint32_t CZMCodecConfig::SetSubtlTextUnderline(uint32_t v) { return ZM_SET(Subtitle, underline, v); }
uint32_t CZMCodecConfig::SetSubtlTextStrikeout(uint32_t v) { return ZM_SET(Subtitle, strikeout, v); }
uint32_t CZMCodecConfig::SetSubtlTextColor(uint32_t v) { return ZM_SET(Subtitle, textColor, v); }
uint32_t CZMCodecConfig::SetSubtlTextShadowColor(uint32_t v) { return ZM_SET(Subtitle, shadowColor, v); }
uint32_t CZMCodecConfig::SetSubtlTextOutlineColor(uint32_t v) { return ZM_SET(Subtitle, outlineColor, v); }
uint32_t CZMCodecConfig::SetSubtlTextShadowOffset(double v) { return ZM_SET(Subtitle, shadowOffset, v); }
uint32_t CZMCodecConfig::SetSubtlTextOutlineSize(double v) { return ZM_SET(Subtitle, outlineSize, v); }

// --- watermarks ---

uint32_t CZMCodecConfig::SetWatermarkText(const char* text)
{
    // Null removes the text but not the block: font, colours and position stay for the next text.
    return Text([&](ZMTextWatermark& t) -> uint32_t { return t.text.Set(text) ? 1 : 0; });
}
// This stream and the one of SetWatermarkCImage are held separately, so setting or clearing one
// does not affect the other.
uint32_t CZMCodecConfig::SetWatermarkImage(IZMStream* stream)
{
    return Image([&](ZMImageWatermark& w) -> uint32_t {
        w.image.Set(stream);
        return 1;
    });
}
uint32_t CZMCodecConfig::SetWatermarkCImage(IZMStream* stream)
{
    return Image([&](ZMImageWatermark& w) -> uint32_t {
        w.cropImage.Set(stream);
        return 1;
    });
}
uint32_t CZMCodecConfig::SetWatermarkTextAlpha(uint32_t v) { return ZM_SET(Text, alpha, v); }
uint32_t CZMCodecConfig::SetWatermarkTextScale(uint32_t x, uint32_t y)
{
    return Text([&](ZMTextWatermark& t) -> uint32_t {
        t.scaleX = x;
        t.scaleY = y;
        return 1;
    });
}
uint32_t CZMCodecConfig::SetWatermarkTextFont(const char* name)
{
    return Text([&](ZMTextWatermark& t) -> uint32_t { return t.fontName.Set(name) ? 1 : 0; });
}
uint32_t CZMCodecConfig::SetWatermarkTextFontFile(const char* path)
{
    // The same rule as for the subtitle font file: a refused path answers 0 before a block is
    // made, and null clears.
    if (path && !ZMIsFontFile(path))
        return 0;
    return Text([&](ZMTextWatermark& t) -> uint32_t { return t.fontFile.Set(path) ? 1 : 0; });
}
uint32_t CZMCodecConfig::SetWatermarkTextSize(uint32_t v) { return ZM_SET(Text, size, v); }
uint32_t CZMCodecConfig::SetWatermarkTextBold(uint32_t v) { return ZM_SET(Text, bold, v); }
uint32_t CZMCodecConfig::SetWatermarkTextItalic(uint32_t v) { return ZM_SET(Text, italic, v); }
uint32_t CZMCodecConfig::SetWatermarkTextUnderline(uint32_t v) { return ZM_SET(Text, underline, v); }
uint32_t CZMCodecConfig::SetWatermarkTextStrikeout(uint32_t v) { return ZM_SET(Text, strikeout, v); }
uint32_t CZMCodecConfig::SetWatermarkTextColor(uint32_t v) { return ZM_SET(Text, textColor, v); }
uint32_t CZMCodecConfig::SetWatermarkTextShadowColor(uint32_t v) { return ZM_SET(Text, shadowColor, v); }
uint32_t CZMCodecConfig::SetWatermarkTextOutlineColor(uint32_t v) { return ZM_SET(Text, outlineColor, v); }
uint32_t CZMCodecConfig::SetWatermarkTextShadowOffset(double v) { return ZM_SET(Text, shadowOffset, v); }
uint32_t CZMCodecConfig::SetWatermarkTextOutlineSize(double v) { return ZM_SET(Text, outlineSize, v); }
uint32_t CZMCodecConfig::SetWatermarkImageAlpha(uint32_t v) { return ZM_SET(Image, alpha, v); }
uint32_t CZMCodecConfig::SetWatermarkImageScale(uint32_t x, uint32_t y)
{
    return Image([&](ZMImageWatermark& w) -> uint32_t {
        w.scaleX = x;
        w.scaleY = y;
        return 1;
    });
}
// Both coordinates are stored as given, without the 0..1 limit that SetVideoCropf applies.
uint32_t CZMCodecConfig::SetWatermarkTextPosition(double x, double y)
{
    return Text([&](ZMTextWatermark& t) -> uint32_t {
        t.x = x;
        t.y = y;
        return 1;
    });
}
uint32_t CZMCodecConfig::SetWatermarkImagePosition(double x, double y)
{
    return Image([&](ZMImageWatermark& w) -> uint32_t {
        w.x = x;
        w.y = y;
        return 1;
    });
}
uint32_t CZMCodecConfig::SetWatermarkTextLayerTopmost(uint32_t v) { return ZM_SET(Text, topmost, v); }
