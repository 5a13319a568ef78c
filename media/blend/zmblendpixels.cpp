/*
 * Mixes coloured rectangles, masks, dimming and dashed outlines straight into the samples of a
 * libav picture. The entry points look up the layout of the pixel format and clip the rectangle
 * once; the blends then loop over the clipped area alone, so their inner loops need no bounds
 * tests. RGB is mixed pixel by pixel, while YUV takes two passes, luma first and then one chroma
 * pair per block. The functions keep no state between calls, and a format without a known layout
 * leaves the picture untouched.
 */
#include "blend/zmblendpixels.h"

#include <algorithm>

namespace {

// Half-open bounds, so x1 - x0 is the width. A rectangle wholly outside the picture comes out with
// x0 >= x1 or y0 >= y1, which the blends test with empty() before they loop.
struct Clip {
    int x0, y0, x1, y1; // picture coordinates, x1/y1 exclusive
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

Clip ClipRect(const AVFrame* pic, int x, int y, int w, int h)
{
    Clip c;
    // The far edge is added in 64 bits because x + w may overflow an int. With x = -10 and w = 30
    // it is 20, which leaves columns 0 to 19 of a wide picture; a negative w counts as 0.
    const int64_t xe = static_cast<int64_t>(x) + std::max(w, 0);
    const int64_t ye = static_cast<int64_t>(y) + std::max(h, 0);
    c.x0 = std::max(x, 0);
    c.y0 = std::max(y, 0);
    c.x1 = static_cast<int>(std::min<int64_t>(xe, pic->width));
    c.y1 = static_cast<int>(std::min<int64_t>(ye, pic->height));
    return c;
}

inline int Mix(int c, int target, int a)
{
    // Relies on the right shift of a negative product rounding down. At a = 255, mixing 255
    // towards 0 gives 255 + (-65025 >> 8) = 0, while 0 towards 255 gives 254. With all inputs in
    // 0..255 the result stays between c and target, so callers cast it to a byte without clamping.
    return c + ((a * (target - c)) >> 8);
}

// Builds the word from single bytes instead of loading a uint16_t, so neither the host's byte
// order nor the pointer's alignment matters.
inline uint16_t ReadWord(const uint8_t* p, bool be)
{
    return be ? static_cast<uint16_t>((p[0] << 8) | p[1]) : static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline void WriteWord(uint8_t* p, uint16_t w, bool be)
{
    if (be) {
        p[0] = static_cast<uint8_t>(w >> 8);
        p[1] = static_cast<uint8_t>(w);
    } else {
        p[0] = static_cast<uint8_t>(w);
        p[1] = static_cast<uint8_t>(w >> 8);
    }
}

// 5-6-5 / 5-5-5 words to and from 8-bit R, G, B.
void Unpack16(const ZMSurfaceInfo& s, uint16_t w, int* r, int* g, int* b)
{
    // The fields are shifted up to 8 bits with their low bits left zero, so a full 5-bit field
    // reads 31 << 3 = 248. Pack16 shifts down by the same amounts, so a pixel unpacked and packed
    // without change keeps its colour.
    int hi, mid, lo;
    if (s.is555) {
        hi = ((w >> 10) & 31) << 3;
        mid = ((w >> 5) & 31) << 3;
    } else {
        hi = ((w >> 11) & 31) << 3;
        mid = ((w >> 5) & 63) << 2;
    }
    lo = (w & 31) << 3;
    *g = mid;
    *r = s.bgrOrder ? lo : hi;
    *b = s.bgrOrder ? hi : lo;
}

uint16_t Pack16(const ZMSurfaceInfo& s, int r, int g, int b)
{
    // Low bits are cut off, not rounded: 198 becomes 24 in a 5-bit field. The components must
    // already lie in 0..255, or they would spill into the neighbouring field.
    const int hi = s.bgrOrder ? b : r;
    const int lo = s.bgrOrder ? r : b;
    if (s.is555)
        return static_cast<uint16_t>(((hi >> 3) << 10) | ((g >> 3) << 5) | (lo >> 3));
    return static_cast<uint16_t>(((hi >> 3) << 11) | ((g >> 2) << 5) | (lo >> 3));
}

// Pointers to the luma sample of pixel (x, y) and the chroma samples of its block.
struct YuvAccess {
    // Held by reference, so the surface description must outlive this object; the users below keep
    // both as locals of one function.
    const ZMSurfaceInfo& s;
    AVFrame* pic;
    uint8_t* Luma(int x, int y) const
    {
        switch (s.kind) {
        case ZMSurfaceKind::Packed422:
            // Two pixels share four bytes: x >> 1 picks the group and the odd bit picks the second
            // luma. For x = 5 in YUYV422 that is 2 * 4 + 2 = byte 10.
            return pic->data[0] + static_cast<ptrdiff_t>(y) * pic->linesize[0] + (x >> 1) * 4 + ((x & 1) ? s.y1 : s.y0);
        default:
            return pic->data[0] + static_cast<ptrdiff_t>(y) * pic->linesize[0] + x;
        }
    }
    // Chroma block (cx, cy): U and V sample pointers.
    void Chroma(int cx, int cy, uint8_t** u, uint8_t** v) const
    {
        switch (s.kind) {
        case ZMSurfaceKind::Packed422: {
            uint8_t* p = pic->data[0] + static_cast<ptrdiff_t>(cy) * pic->linesize[0] + cx * 4;
            *u = p + s.u;
            *v = p + s.v;
            break;
        }
        case ZMSurfaceKind::SemiPlanar: {
            // Both chroma samples sit side by side in plane 1; vFirst swaps which byte of the pair
            // is U.
            uint8_t* p = pic->data[1] + static_cast<ptrdiff_t>(cy) * pic->linesize[1] + cx * 2;
            *u = p + (s.vFirst ? 1 : 0);
            *v = p + (s.vFirst ? 0 : 1);
            break;
        }
        default:
            *u = pic->data[1] + static_cast<ptrdiff_t>(cy) * pic->linesize[1] + cx;
            *v = pic->data[2] + static_cast<ptrdiff_t>(cy) * pic->linesize[2] + cx;
            break;
        }
    }
};

} // namespace

ZMSurfaceInfo ZMSurfaceOf(int format)
{
    ZMSurfaceInfo s;
    auto rgb = [&](int bytes, int r, int g, int b) {
        s.kind = ZMSurfaceKind::Rgb;
        s.bytes = bytes;
        s.r = r;
        s.g = g;
        s.b = b;
        s.bgrOrder = b < r;
    };
    auto rgb16 = [&](bool is555, bool bgr, bool be) {
        s.kind = ZMSurfaceKind::Rgb16;
        s.is555 = is555;
        s.bgrOrder = bgr;
        s.bigEndian = be;
    };
    // cw and ch are shift counts: 4:2:0 passes 1 and 1 for blocks of 2 x 2 pixels, 4:4:4 passes 0
    // and 0 for one chroma pair per pixel. The alpha plane of the YUVA formats is not recorded, so
    // drawing leaves it as it is.
    auto planar = [&](int cw, int ch, bool full) {
        s.kind = ZMSurfaceKind::Planar;
        s.cw = cw;
        s.ch = ch;
        s.fullRange = full;
    };
    switch (format) {
    case AV_PIX_FMT_RGB565LE: rgb16(false, false, false); break;
    case AV_PIX_FMT_RGB565BE: rgb16(false, false, true); break;
    case AV_PIX_FMT_BGR565LE: rgb16(false, true, false); break;
    case AV_PIX_FMT_BGR565BE: rgb16(false, true, true); break;
    case AV_PIX_FMT_RGB555LE: rgb16(true, false, false); break;
    case AV_PIX_FMT_RGB555BE: rgb16(true, false, true); break;
    case AV_PIX_FMT_BGR555LE: rgb16(true, true, false); break;
    case AV_PIX_FMT_BGR555BE: rgb16(true, true, true); break;
    case AV_PIX_FMT_RGB24: rgb(3, 0, 1, 2); break;
    case AV_PIX_FMT_BGR24: rgb(3, 2, 1, 0); break;
    // A format with alpha has the same offsets as its padded twin below. The fourth byte is not
    // described, and the blend leaves it alone.
    case AV_PIX_FMT_ARGB: rgb(4, 1, 2, 3); break;
    case AV_PIX_FMT_0RGB: rgb(4, 1, 2, 3); break;
    case AV_PIX_FMT_RGBA: rgb(4, 0, 1, 2); break;
    case AV_PIX_FMT_RGB0: rgb(4, 0, 1, 2); break;
    case AV_PIX_FMT_ABGR: rgb(4, 3, 2, 1); break;
    case AV_PIX_FMT_0BGR: rgb(4, 3, 2, 1); break;
    case AV_PIX_FMT_BGRA: rgb(4, 2, 1, 0); break;
    case AV_PIX_FMT_BGR0: rgb(4, 2, 1, 0); break;
    case AV_PIX_FMT_YUV420P: case AV_PIX_FMT_YUVA420P: planar(1, 1, false); break;
    case AV_PIX_FMT_YUVJ420P: planar(1, 1, true); break;
    case AV_PIX_FMT_YUV422P: case AV_PIX_FMT_YUVA422P: planar(1, 0, false); break;
    case AV_PIX_FMT_YUVJ422P: planar(1, 0, true); break;
    case AV_PIX_FMT_YUV444P: case AV_PIX_FMT_YUVA444P: planar(0, 0, false); break;
    case AV_PIX_FMT_YUVJ444P: planar(0, 0, true); break;
    case AV_PIX_FMT_YUYV422:
        s.kind = ZMSurfaceKind::Packed422;
        // ch stays 0, since every row of a packed picture carries its own chroma.
        s.cw = 1;
        s.y0 = 0; s.u = 1; s.y1 = 2; s.v = 3;
        break;
    case AV_PIX_FMT_UYVY422:
        s.kind = ZMSurfaceKind::Packed422;
        s.cw = 1;
        s.u = 0; s.y0 = 1; s.v = 2; s.y1 = 3;
        break;
    case AV_PIX_FMT_NV12:
    case AV_PIX_FMT_NV21:
        s.kind = ZMSurfaceKind::SemiPlanar;
        s.cw = s.ch = 1;
        s.vFirst = format == AV_PIX_FMT_NV21;
        break;
    default: break;
    }
    return s;
}

// 8-bit fixed-point sums, with 128 added to round before the shift. White in limited range gives
// (220 * 255 + 128) >> 8 = 219, plus 16 = 235. The factors of each chroma sum add up to 0, so a
// grey yields 128 for both. The clamp matters in full range, where pure blue gives cb = 128 + 128
// = 256, cut to 255.
void ZMRgbToYuv(int r, int g, int b, bool full, int* y, int* cb, int* cr)
{
    if (full) {
        *y = (77 * r + 150 * g + 29 * b + 128) >> 8;
        *cb = ((-43 * r - 85 * g + 128 * b + 128) >> 8) + 128;
        *cr = ((128 * r - 107 * g - 21 * b + 128) >> 8) + 128;
    } else {
        *y = ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16;
        *cb = ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128;
        *cr = ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128;
    }
    *y = std::clamp(*y, 0, 255);
    *cb = std::clamp(*cb, 0, 255);
    *cr = std::clamp(*cr, 0, 255);
}

namespace {

// Src supplies Pixel and kConstant, the latter a promise that one colour holds for the whole
// rectangle. As a template, the loop calls a mask directly and pays for a virtual call just with
// VirtualSource.
template <class Src>
void BlendImpl(AVFrame* pic, int x, int y, int w, int h, const Src& src)
{
    if (!pic || !pic->data[0] || w <= 0 || h <= 0)
        return;
    const ZMSurfaceInfo s = ZMSurfaceOf(pic->format);
    if (s.kind == ZMSurfaceKind::None)
        return;
    const Clip c = ClipRect(pic, x, y, w, h);
    if (c.empty())
        return;
    int r, g, b;
    switch (s.kind) {
    case ZMSurfaceKind::Rgb:
        for (int py = c.y0; py < c.y1; ++py) {
            uint8_t* row = pic->data[0] + static_cast<ptrdiff_t>(py) * pic->linesize[0];
            for (int px = c.x0; px < c.x1; ++px) {
                // Coordinates are relative to the unclipped corner: a rectangle that starts at x =
                // -3 is sampled from its column 3 at picture column 0.
                const int a = src.Pixel(px - x, py - y, &r, &g, &b);
                // The colour is not used when the opacity is 0, so a source may leave r, g and b
                // unset there.
                if (a <= 0)
                    continue;
                uint8_t* p = row + px * s.bytes;
                p[s.r] = static_cast<uint8_t>(Mix(p[s.r], r, a));
                p[s.g] = static_cast<uint8_t>(Mix(p[s.g], g, a));
                p[s.b] = static_cast<uint8_t>(Mix(p[s.b], b, a));
            }
        }
        return;
    case ZMSurfaceKind::Rgb16:
        for (int py = c.y0; py < c.y1; ++py) {
            uint8_t* row = pic->data[0] + static_cast<ptrdiff_t>(py) * pic->linesize[0];
            for (int px = c.x0; px < c.x1; ++px) {
                const int a = src.Pixel(px - x, py - y, &r, &g, &b);
                if (a <= 0)
                    continue;
                uint8_t* p = row + px * 2;
                int pr, pg, pb;
                Unpack16(s, ReadWord(p, s.bigEndian), &pr, &pg, &pb);
                WriteWord(p, Pack16(s, Mix(pr, r, a), Mix(pg, g, a), Mix(pb, b, a)), s.bigEndian);
            }
        }
        return;
    default:
        break;
    }
    // YUV: luma per pixel, chroma once per block.
    const YuvAccess acc{s, pic};
    int Y, U, V;
    int cY = 0, cU = 0, cV = 0;
    if (Src::kConstant) {
        // A constant source must fill in its colour whatever its opacity at (0, 0); MaskSource
        // does so before it looks at the coverage. One conversion here replaces one per pixel.
        src.Pixel(0, 0, &r, &g, &b);
        ZMRgbToYuv(r, g, b, s.fullRange, &cY, &cU, &cV);
    }
    for (int py = c.y0; py < c.y1; ++py) {
        for (int px = c.x0; px < c.x1; ++px) {
            const int a = src.Pixel(px - x, py - y, &r, &g, &b);
            if (a <= 0)
                continue;
            if (Src::kConstant)
                Y = cY;
            else
                ZMRgbToYuv(r, g, b, s.fullRange, &Y, &U, &V);
            uint8_t* l = acc.Luma(px, py);
            *l = static_cast<uint8_t>(Mix(*l, Y, a));
        }
    }
    const int bw = 1 << s.cw, bh = 1 << s.ch;
    // Block indices run from that of the first covered pixel to that of the last. With x0 = 3, x1
    // = 6 and cw = 1 these are blocks 1 and 2, and xs and xe limit block 1 to column 3 alone.
    for (int cy = c.y0 >> s.ch; cy <= (c.y1 - 1) >> s.ch; ++cy) {
        const int ys = std::max(cy * bh, c.y0), ye = std::min((cy + 1) * bh, c.y1);
        for (int cx = c.x0 >> s.cw; cx <= (c.x1 - 1) >> s.cw; ++cx) {
            const int xs = std::max(cx * bw, c.x0), xe = std::min((cx + 1) * bw, c.x1);
            int sum = 0, su = 0, sv = 0;
            for (int py = ys; py < ye; ++py) {
                for (int px = xs; px < xe; ++px) {
                    const int a = src.Pixel(px - x, py - y, &r, &g, &b);
                    if (a <= 0)
                        continue;
                    sum += a;
                    if (Src::kConstant)
                        continue;
                    ZMRgbToYuv(r, g, b, s.fullRange, &Y, &U, &V);
                    su += a * U;
                    sv += a * V;
                }
            }
            if (sum <= 0)
                continue;
            // Divides by the full block, not by the pixels covered, so a block partly covered or
            // cut by the clip is tinted in proportion. One pixel of opacity 200 in a 2 x 2 block
            // gives a weight of 50.
            const int weight = sum / (bw * bh);
            // The weighted mean, rounded by adding half the divisor. Opacities 100 and 50 with U
            // values 200 and 80 give (24000 + 75) / 150 = 160.
            const int tu = Src::kConstant ? cU : (su + sum / 2) / sum;
            const int tv = Src::kConstant ? cV : (sv + sum / 2) / sum;
            uint8_t *pu, *pv;
            acc.Chroma(cx, cy, &pu, &pv);
            *pu = static_cast<uint8_t>(Mix(*pu, tu, weight));
            *pv = static_cast<uint8_t>(Mix(*pv, tv, weight));
        }
    }
}


// A source behind the virtual interface.
struct VirtualSource {
    static constexpr bool kConstant = false;
    // A borrowed reference: the source has to live until the blend returns.
    const ZMBlendSource& src;
    int Pixel(int i, int j, int* r, int* g, int* b) const { return src.Pixel(i, j, r, g, b); }
};

// A coverage mask in one colour.
struct MaskSource {
    static constexpr bool kConstant = true;
    const uint8_t* mask;
    int stride;
    uint32_t k;
    int r, g, b;
    int Pixel(int i, int j, int* pr, int* pg, int* pb) const
    {
        *pr = r;
        *pg = g;
        *pb = b;
        const uint32_t cov = mask[static_cast<ptrdiff_t>(j) * stride + i];
        // Close to cov * k / 255 without a division: 255 and 255 give 255, 128 and 128 give 64.
        // The largest sum, 16711680, fits in 32 bits.
        return cov ? static_cast<int>((cov * k * 257 + 255) >> 16) : 0;
    }
};

} // namespace

void ZMBlendRect(AVFrame* pic, int x, int y, int w, int h, const ZMBlendSource& src)
{
    BlendImpl(pic, x, y, w, h, VirtualSource{src});
}

// Planar YUV with one colour: straight row loops (the common case of text
// on decoded video), the same arithmetic as the general path.
static void BlendMaskPlanar(AVFrame* pic, const ZMSurfaceInfo& s, const Clip& c, int x, int y, const uint8_t* mask,
                            int stride, uint32_t k, int Y, int U, int V)
{
    // Must stay equal to MaskSource::Pixel, or the same text would have another strength on planar
    // pictures than on NV12 or packed ones.
    auto alpha = [k](uint32_t cov) { return static_cast<int>((cov * k * 257 + 255) >> 16); };
    for (int py = c.y0; py < c.y1; ++py) {
        uint8_t* l = pic->data[0] + static_cast<ptrdiff_t>(py) * pic->linesize[0];
        // Points at the mask row for py; px - x below is not negative, because the clip does not
        // start left of x.
        const uint8_t* m = mask + static_cast<ptrdiff_t>(py - y) * stride;
        for (int px = c.x0; px < c.x1; ++px) {
            if (const uint8_t cov = m[px - x])
                l[px] = static_cast<uint8_t>(Mix(l[px], Y, alpha(cov)));
        }
    }
    const int bw = 1 << s.cw, bh = 1 << s.ch, area = bw * bh;
    for (int cy = c.y0 >> s.ch; cy <= (c.y1 - 1) >> s.ch; ++cy) {
        const int ys = std::max(cy * bh, c.y0), ye = std::min((cy + 1) * bh, c.y1);
        uint8_t* pu = pic->data[1] + static_cast<ptrdiff_t>(cy) * pic->linesize[1];
        uint8_t* pv = pic->data[2] + static_cast<ptrdiff_t>(cy) * pic->linesize[2];
        for (int cx = c.x0 >> s.cw; cx <= (c.x1 - 1) >> s.cw; ++cx) {
            const int xs = std::max(cx * bw, c.x0), xe = std::min((cx + 1) * bw, c.x1);
            // With a single colour the weighted mean is that colour, so summing the opacities is
            // enough.
            int sum = 0;
            for (int py = ys; py < ye; ++py) {
                const uint8_t* m = mask + static_cast<ptrdiff_t>(py - y) * stride;
                for (int px = xs; px < xe; ++px)
                    if (const uint8_t cov = m[px - x])
                        sum += alpha(cov);
            }
            if (sum <= 0)
                continue;
            const int weight = sum / area;
            pu[cx] = static_cast<uint8_t>(Mix(pu[cx], U, weight));
            pv[cx] = static_cast<uint8_t>(Mix(pv[cx], V, weight));
        }
    }
}

void ZMBlendMask(AVFrame* pic, int x, int y, int w, int h, const uint8_t* mask, int stride, int opacity, int r, int g,
                 int b)
{
    if (!pic || !pic->data[0] || !mask || opacity <= 0 || w <= 0 || h <= 0)
        return;
    // Capped so that the opacities stay within 0..255, which Mix needs for its result to fit a
    // byte.
    const uint32_t k = static_cast<uint32_t>(std::min(opacity, 255));
    const ZMSurfaceInfo s = ZMSurfaceOf(pic->format);
    // The remaining formats go on to BlendImpl, which returns at once for kind None.
    if (s.kind == ZMSurfaceKind::Planar) {
        const Clip c = ClipRect(pic, x, y, w, h);
        if (c.empty())
            return;
        int Y, U, V;
        ZMRgbToYuv(r, g, b, s.fullRange, &Y, &U, &V);
        BlendMaskPlanar(pic, s, c, x, y, mask, stride, k, Y, U, V);
        return;
    }
    BlendImpl(pic, x, y, w, h, MaskSource{mask, stride, k, r, g, b});
}

void ZMDarkenOutside(AVFrame* pic, int x, int y, int w, int h)
{
    if (!pic || !pic->data[0])
        return;
    const ZMSurfaceInfo s = ZMSurfaceOf(pic->format);
    if (s.kind == ZMSurfaceKind::None)
        return;
    const Clip c = ClipRect(pic, x, y, w, h);
    const int floorY = s.fullRange ? 0 : 16;
    const YuvAccess acc{s, pic};
    for (int py = 0; py < pic->height; ++py) {
        uint8_t* row = pic->data[0] + static_cast<ptrdiff_t>(py) * pic->linesize[0];
        for (int px = 0; px < pic->width; ++px) {
            // An empty clip excludes nothing, so the whole picture is darkened.
            if (!c.empty() && px >= c.x0 && px < c.x1 && py >= c.y0 && py < c.y1)
                continue;
            switch (s.kind) {
            case ZMSurfaceKind::Rgb: {
                uint8_t* p = row + px * s.bytes;
                // The subtraction is done in int, so a component of 30 becomes -20 and then 0
                // instead of wrapping round.
                for (int k : {s.r, s.g, s.b})
                    p[k] = static_cast<uint8_t>(std::max(p[k] - 50, 0));
                break;
            }
            case ZMSurfaceKind::Rgb16: {
                uint8_t* p = row + px * 2;
                int r, g, b;
                Unpack16(s, ReadWord(p, s.bigEndian), &r, &g, &b);
                // The 50 is taken off on the 8-bit scale: a 5-bit field of 31 reads 248, drops to
                // 198 and is stored as 24.
                WriteWord(p, Pack16(s, std::max(r - 50, 0), std::max(g - 50, 0), std::max(b - 50, 0)), s.bigEndian);
                break;
            }
            default: {
                // Just luma is lowered; the chroma samples keep their values. In limited range a
                // luma of 40 ends at 16, not at -10.
                uint8_t* l = acc.Luma(px, py);
                *l = static_cast<uint8_t>(std::max(*l - 50, floorY));
                break;
            }
            }
        }
    }
}

bool ZMDrawDashedBorder(AVFrame* pic, int x, int y, int w, int h, int hx, int vx, int dh, int dv)
{
    // A start inside the picture and a positive size guarantee a clip at least one pixel wide and
    // high. The clamps below depend on that, since std::clamp needs a lower bound that is not
    // above the upper one.
    if (!pic || !pic->data[0] || w <= 0 || h <= 0 || x < 0 || y < 0 || x >= pic->width || y >= pic->height)
        return false;
    const ZMSurfaceInfo s = ZMSurfaceOf(pic->format);
    if (s.kind == ZMSurfaceKind::None)
        return false;
    const Clip c = ClipRect(pic, x, y, w, h);
    const int cw = c.x1 - c.x0, chh = c.y1 - c.y0;
    hx = std::clamp(hx, 1, chh);
    vx = std::clamp(vx, 1, cw);
    // The dash lengths are divisors below, so 0 and negative values become 1.
    dh = std::max(dh, 1);
    dv = std::max(dv, 1);
    const YuvAccess acc{s, pic};
    auto put = [&](int px, int py, bool white) {
        switch (s.kind) {
        case ZMSurfaceKind::Rgb: {
            uint8_t* p = pic->data[0] + static_cast<ptrdiff_t>(py) * pic->linesize[0] + px * s.bytes;
            const uint8_t v = white ? 0xFF : 0x00;
            p[s.r] = p[s.g] = p[s.b] = v;
            break;
        }
        case ZMSurfaceKind::Rgb16: {
            uint8_t* p = pic->data[0] + static_cast<ptrdiff_t>(py) * pic->linesize[0] + px * 2;
            // All ones or all zeros read the same in either byte order, so WriteWord is not
            // needed.
            p[0] = p[1] = white ? 0xFF : 0x00;
            break;
        }
        default:
            *acc.Luma(px, py) = static_cast<uint8_t>(white ? (s.fullRange ? 255 : 235) : (s.fullRange ? 0 : 16));
            break;
        }
    };
    for (int py = c.y0; py < c.y1; ++py) {
        // Horizontal edges claim the corners. Once hx reaches half the height, every row counts as
        // an edge and the rectangle is filled with dashes.
        const bool hEdge = py < c.y0 + hx || py >= c.y1 - hx;
        for (int px = c.x0; px < c.x1; ++px) {
            // Dashes are counted from the rectangle's own corner and begin with black: with dh =
            // 4, columns 0 to 3 are black and 4 to 7 white.
            if (hEdge)
                put(px, py, ((px - c.x0) / dh) % 2 == 1);
            else if (px < c.x0 + vx || px >= c.x1 - vx)
                put(px, py, ((py - c.y0) / dv) % 2 == 1);
        }
    }
    return true;
}
