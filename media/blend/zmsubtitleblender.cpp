/*
 * Keeps a queue of decoded subtitles and draws those due at a frame's time onto a picture of its
 * own. Open decides the route: bitmap codecs go without libass, while other streams get a library,
 * a renderer and a track. AddSubtitle takes records in and may settle the end of the one before.
 * Blend drops what has expired, feeds the due text to the track afresh, renders it, makes the
 * picture and draws bitmaps first, then text above them. Queue times are in microseconds; libass
 * and the records' display times use milliseconds.
 */
#include "blend/zmsubtitleblender.h"

#include "base/zmstreamparams.h"
#include "blend/zmblendpixels.h"
#include "filter/izmvideofilter.h"
#include "filter/zmframeutil.h"
#include "font/izmfontenumerator.h"
#include "font/zmfontfile.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// Far in the future, yet just a quarter of the range, which leaves room to add a delay without
// overflow.
constexpr int64_t kForever = std::numeric_limits<int64_t>::max() / 4;

// The header of tracks whose codec brings none. The event format is the one
// of libass chunks, which every text rectangle is handed over as.
const char kDefaultHeader[] =
    "[Script Info]\r\n"
    "ScriptType: v4.00+\r\n"
    "\r\n"
    "[V4+ Styles]\r\n"
    "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
    "Underline, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, AlphaLevel, Encoding\r\n"
    "Style: Default,Arial,16,&Hffffff,&Hffffff,&H0,&H0,0,0,0,1,1,0,2,10,10,10,0,0\r\n"
    "\r\n"
    "[Events]\r\n"
    "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\r\n";

// Open creates no libass objects for these ids, so such a blender has no style and its text
// setters return 0.
bool IsBitmapCodec(int id)
{
    return id == AV_CODEC_ID_DVD_SUBTITLE || id == AV_CODEC_ID_DVB_SUBTITLE || id == AV_CODEC_ID_XSUB ||
           id == AV_CODEC_ID_HDMV_PGS_SUBTITLE || id == AV_CODEC_ID_DVB_TELETEXT;
}

void LogBridge(int level, const char* fmt, va_list args, void*)
{
    // Indexed by the libass level. Levels 6 and 7 map to 40 and 48 and are dropped below before
    // any formatting; a level outside 0..7 maps to 1, as 3 and 5 do.
    static const int kLevels[8] = {8, 16, 24, 1, 32, 1, 40, 48};
    const int mapped = level >= 0 && level <= 7 ? kLevels[level] : 1;
    if (mapped == 40 || mapped == 48)
        return;
    CZMBase::DebugVLog(mapped, fmt, args);
}

// libass takes 0xRRGGBBTT, with TT the transparency. The shift pushes the opacity byte out at the
// top and its complement goes in at the bottom: 0x80000000 becomes 0x0000007F.
uint32_t LibassColour(uint32_t argb)
{
    return (argb << 8) | (255 - (argb >> 24));
}

int64_t Clamp64(int64_t v, int64_t lo, int64_t hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// A palette rectangle, optionally scaled by nearest neighbour with rounding.
class PaletteSource : public ZMBlendSource {
public:
    // Borrows the rectangle and its palette, so the subtitle must stay queued while the source is
    // in use. w and h are the drawn size, which may differ from the rectangle's own.
    PaletteSource(const AVSubtitleRect* r, int w, int h, uint32_t alpha) : m_rect(r), m_w(w), m_h(h), m_alpha(alpha)
    {
        m_palette = reinterpret_cast<const uint32_t*>(r->data[1]);
    }
    int Pixel(int i, int j, int* r, int* g, int* b) const override
    {
        const int si = Map(i, m_w, m_rect->w), sj = Map(j, m_h, m_rect->h);
        const uint8_t index = m_rect->data[0][static_cast<ptrdiff_t>(sj) * m_rect->linesize[0] + si];
        // An index past the palette counts as transparent; without this test the lookup below
        // would read beyond the colours.
        if (index >= m_rect->nb_colors)
            return 0;
        const uint32_t c = m_palette[index];
        int a = static_cast<int>(c >> 24);
        // Skipped at 255, where the formula would give the same value back.
        if (m_alpha < 255)
            a = static_cast<int>((m_alpha * static_cast<uint32_t>(a) * 257 + 255) >> 16);
        *r = (c >> 16) & 0xFF;
        *g = (c >> 8) & 0xFF;
        *b = c & 0xFF;
        return a;
    }

private:
    static int Map(int i, int target, int source)
    {
        if (target == source)
            return i;
        // Takes i * source / target and steps up when the remainder is at least half the target.
        // Shrinking 4 columns to 3 picks 0, 1 and 3: for i = 2, 8 / 3 is 2 with remainder 2, so 3.
        // The bound on source - 1 keeps the last column inside the bitmap.
        const int64_t num = static_cast<int64_t>(i) * source;
        int idx = static_cast<int>(num / target);
        if ((num % target) * 2 >= target && idx < source - 1)
            ++idx;
        return std::min(idx, source - 1);
    }
    const AVSubtitleRect* m_rect;
    const uint32_t* m_palette;
    int m_w, m_h;
    uint32_t m_alpha;
};

} // namespace

CZMSubtitleBlender* CZMSubtitleBlender::NewInstance(const ZMStreamParams* params)
{
    return ZMNewOpened<CZMSubtitleBlender>(params);
}

IZMSubtitleBlender* CZMBase::NewSubtitleBlender(const ZMStreamParams* params)
{
    return CZMSubtitleBlender::NewInstance(params);
}

IZMSubtitleBlender2* CZMBase::NewSubtitleBlender2(const ZMStreamParams* params)
{
    return CZMSubtitleBlender::NewInstance(params);
}

CZMSubtitleBlender::~CZMSubtitleBlender()
{
    Close();
}

uint32_t CZMSubtitleBlender::Close()
{
    // Runs first, while the track still exists, because it flushes the track's events as well as
    // the queue.
    Reset();
    if (m_fonts)
        m_fonts->Release();
    m_fonts = nullptr;
    if (m_toPicture)
        m_toPicture->Release();
    m_toPicture = nullptr;
    if (m_back)
        m_back->Release();
    m_back = nullptr;
    m_lastImages = nullptr;
    // Track and renderer go before the library they were made from, as libass requires.
    m_track.reset();
    m_renderer.reset();
    m_library.reset();
    m_picture.reset();
    m_fontName.clear();
    m_fontFile.clear();
    m_changeFormat = 0;
    m_codecId = 0;
    m_canvasWidth = m_canvasHeight = 0;
    m_assWidth = m_assHeight = 0;
    // Settings return to their defaults here. Open calls Close, so values set before Open are
    // lost.
    m_alpha = 255;
    m_scaleX = m_scaleY = 100;
    m_delay = 0;
    m_styleIndex = -1;
    m_shadow = m_outline = 0.0;
    return 1;
}

uint32_t CZMSubtitleBlender::Open(const ZMStreamParams* params)
{
    if (!params || !params->IsValid())
        return 0;
    const AVMediaType type = params->Type();
    if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_SUBTITLE)
        return 0;
    // Comes after the checks on the parameters, so a call refused by them leaves an already open
    // blender as it was.
    Close();
    const AVCodecParameters* par = params->codecpar.get();
    m_codecId = par->codec_id;
    if (type == AVMEDIA_TYPE_SUBTITLE && IsBitmapCodec(par->codec_id)) {
        // The size the bitmaps were laid out for, from which Blend scales to the picture. At 0
        // that scaling is left out.
        if (par->width > 0 && par->height > 0) {
            m_canvasWidth = par->width;
            m_canvasHeight = par->height;
        }
        return 1;
    }
    m_library.reset(ass_library_init());
    if (!m_library)
        return 0;
    ass_set_message_cb(m_library.get(), LogBridge, nullptr);
    m_renderer.reset(ass_renderer_init(m_library.get()));
    m_track.reset(ass_new_track(m_library.get()));
    if (!m_renderer || !m_track) {
        Close();
        return 0;
    }
    // Without a size here, the first Blend with something due sets it.
    if (par->width > 0 && par->height > 0) {
        ass_set_frame_size(m_renderer.get(), par->width, par->height);
        m_assWidth = par->width;
        m_assHeight = par->height;
    }
    // ASS and SSA tracks bring their script header in the codec's extradata.
    const bool ownHeader = type == AVMEDIA_TYPE_SUBTITLE &&
                           (par->codec_id == AV_CODEC_ID_ASS || par->codec_id == AV_CODEC_ID_SSA) &&
                           par->extradata && par->extradata_size > 0;
    if (ownHeader)
        ass_process_codec_private(m_track.get(), reinterpret_cast<char*>(par->extradata), par->extradata_size);
    else
        ass_process_codec_private(m_track.get(), const_cast<char*>(kDefaultHeader),
                                  static_cast<int>(sizeof kDefaultHeader - 1));
    ASS_Track* track = m_track.get();
    // The built-in header names no play resolution, so this fallback supplies one. RenderText
    // needs both values to work out the font scale.
    if (track->PlayResX <= 0 || track->PlayResY <= 0) {
        track->PlayResX = 384;
        track->PlayResY = 288;
    }
    // Every Blend hands the due events over anew after a flush.
    ass_set_check_readorder(track, 0);
    // A match at index 0 is provisional: the search goes on, and a later style of the same name
    // takes its place. Without a match the index stays -1 and the style setters return 0.
    for (int i = 0; i < track->n_styles; ++i) {
        if (track->styles[i].Name && std::strcmp(track->styles[i].Name, "Default") == 0) {
            m_styleIndex = i;
            if (i != 0)
                break;
        }
    }
    // Has to be set before the calls below, since SetTextFontInfo returns 0 without it. Their
    // results are ignored, so opening succeeds even when no font is found. They also overwrite the
    // Default style of a script's own header.
    m_fonts = CZMBase::GetGlobalFontEnumerator();
    SetTextFont("");
    SetTextSize(18);
    SetTextShadowOffset(0.5);
    SetTextOutlineSize(1.0);
    SetTextColor(0xFFFFFFFFu);
    SetTextShadowColor(0x80000000u);
    SetTextOutlineColor(0xFF000000u);
    return 1;
}

// Looked up by index at each call, so no pointer into the track's style array is kept; null when
// there is no track or no matching style.
ASS_Style* CZMSubtitleBlender::Style() const
{
    if (!m_track || m_styleIndex < 0 || m_styleIndex >= m_track->n_styles)
        return nullptr;
    return &m_track->styles[m_styleIndex];
}

void* CZMSubtitleBlender::GetTextStyle()
{
    return Style();
}

uint32_t CZMSubtitleBlender::SetTextFontInfo(const char* name, uint32_t bold, uint32_t italic)
{
    if (!m_fonts || !name)
        return 0;
    // Family names are tried before single font names. If neither is known, the null path makes
    // SetTextFontFile return 0 and the current font stays.
    const char* file = m_fonts->GetBestFontFileByFamilyName(name, bold, italic);
    if (!file)
        file = m_fonts->GetBestFontFileByFontName(name, bold, italic);
    if (!file)
        return SetTextFontFile(nullptr);
    // SetTextBold and SetTextItalic pass the buffer of m_fontName itself; the pointer test avoids
    // assigning the string from its own contents.
    if (name != m_fontName.c_str())
        m_fontName = name;
    return SetTextFontFile(file);
}

uint32_t CZMSubtitleBlender::SetTextFont(const char* name)
{
    // A given name is looked up directly, and null ends in 0 there. The empty name asks for a
    // default: two fixed names, the chosen style's font, that of style 0, and finally the first
    // file the enumerator lists. The inner calls pass non-empty names, so they recurse no further.
    if (!m_track || !name || *name)
        return SetTextFontInfo(name, 0, 0);
    if (SetTextFont("ArialUnicodeMS") == 1 || SetTextFont("Arial") == 1)
        return 1;
    if (ASS_Style* s = Style()) {
        if (s->FontName && SetTextFontInfo(s->FontName, s->Bold ? 1 : 0, s->Italic ? 1 : 0) == 1)
            return 1;
    }
    if (m_track->n_styles > 0) {
        const ASS_Style& s = m_track->styles[0];
        if (s.FontName && SetTextFontInfo(s.FontName, s.Bold ? 1 : 0, s.Italic ? 1 : 0) == 1)
            return 1;
    }
    return m_fonts ? SetTextFontFile(m_fonts->GetFontFileName(0)) : 0;
}

uint32_t CZMSubtitleBlender::SetTextFontFile(const char* path)
{
    if (!m_renderer || !path)
        return 0;
    if (!m_fontFile.empty() && strcasecmp(m_fontFile.c_str(), path) == 0)
        return 1;
    // A file libass cannot draw with would leave every line blank: the font
    // in use stays.
    if (!ZMIsFontFile(path))
        return 0;
    // The images belong to the old renderer and go with it, so the pointer is cleared before the
    // swap.
    m_lastImages = nullptr;
    m_renderer.reset(ass_renderer_init(m_library.get()));
    if (!m_renderer) {
        m_fontFile.clear();
        return 0;
    }
    m_fontFile = path;
    // No font provider is used, so libass does not search the system's fonts; this file is its
    // default.
    ass_set_fonts(m_renderer.get(), m_fontFile.c_str(), nullptr, ASS_FONTPROVIDER_NONE, nullptr, 0);
    // A new renderer knows no frame size, and Blend passes one on just when the size changes, so
    // it must be given again here.
    if (m_assWidth > 0 && m_assHeight > 0)
        ass_set_frame_size(m_renderer.get(), m_assWidth, m_assHeight);
    return 1;
}

// Declares s and returns by itself, so it has to be the whole body of a setter. The argument may
// hold several statements, but a bare comma in it would split it in two.
#define ZM_STYLE(body)                                                                                      \
    ASS_Style* s = Style();                                                                                 \
    if (!s)                                                                                                 \
        return 0;                                                                                           \
    body;                                                                                                   \
    return 1

uint32_t CZMSubtitleBlender::SetTextSize(uint32_t size) { ZM_STYLE(s->FontSize = size); }
uint32_t CZMSubtitleBlender::SetTextUnderline(uint32_t on) { ZM_STYLE(s->Underline = static_cast<int>(on)); }
uint32_t CZMSubtitleBlender::SetTextStrikeout(uint32_t on) { ZM_STYLE(s->StrikeOut = static_cast<int>(on)); }
uint32_t CZMSubtitleBlender::SetTextColor(uint32_t argb)
{
    ZM_STYLE(s->PrimaryColour = s->SecondaryColour = LibassColour(argb));
}
uint32_t CZMSubtitleBlender::SetTextShadowColor(uint32_t argb) { ZM_STYLE(s->BackColour = LibassColour(argb)); }
uint32_t CZMSubtitleBlender::SetTextOutlineColor(uint32_t argb) { ZM_STYLE(s->OutlineColour = LibassColour(argb)); }
uint32_t CZMSubtitleBlender::SetTextShadowOffset(double offset)
{
    // The unscaled offset is kept in m_shadow so that SetScale can work out the style's value
    // anew: 0.5 at a vertical scale of 200 gives 1.0.
    ZM_STYLE(s->Shadow = m_scaleY * offset / 100.0; m_shadow = offset);
}
uint32_t CZMSubtitleBlender::SetTextOutlineSize(double size)
{
    ZM_STYLE(s->Outline = m_scaleY * size / 100.0; m_outline = size);
}

uint32_t CZMSubtitleBlender::SetTextBold(uint32_t on)
{
    ASS_Style* s = Style();
    if (!s)
        return 0;
    // A change of weight needs another font file, as the renderer was given a single one. If none
    // is found, the present file stays and the style flag is still set. s remains valid, because a
    // font change replaces the renderer and not the track.
    if ((s->Bold != 0) != (on != 0) && !m_fontName.empty())
        SetTextFontInfo(m_fontName.c_str(), on, s->Italic ? 1 : 0);
    s->Bold = static_cast<int>(on);
    return 1;
}

uint32_t CZMSubtitleBlender::SetTextItalic(uint32_t on)
{
    ASS_Style* s = Style();
    if (!s)
        return 0;
    // Works as for bold, with the current weight kept in the lookup.
    if ((s->Italic != 0) != (on != 0) && !m_fontName.empty())
        SetTextFontInfo(m_fontName.c_str(), s->Bold ? 1 : 0, on);
    s->Italic = static_cast<int>(on);
    return 1;
}

uint32_t CZMSubtitleBlender::SetAlpha(uint32_t alpha)
{
    m_alpha = std::min<uint32_t>(alpha, 255);
    return 1;
}

uint32_t CZMSubtitleBlender::SetScale(uint32_t x, uint32_t y)
{
    // 0 becomes 1 because RenderText divides by the vertical scale.
    const uint32_t sy = y ? y : 1;
    if (ASS_Style* s = Style()) {
        // Computed from the unscaled values, so repeated calls do not add up: an outline of 1.0 at
        // 150 is 1.5 however often it is set.
        s->Shadow = m_shadow * sy / 100.0;
        s->Outline = m_outline * sy / 100.0;
    }
    m_scaleX = x ? x : 1;
    m_scaleY = sy;
    return 1;
}

uint32_t CZMSubtitleBlender::SetDelay(int64_t us)
{
    // Added to start and end when they are compared with the frame time, so a positive delay shows
    // subtitles later. The records keep their own times, and a new delay therefore also moves
    // entries already queued.
    m_delay = us;
    return 1;
}

uint32_t CZMSubtitleBlender::EnableChangeFormat(uint32_t on)
{
    // Blend compares this with 1; other values mean that the picture is converted back.
    m_changeFormat = on;
    return 1;
}

uint32_t CZMSubtitleBlender::AddSubtitle(void* avsubtitle)
{
    if (!avsubtitle || m_queue.size() >= kQueueSize)
        return 0;
    AVSubtitle* in = static_cast<AVSubtitle*>(avsubtitle);
    // Format 0 marks bitmap subtitles, which may come without an end of their own. The new record
    // then ends the previous one if that is still open, if the new one is empty and so merely
    // clears the screen, or if the codec is DVB.
    if (in->format == 0 && !m_queue.empty()) {
        AVSubtitle& prev = m_queue.back();
        if (in->pts >= prev.pts && (prev.end_display_time == 0 || in->num_rects == 0 ||
                                    m_codecId == AV_CODEC_ID_DVB_SUBTITLE)) {
            // From microseconds to the record's milliseconds: 1000000 followed by 3500000 gives
            // 2500. A gap below 1 ms gives 0, which EntryEnd reads as lasting until the next entry
            // starts.
            const int64_t ms = (in->pts - prev.pts) / 1000;
            prev.end_display_time = static_cast<uint32_t>(std::min<int64_t>(ms, UINT32_MAX));
        }
    }
    // The record's rectangles move into the queue; the giver keeps an empty record.
    m_queue.push_back(*in);
    // The copy above was shallow, so the queue now owns the pointers and Expire or Reset frees
    // them.
    std::memset(in, 0, sizeof *in);
    return 1;
}

uint32_t CZMSubtitleBlender::Reset()
{
    // AVSubtitle has no destructor, so the rectangles must be freed before the queue is cleared.
    // Fonts, style and other settings survive a reset.
    for (AVSubtitle& s : m_queue)
        avsubtitle_free(&s);
    m_queue.clear();
    m_lastImages = nullptr;
    if (m_track)
        ass_flush_events(m_track.get());
    return 1;
}

int64_t CZMSubtitleBlender::EntryStart(size_t i) const
{
    const AVSubtitle& s = m_queue[i];
    // The delay is left out here and in EntryEnd; callers add it.
    return s.pts + static_cast<int64_t>(s.start_display_time) * 1000;
}

int64_t CZMSubtitleBlender::EntryEnd(size_t i) const
{
    const AVSubtitle& s = m_queue[i];
    if (s.end_display_time == 0) {
        // Shown until the next one begins.
        return i + 1 < m_queue.size() ? EntryStart(i + 1) : kForever;
    }
    if (s.end_display_time == s.start_display_time)
        return EntryStart(i) + kEqualTimesShow;
    return s.pts + static_cast<int64_t>(s.end_display_time) * 1000;
}

void CZMSubtitleBlender::Expire(int64_t t)
{
    // Relies on the queue being in time order, as it stops at the first entry whose pts is still
    // ahead. Going front to back also measures an open-ended entry against its successor while
    // that is still queued.
    for (size_t i = 0; i < m_queue.size();) {
        const int64_t base = m_queue[i].pts + m_delay;
        if (t < base)
            break;
        if (t >= EntryEnd(i) + m_delay) {
            avsubtitle_free(&m_queue[i]);
            m_queue.erase(m_queue.begin() + static_cast<ptrdiff_t>(i));
            // The next entry has moved into slot i, so the index must not advance.
            continue;
        }
        ++i;
    }
}

std::string CZMSubtitleBlender::TextToAssEvent(const char* text)
{
    // The fields of a libass chunk before the text: read order, layer, style, name, three margins
    // and effect. Read order is 0 for all these events, which works because Open turned off
    // libass's check for repeated ones.
    std::string out = "0,0,Default,,0,0,0,,";
    if (!text)
        return out;
    for (const char* p = text; *p; ++p) {
        switch (*p) {
        case '\n': out += "\\N"; break;
        // Dropped, so that a CR LF pair gives a single line break.
        case '\r': break;
        // Braces would open an override block in libass and hide the text between them.
        case '{': out += "\\{"; break;
        case '}': out += "\\}"; break;
        case '\\':
            // A space after the backslash keeps libass from reading a break or hard space: a typed
            // backslash and n come out as backslash, space, n. At the end of the text p[1] is the
            // terminator, so the look ahead stays inside the string.
            if (p[1] == 'N' || p[1] == 'h' || p[1] == 'n')
                out += "\\ ";
            else
                out += '\\';
            break;
        default: out += *p; break;
        }
    }
    return out;
}

AVFrame* CZMSubtitleBlender::MakePicture(AVFrame* frame)
{
    // Drawing happens on a copy in the frame's own format where that is possible. Null from either
    // route makes Blend return the caller's frame.
    if (ZMIsDrawable(frame->format)) {
        if (!ZMEnsurePicture(m_picture, frame->format, frame->width, frame->height))
            return nullptr;
        ZMCopyFrameProps(m_picture.get(), frame);
        ZMCopyPicture(m_picture.get(), frame, frame->width, frame->height);
        return m_picture.get();
    }
    if (!m_toPicture)
        m_toPicture = CZMBase::NewVideoFilter();
    if (!m_toPicture)
        return nullptr;
    m_toPicture->SetFormat(AV_PIX_FMT_YUV420P);
    return static_cast<AVFrame*>(m_toPicture->ProcessFrame(frame));
}

void CZMSubtitleBlender::DrawBitmap(AVFrame* pic, const AVSubtitleRect* rect, int64_t fx, int64_t fy)
{
    if (!rect->data[0] || !rect->data[1] || rect->w <= 0 || rect->h <= 0 || rect->nb_colors <= 0)
        return;
    int64_t w = rect->w, h = rect->h, x = rect->x, y = rect->y;
    if (!(m_scaleX == 100 && m_scaleY == 100 && fx == 65536 && fy == 65536)) {
        // fx and fy are 16.16 factors from canvas to picture. A width of 200 at 150 percent with
        // fx = 131072 (twice the size) gives 300 * 131072, which is 600 after the shift.
        const int64_t pw = static_cast<int64_t>(m_scaleX) * rect->w / 100 * fx;
        const int64_t ph = static_cast<int64_t>(m_scaleY) * rect->h / 100 * fy;
        // Anything below 65536 is less than one whole pixel, so there is nothing to draw.
        if (pw <= 0xFFFF || ph <= 0xFFFF)
            return;
        w = pw >> 16;
        h = ph >> 16;
        // Grows the bitmap about its centre by moving the corner back half the added width. With x
        // = 100, w = 200, 150 percent and a doubling fx, the corner is (100 - 50) * 2 = 100; the
        // centre, 200 on the canvas, lands at 100 + 300 = 400.
        x = ((rect->x - static_cast<int64_t>(rect->w) * (static_cast<int64_t>(m_scaleX) - 100) / 200) * fx) >> 16;
        y = ((rect->y - static_cast<int64_t>(rect->h) * (static_cast<int64_t>(m_scaleY) - 100) / 200) * fy) >> 16;
    }
    // Moved inside the picture where it fits; what does not fit is cut off.
    x = std::max<int64_t>(std::min<int64_t>(x, pic->width - w), 0);
    // A bitmap 100 high at y = 1040 in a picture 1080 high moves up to 980; one taller than the
    // picture starts at 0.
    y = std::max<int64_t>(std::min<int64_t>(y, pic->height - h), 0);
    w = std::min<int64_t>(w, 1 << 16);
    h = std::min<int64_t>(h, 1 << 16);
    PaletteSource src(rect, static_cast<int>(w), static_cast<int>(h), m_alpha);
    ZMBlendRect(pic, static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h), src);
}

void CZMSubtitleBlender::RenderText(const AVFrame* frame, int64_t t)
{
    ASS_Renderer* renderer = m_renderer.get();
    ASS_Track* track = m_track.get();
    const double yScale = m_scaleY / 100.0;
    double fontScale;
    const AVRational sar = frame->sample_aspect_ratio;
    if (sar.num > 0 && sar.den > 0) {
        // Text is narrowed to make up for wide pixels: with 4:3 pixels and both scales at 100 the
        // value is 0.75.
        ass_set_pixel_aspect(renderer, (static_cast<double>(sar.den) * m_scaleX) / (static_cast<double>(m_scaleY) * sar.num));
        fontScale = yScale * sar.num / sar.den;
    } else {
        ass_set_pixel_aspect(renderer, static_cast<double>(m_scaleX) / m_scaleY);
        fontScale = yScale;
    }
    if (track->PlayResX > 0 && track->PlayResY > 0)
        fontScale *= (static_cast<double>(track->PlayResY) * frame->width) / (static_cast<double>(track->PlayResX) * frame->height);
    // libass sizes fonts by the picture's height; the factor above makes the size follow the
    // displayed width. With a play resolution of 384 x 288, a 1920 x 1080 frame gives 1.333, and a
    // 1440 x 1080 frame with 4:3 pixels gives 1.0 * 4 / 3, the same.
    ass_set_font_scale(renderer, fontScale);
    int changed = 0;
    // The events carry no delay, so it is taken off the time instead. The images stay the
    // renderer's property and last until its next rendering.
    m_lastImages = ass_render_frame(renderer, track, (t - m_delay) / 1000, &changed);
}

void CZMSubtitleBlender::DrawTextImages(AVFrame* pic)
{
    // The list is in drawing order, so later images must go over earlier ones.
    for (const ASS_Image* img = m_lastImages; img; img = img->next) {
        if (img->w <= 0 || img->h <= 0 || img->dst_x >= pic->width || img->dst_y >= pic->height)
            continue;
        const uint32_t tt = img->color & 0xFF;
        // Turns transparency into opacity and applies the overall alpha: tt = 0x7F with m_alpha =
        // 255 gives 128.
        const int k = static_cast<int>(((255 - tt) * m_alpha * 257 + 255) >> 16);
        ZMBlendMask(pic, img->dst_x, img->dst_y, img->w, img->h, img->bitmap, img->stride, k,
                    (img->color >> 24) & 0xFF, (img->color >> 16) & 0xFF, (img->color >> 8) & 0xFF);
    }
}

void* CZMSubtitleBlender::Blend(void* frame)
{
    if (!frame)
        return nullptr;
    m_lastImages = nullptr;
    AVFrame* in = static_cast<AVFrame*>(frame);
    const uint64_t ft = CZMBase::GetFrameTime(frame);
    // A frame without a time counts as 0, and the cap keeps the sums with times and delay in
    // range.
    const int64_t t = ft == ZM_NOTIME ? 0 : static_cast<int64_t>(std::min<uint64_t>(ft, kForever));
    Expire(t);
    // Only what is due is drawn; a frame without any keeps its own pixels.
    bool bitmaps = false, texts = false;
    for (size_t i = 0; i < m_queue.size(); ++i) {
        if (EntryStart(i) + m_delay > t)
            continue;
        const AVSubtitle& sub = m_queue[i];
        for (unsigned k = 0; k < sub.num_rects; ++k) {
            if (!sub.rects[k])
                continue;
            bitmaps = bitmaps || sub.rects[k]->type == SUBTITLE_BITMAP;
            texts = texts || sub.rects[k]->type != SUBTITLE_BITMAP;
        }
    }
    // Returns before any copy is made, which keeps frames without subtitles cheap. Text without a
    // track cannot be drawn and counts as nothing due.
    if (!bitmaps && !(texts && m_track))
        return frame;
    if (m_renderer && (in->width != m_assWidth || in->height != m_assHeight)) {
        ass_set_frame_size(m_renderer.get(), in->width, in->height);
        m_assWidth = in->width;
        m_assHeight = in->height;
    }
    if (m_track && texts) {
        // Events are rebuilt for each frame with something due, because an end can change after
        // the first showing, for instance when a successor arrives for an open-ended entry.
        ass_flush_events(m_track.get());
        for (size_t i = 0; i < m_queue.size(); ++i) {
            AVSubtitle& sub = m_queue[i];
            const int64_t start = EntryStart(i);
            if (start + m_delay > t)
                continue;
            const long long startMs = start / 1000;
            // At least 1 ms, so that an event whose start and end fall in the same millisecond
            // still has a duration.
            const long long durationMs = Clamp64(EntryEnd(i) / 1000 - startMs, 1, kForever / 1000);
            for (unsigned k = 0; k < sub.num_rects; ++k) {
                AVSubtitleRect* rect = sub.rects[k];
                if (!rect)
                    continue;
                if (rect->type == SUBTITLE_TEXT) {
                    // Turned into an event once; later frames hand it over as it is.
                    char* ass = av_strdup(TextToAssEvent(rect->text).c_str());
                    // The old text is freed further down, so a failed allocation leaves the
                    // rectangle as it was for the next frame to try again. The string comes from
                    // av_strdup because avsubtitle_free releases it later.
                    if (!ass)
                        continue;
                    av_freep(&rect->text);
                    av_freep(&rect->ass);
                    rect->ass = ass;
                    rect->type = SUBTITLE_ASS;
                }
                if (rect->type == SUBTITLE_ASS && rect->ass)
                    ass_process_chunk(m_track.get(), rect->ass, static_cast<int>(std::strlen(rect->ass)), startMs,
                                      durationMs);
            }
        }
        if (m_renderer)
            RenderText(in, t);
    }
    // Text can be due and still yield no image, for example an empty line; the caller's frame then
    // needs no copy.
    if (!bitmaps && !m_lastImages)
        return frame;
    AVFrame* pic = MakePicture(in);
    if (!pic)
        return frame;
    if (bitmaps) {
        int64_t fx = 65536, fy = 65536;
        if (m_canvasWidth > 0 && m_canvasHeight > 0) {
            // With a canvas 720 wide and a picture 1440 wide, fx is 131072, twice the neutral
            // 65536.
            fx = static_cast<int64_t>(pic->width) * 65536 / m_canvasWidth;
            fy = static_cast<int64_t>(pic->height) * 65536 / m_canvasHeight;
        }
        for (size_t i = 0; i < m_queue.size(); ++i) {
            if (EntryStart(i) + m_delay > t)
                continue;
            const AVSubtitle& sub = m_queue[i];
            for (unsigned k = 0; k < sub.num_rects; ++k)
                if (sub.rects[k] && sub.rects[k]->type == SUBTITLE_BITMAP)
                    DrawBitmap(pic, sub.rects[k], fx, fy);
        }
    }
    DrawTextImages(pic);
    // The picture differs in format when MakePicture had to convert the frame. If the way back
    // fails, the drawn picture is returned in its own format, so the subtitles are not lost.
    if (m_changeFormat != 1 && pic->format != in->format) {
        if (!m_back)
            m_back = CZMBase::NewVideoFilter();
        if (!m_back)
            return pic;
        m_back->SetFormat(static_cast<uint32_t>(in->format));
        void* back = m_back->ProcessFrame(pic);
        return back ? back : pic;
    }
    return pic;
}
