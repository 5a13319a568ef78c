#include "filter/zmpixelstages.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// ---------------------------------------------------------------- deinterlace

inline uint8_t Clip8(int v)
{
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// One rebuilt line: -1, 4, 2, 4, -1 over five lines of alternating fields.
void DeinterlaceLine(uint8_t* dst, const uint8_t* m4, const uint8_t* m3, const uint8_t* m2, const uint8_t* m1,
                     const uint8_t* l, int size)
{
    for (int i = 0; i < size; ++i) {
        int sum = -m4[i];
        sum += m3[i] << 2;
        sum += m2[i] << 1;
        sum += m1[i] << 2;
        sum += -l[i];
        dst[i] = Clip8((sum + 4) >> 3);
    }
}

void DeinterlaceBottomField(uint8_t* dst, int dstWrap, const uint8_t* src, int srcWrap, int width, int height)
{
    const uint8_t* m2 = src;
    const uint8_t* m1 = src;
    const uint8_t* c0 = m1 + srcWrap;
    const uint8_t* p1 = c0 + srcWrap;
    const uint8_t* p2 = p1 + srcWrap;
    int y = 0;
    for (; y < height - 2; y += 2) {
        memcpy(dst, m1, width);
        dst += dstWrap;
        DeinterlaceLine(dst, m2, m1, c0, p1, p2, width);
        m2 = c0;
        m1 = p1;
        c0 = p2;
        p1 += 2 * srcWrap;
        p2 += 2 * srcWrap;
        dst += dstWrap;
    }
    memcpy(dst, m1, width);
    dst += dstWrap;
    DeinterlaceLine(dst, m2, m1, c0, c0, c0, width);
}

// ------------------------------------------------------------------ brightness

enum BrightMethod {
    kNone,
    kLumaLimited,
    kLumaFull,
    kPackedYUYV,
    kPackedUYVY,
    k24,
    k32Low,   // colour bytes 0-2
    k32High,  // colour bytes 1-3
    k565LE,
    k565BE,
    k555LE,
    k555BE,
};

BrightMethod MethodFor(int format)
{
    switch (format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUV410P:
    case AV_PIX_FMT_YUV411P:
    case AV_PIX_FMT_NV12:
    case AV_PIX_FMT_NV21:
    case AV_PIX_FMT_YUV440P:
    case AV_PIX_FMT_YUVA420P:
    case AV_PIX_FMT_NV16:
    case AV_PIX_FMT_YUVA444P:
    case AV_PIX_FMT_YUVA422P:
        return kLumaLimited;
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
        return kLumaFull;
    case AV_PIX_FMT_YUYV422:
        return kPackedYUYV;
    case AV_PIX_FMT_UYVY422:
        return kPackedUYVY;
    case AV_PIX_FMT_RGB24:
    case AV_PIX_FMT_BGR24:
        return k24;
    case AV_PIX_FMT_RGBA:
    case AV_PIX_FMT_BGRA:
    case AV_PIX_FMT_RGB0:
    case AV_PIX_FMT_BGR0:
        return k32Low;
    case AV_PIX_FMT_ARGB:
    case AV_PIX_FMT_ABGR:
    case AV_PIX_FMT_0RGB:
    case AV_PIX_FMT_0BGR:
        return k32High;
    case AV_PIX_FMT_RGB565LE:
    case AV_PIX_FMT_BGR565LE:
        return k565LE;
    case AV_PIX_FMT_RGB565BE:
    case AV_PIX_FMT_BGR565BE:
        return k565BE;
    case AV_PIX_FMT_RGB555LE:
    case AV_PIX_FMT_BGR555LE:
        return k555LE;
    case AV_PIX_FMT_RGB555BE:
    case AV_PIX_FMT_BGR555BE:
        return k555BE;
    default:
        return kNone;
    }
}

// Replaces every stride-th byte of n through the table.
template <int Stride>
inline void MapBytes(uint8_t* p, int n, const uint8_t* lut)
{
    int x = 0;
    for (; x + 4 <= n; x += 4) {
        const uint8_t a = lut[p[0]], b = lut[p[Stride]], c = lut[p[2 * Stride]], d = lut[p[3 * Stride]];
        p[0] = a;
        p[Stride] = b;
        p[2 * Stride] = c;
        p[3 * Stride] = d;
        p += 4 * Stride;
    }
    for (; x < n; ++x, p += Stride)
        *p = lut[*p];
}

#if defined(__SSE2__)
// clamp((q * y) >> 8, lo, hi) on eight 16-bit lanes holding y << 8: the high
// half of (y << 8) * q is exactly (q * y) >> 8 while q fits in 16 bits.
inline __m128i ScaleLuma(__m128i y8, __m128i q, __m128i lo, __m128i hi)
{
    __m128i v = _mm_mulhi_epu16(y8, q);
    v = _mm_sub_epi16(v, _mm_subs_epu16(v, hi));    // unsigned min
    return _mm_add_epi16(_mm_subs_epu16(v, lo), lo); // unsigned max
}
#endif

// The luma of one row of w pixels: whole vectors by arithmetic when the
// factor allows, the rest (and everything without SSE2) through the table.
void LumaRow(uint8_t* row, int w, BrightMethod method, int q, int lo, int hi, const uint8_t* lut)
{
    int x = 0;
#if defined(__SSE2__)
    if (q <= 0xFFFF) {
        const __m128i vq = _mm_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(q)));
        const __m128i vlo = _mm_set1_epi16(static_cast<int16_t>(lo));
        const __m128i vhi = _mm_set1_epi16(static_cast<int16_t>(hi));
        const __m128i highBytes = _mm_set1_epi16(static_cast<int16_t>(0xFF00));
        __m128i* p = reinterpret_cast<__m128i*>(row);
        if (method == kPackedYUYV) {
            for (; x + 8 <= w; x += 8, ++p) {
                const __m128i v = _mm_loadu_si128(p);
                const __m128i y = ScaleLuma(_mm_slli_epi16(v, 8), vq, vlo, vhi);
                _mm_storeu_si128(p, _mm_or_si128(_mm_and_si128(v, highBytes), y));
            }
        } else if (method == kPackedUYVY) {
            for (; x + 8 <= w; x += 8, ++p) {
                const __m128i v = _mm_loadu_si128(p);
                const __m128i y = ScaleLuma(_mm_and_si128(v, highBytes), vq, vlo, vhi);
                _mm_storeu_si128(p, _mm_or_si128(_mm_andnot_si128(highBytes, v), _mm_slli_epi16(y, 8)));
            }
        } else {
            const __m128i zero = _mm_setzero_si128();
            for (; x + 16 <= w; x += 16, ++p) {
                const __m128i v = _mm_loadu_si128(p);
                const __m128i a = ScaleLuma(_mm_unpacklo_epi8(zero, v), vq, vlo, vhi);
                const __m128i b = ScaleLuma(_mm_unpackhi_epi8(zero, v), vq, vlo, vhi);
                _mm_storeu_si128(p, _mm_packus_epi16(a, b));
            }
        }
    }
#else
    (void)q;
    (void)lo;
    (void)hi;
#endif
    if (method == kPackedYUYV)
        MapBytes<2>(row + 2 * x, w - x, lut);
    else if (method == kPackedUYVY)
        MapBytes<2>(row + 2 * x + 1, w - x, lut);
    else
        MapBytes<1>(row + x, w - x, lut);
}

// Shifts the three colour bytes by the same offset, from their sum.
inline void Shift3(uint8_t* c, int k)
{
    const int o = ((c[0] + c[1] + c[2]) * k) >> 8;
    c[0] = Clip8(c[0] + o);
    c[1] = Clip8(c[1] + o);
    c[2] = Clip8(c[2] + o);
}

// 5-6-5 and 5-5-5 words, H the high and L the low byte.
inline void Shift565(uint8_t& H, uint8_t& L, int k)
{
    const int a = H & 0xF8;
    const int b = ((L >> 3) | (H << 5)) & 0xFC;
    const int c = (L & 0x1F) << 3;
    const int o = ((a + b + c) * k) >> 8;
    const int b2 = std::min(255, std::max(0, b + o));
    const int cs = c + o;
    const int c2 = cs < 0 ? 0 : (cs > 255 ? 31 : cs >> 3);
    const int as = a + o;
    const int a2 = as < 0 ? 0 : (as > 255 ? 0xF8 : as & 0xF8);
    L = static_cast<uint8_t>((((b2 >> 2) & 7) << 5) | c2);
    H = static_cast<uint8_t>((b2 >> 5) | a2);
}

inline void Shift555(uint8_t& H, uint8_t& L, int k)
{
    const int a = (H & 0x7C) << 1;
    const int b = ((L >> 2) | (H << 6)) & 0xF8;
    const int c = (L & 0x1F) << 3;
    const int o = ((a + b + c) * k) >> 8;
    const int b2 = std::min(255, std::max(0, b + o));
    const int cs = c + o;
    const int c2 = cs < 0 ? 0 : (cs > 255 ? 31 : cs >> 3);
    const int as = a + o;
    const int a2 = as < 0 ? 0 : (as > 255 ? 0x7C : ((as >> 1) & 0x7C));
    L = static_cast<uint8_t>((((b2 >> 3) & 7) << 5) | c2);
    H = static_cast<uint8_t>((b2 >> 6) | a2);
}

// -------------------------------------------------------------------- rotation

struct Walk {
    const uint8_t* start; // source unit of output (0, y)
    ptrdiff_t step;       // bytes from one output unit to the next
};

// Where output row y starts in the source and how it advances, for a plane
// of iw x ih units turned by 0 (mirrored) or 180 degrees.
Walk RowWalk(const uint8_t* src, ptrdiff_t sls, int unit, int iw, int ih, uint32_t deg, bool mirror, int y)
{
    if (deg == 0) // mirror only
        return {src + y * sls + (iw - 1) * unit, -unit};
    if (mirror)
        return {src + (ih - 1 - y) * sls, unit};
    return {src + (ih - 1 - y) * sls + (iw - 1) * unit, -unit};
}

template <int N>
void WalkRows(uint8_t* dst, ptrdiff_t dls, const uint8_t* src, ptrdiff_t sls, int ow, int oh, int iw, int ih,
              uint32_t deg, bool mirror)
{
    for (int y = 0; y < oh; ++y) {
        uint8_t* d = dst + y * dls;
        const Walk w = RowWalk(src, sls, N, iw, ih, deg, mirror, y);
        if (w.step == N) {
            memcpy(d, w.start, static_cast<size_t>(ow) * N);
            continue;
        }
        const uint8_t* s = w.start;
        for (int x = 0; x < ow; ++x, s += w.step)
            memcpy(d + x * N, s, N);
    }
}

// Quarter turns are transpositions with the source rows and/or the output
// rows taken in reverse order. They run over square blocks that stay in the
// cache: each block reads B units from each of B source rows and writes B
// units to each of B output rows, output row j of the block getting unit j
// of every source row. s steps from one source row of the block to the next,
// d from one output row to the next (either may be negative).
template <int N>
struct Transpose {
    // Units whole words where they can be, so a block is plain loads and stores.
    static constexpr int B = 8;
    static void Block(const uint8_t* s, ptrdiff_t ss, uint8_t* d, ptrdiff_t ds)
    {
        for (int j = 0; j < B; ++j, d += ds) {
            const uint8_t* p = s + j * N;
            for (int i = 0; i < B; ++i, p += ss)
                memcpy(d + i * N, p, N);
        }
    }
};

#if defined(__SSE2__)
// 8 x 8 bytes, 8 x 8 words, 4 x 4 double words, 2 x 2 quad words: the
// classic unpack ladder, one 128-bit register per row.
template <>
struct Transpose<1> {
    static constexpr int B = 8;
    static void Block(const uint8_t* s, ptrdiff_t ss, uint8_t* d, ptrdiff_t ds)
    {
        auto row = [&](int i) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + i * ss)); };
        const __m128i a0 = _mm_unpacklo_epi8(row(0), row(1));
        const __m128i a1 = _mm_unpacklo_epi8(row(2), row(3));
        const __m128i a2 = _mm_unpacklo_epi8(row(4), row(5));
        const __m128i a3 = _mm_unpacklo_epi8(row(6), row(7));
        const __m128i b0 = _mm_unpacklo_epi16(a0, a1);
        const __m128i b1 = _mm_unpackhi_epi16(a0, a1);
        const __m128i b2 = _mm_unpacklo_epi16(a2, a3);
        const __m128i b3 = _mm_unpackhi_epi16(a2, a3);
        const __m128i c[4] = {_mm_unpacklo_epi32(b0, b2), _mm_unpackhi_epi32(b0, b2), _mm_unpacklo_epi32(b1, b3),
                              _mm_unpackhi_epi32(b1, b3)};
        for (int k = 0; k < 4; ++k) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(d + (2 * k) * ds), c[k]);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(d + (2 * k + 1) * ds), _mm_unpackhi_epi64(c[k], c[k]));
        }
    }
};

template <>
struct Transpose<2> {
    static constexpr int B = 8;
    static void Block(const uint8_t* s, ptrdiff_t ss, uint8_t* d, ptrdiff_t ds)
    {
        __m128i r[8];
        for (int i = 0; i < 8; ++i)
            r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i * ss));
        __m128i a[8];
        for (int k = 0; k < 4; ++k) {
            a[2 * k] = _mm_unpacklo_epi16(r[2 * k], r[2 * k + 1]);
            a[2 * k + 1] = _mm_unpackhi_epi16(r[2 * k], r[2 * k + 1]);
        }
        // b[2m], b[2m+1]: columns 2m..2m+1 of rows 0-3 and of rows 4-7 ... by halves.
        const __m128i b[8] = {
            _mm_unpacklo_epi32(a[0], a[2]), _mm_unpackhi_epi32(a[0], a[2]), // rows 0-3, columns 0-1, 2-3
            _mm_unpacklo_epi32(a[1], a[3]), _mm_unpackhi_epi32(a[1], a[3]), // rows 0-3, columns 4-5, 6-7
            _mm_unpacklo_epi32(a[4], a[6]), _mm_unpackhi_epi32(a[4], a[6]), // rows 4-7, columns 0-1, 2-3
            _mm_unpacklo_epi32(a[5], a[7]), _mm_unpackhi_epi32(a[5], a[7]), // rows 4-7, columns 4-5, 6-7
        };
        for (int k = 0; k < 4; ++k) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + (2 * k) * ds), _mm_unpacklo_epi64(b[k], b[k + 4]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + (2 * k + 1) * ds), _mm_unpackhi_epi64(b[k], b[k + 4]));
        }
    }
};

template <>
struct Transpose<4> {
    static constexpr int B = 4;
    static void Block(const uint8_t* s, ptrdiff_t ss, uint8_t* d, ptrdiff_t ds)
    {
        auto row = [&](int i) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i * ss)); };
        const __m128i r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
        const __m128i a0 = _mm_unpacklo_epi32(r0, r1);
        const __m128i a1 = _mm_unpackhi_epi32(r0, r1);
        const __m128i a2 = _mm_unpacklo_epi32(r2, r3);
        const __m128i a3 = _mm_unpackhi_epi32(r2, r3);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi64(a0, a2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + ds), _mm_unpackhi_epi64(a0, a2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 2 * ds), _mm_unpacklo_epi64(a1, a3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * ds), _mm_unpackhi_epi64(a1, a3));
    }
};

template <>
struct Transpose<8> {
    static constexpr int B = 2;
    static void Block(const uint8_t* s, ptrdiff_t ss, uint8_t* d, ptrdiff_t ds)
    {
        const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + ss));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi64(r0, r1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + ds), _mm_unpackhi_epi64(r0, r1));
    }
};
#endif

// Output (x, y) of an ow x oh plane = source unit (column c(y), row r(x)) of
// an iw x ih plane, where r reverses for 90 and for 270 mirrored and c
// reverses for 270: 90 reads columns bottom to top, 270 reads them from the
// right, and the mirror flips which end a column is read from.
template <int N>
void TurnPlane(uint8_t* dst, ptrdiff_t dls, const uint8_t* src, ptrdiff_t sls, int ow, int oh, int iw, int ih,
               uint32_t deg, bool mirror)
{
    constexpr int B = Transpose<N>::B;
    const bool revRows = (deg == 90) != mirror;
    const bool revCols = deg == 270;
    // Source row of output column x, and its step as x grows.
    const uint8_t* const row0 = revRows ? src + static_cast<ptrdiff_t>(ih - 1) * sls : src;
    const ptrdiff_t rstep = revRows ? -sls : sls;
    auto col = [&](int y) { return revCols ? iw - 1 - y : y; };

    const int fullY = oh - oh % B;
    const int fullX = ow - ow % B;
    // Bands of B output rows; each block of a band reads B source rows.
    for (int y0 = 0; y0 < fullY; y0 += B) {
        // The block's source columns, left to right, and where unit j lands.
        const int c0 = revCols ? col(y0 + B - 1) : col(y0);
        uint8_t* const d0 = dst + static_cast<ptrdiff_t>(revCols ? y0 + B - 1 : y0) * dls;
        const ptrdiff_t ds = revCols ? -dls : dls;
        const uint8_t* s = row0 + static_cast<ptrdiff_t>(c0) * N;
        for (int x0 = 0; x0 < fullX; x0 += B)
            Transpose<N>::Block(s + x0 * rstep, rstep, d0 + static_cast<ptrdiff_t>(x0) * N, ds);
    }
    // The right and bottom remainders, unit by unit.
    for (int y = 0; y < oh; ++y) {
        uint8_t* d = dst + static_cast<ptrdiff_t>(y) * dls;
        const uint8_t* s = row0 + static_cast<ptrdiff_t>(col(y)) * N;
        for (int x = y < fullY ? fullX : 0; x < ow; ++x)
            memcpy(d + x * N, s + x * rstep, N);
    }
}

template <int N>
void WalkPlane(uint8_t* dst, ptrdiff_t dls, const uint8_t* src, ptrdiff_t sls, int ow, int oh, int iw, int ih,
               uint32_t deg, bool mirror)
{
    if (deg == 90 || deg == 270)
        TurnPlane<N>(dst, dls, src, sls, ow, oh, iw, ih, deg, mirror);
    else
        WalkRows<N>(dst, dls, src, sls, ow, oh, iw, ih, deg, mirror);
}

void WalkPlaneUnits(int unit, uint8_t* dst, ptrdiff_t dls, const uint8_t* src, ptrdiff_t sls, int ow, int oh,
                    int iw, int ih, uint32_t deg, bool mirror)
{
    switch (unit) {
    case 1: WalkPlane<1>(dst, dls, src, sls, ow, oh, iw, ih, deg, mirror); break;
    case 2: WalkPlane<2>(dst, dls, src, sls, ow, oh, iw, ih, deg, mirror); break;
    case 3: WalkPlane<3>(dst, dls, src, sls, ow, oh, iw, ih, deg, mirror); break;
    case 4: WalkPlane<4>(dst, dls, src, sls, ow, oh, iw, ih, deg, mirror); break;
    case 6: WalkPlane<6>(dst, dls, src, sls, ow, oh, iw, ih, deg, mirror); break;
    case 8: WalkPlane<8>(dst, dls, src, sls, ow, oh, iw, ih, deg, mirror); break;
    default: break;
    }
}

// Chroma planes subsampled differently across and down (4:2:2, 4:1:1, 4:4:0,
// NV16, ...) cannot keep their samples through a quarter turn: the turned
// plane would be (h/2^v) x (w/2^h) while the format asks for (h/2^h) x (w/2^v),
// so one direction must lose samples and the other repeat them. Such a turn
// is never lossless (four of them do not give the input back); each output
// sample takes the input sample under the same picture position, which keeps
// the picture right and never reads outside the plane. An output column
// always maps to one source row and an output row to one source column, so
// both are looked up once rather than per sample.
template <int N>
void WalkSubsampled(uint8_t* dst, ptrdiff_t dls, const uint8_t* src, ptrdiff_t sls, int ow, int oh, int iw, int ih,
                    int h, int v, int W, int H, uint32_t deg, bool mirror)
{
    // Luma position (lx, ly) of output (x, y) comes from luma (ly or W-1-ly,
    // lx or H-1-lx) of the input.
    const bool revRows = (deg == 90) != mirror;
    const bool revCols = deg == 270;
    std::vector<ptrdiff_t> rowOf(static_cast<size_t>(ow));
    for (int x = 0; x < ow; ++x) {
        const int lx = std::min(x << h, H - 1);
        const int sy = revRows ? H - 1 - lx : lx;
        rowOf[static_cast<size_t>(x)] = static_cast<ptrdiff_t>(std::min(sy >> v, ih - 1)) * sls;
    }
    for (int y = 0; y < oh; ++y) {
        const int ly = std::min(y << v, W - 1);
        const int sx = revCols ? W - 1 - ly : ly;
        const uint8_t* s = src + static_cast<ptrdiff_t>(std::min(sx >> h, iw - 1)) * N;
        uint8_t* d = dst + static_cast<ptrdiff_t>(y) * dls;
        for (int x = 0; x < ow; ++x)
            memcpy(d + x * N, s + rowOf[static_cast<size_t>(x)], N);
    }
}

void WalkSubsampledUnits(int unit, uint8_t* dst, ptrdiff_t dls, const uint8_t* src, ptrdiff_t sls, int ow, int oh,
                         int iw, int ih, int h, int v, int W, int H, uint32_t deg, bool mirror)
{
    switch (unit) {
    case 1: WalkSubsampled<1>(dst, dls, src, sls, ow, oh, iw, ih, h, v, W, H, deg, mirror); break;
    case 2: WalkSubsampled<2>(dst, dls, src, sls, ow, oh, iw, ih, h, v, W, H, deg, mirror); break;
    case 4: WalkSubsampled<4>(dst, dls, src, sls, ow, oh, iw, ih, h, v, W, H, deg, mirror); break;
    default: break;
    }
}

void RebuildPackedChroma(AVFrame* dst, int c0, int c1, uint32_t deg, bool mirror)
{
    const int w = dst->width;
    const int h = dst->height;
    uint8_t* base = dst->data[0];
    const ptrdiff_t ls = dst->linesize[0];
    const int groups = w / 2;
    if (deg == 90 || deg == 270) {
        for (int y = 0; y + 1 < h; y += 2) {
            uint8_t* first = base + y * ls;
            uint8_t* second = first + ls;
            uint8_t* A = deg == 90 ? second : first;
            uint8_t* C = deg == 90 ? first : second;
            for (int g = 0; g < groups; ++g) {
                uint8_t* a = A + 4 * g;
                uint8_t* c = C + 4 * g;
                c[c0] = static_cast<uint8_t>((c[c0] + c[c1]) >> 1);
                const uint8_t m = static_cast<uint8_t>((a[c0] + a[c1]) >> 1);
                a[c1] = c[c1] = m;
                a[c0] = c[c0];
            }
        }
        if ((h & 1) && h > 1) {
            uint8_t* last = base + (h - 1) * ls;
            const uint8_t* above = last - ls;
            for (int g = 0; g < groups; ++g) {
                last[4 * g + c0] = above[4 * g + c0];
                last[4 * g + c1] = above[4 * g + c1];
            }
        }
    } else if ((deg == 0 && mirror) || (deg == 180 && !mirror)) {
        for (int y = 0; y < h; ++y) {
            uint8_t* row = base + y * ls;
            for (int g = 0; g < groups; ++g)
                std::swap(row[4 * g + c0], row[4 * g + c1]);
        }
    }
}

} // namespace

bool ZMDeinterlacePicture(AVFrame* dst, const AVFrame* src, int width, int height)
{
    const int fmt = src->format;
    if (fmt != AV_PIX_FMT_YUV420P && fmt != AV_PIX_FMT_YUVJ420P && fmt != AV_PIX_FMT_YUV422P &&
        fmt != AV_PIX_FMT_YUVJ422P && fmt != AV_PIX_FMT_YUV444P && fmt != AV_PIX_FMT_YUV411P &&
        fmt != AV_PIX_FMT_GRAY8)
        return false;
    if ((width & 3) != 0 || (height & 3) != 0 || width <= 0 || height <= 0)
        return false;
    for (int i = 0; i < 3; ++i) {
        if (i == 1) {
            if (fmt == AV_PIX_FMT_GRAY8)
                break;
            if (fmt == AV_PIX_FMT_YUV420P || fmt == AV_PIX_FMT_YUVJ420P) {
                width >>= 1;
                height >>= 1;
            } else if (fmt == AV_PIX_FMT_YUV422P || fmt == AV_PIX_FMT_YUVJ422P) {
                width >>= 1;
            } else if (fmt == AV_PIX_FMT_YUV411P) {
                width >>= 2;
            }
        }
        DeinterlaceBottomField(dst->data[i], dst->linesize[i], src->data[i], src->linesize[i], width, height);
    }
    return true;
}

bool ZMBrightnessSupported(int format)
{
    return MethodFor(format) != kNone;
}

bool ZMApplyBrightness(AVFrame* frame, uint32_t percent)
{
    const BrightMethod method = MethodFor(frame->format);
    if (method == kNone)
        return false;
    if (percent == 100)
        return true;
    const int64_t B = std::min<uint32_t>(percent, 100000u);
    const int q = static_cast<int>(B * 256 / 100);
    const int k = static_cast<int>((B * 256 - 25600) / 300);
    const int w = frame->width;
    const int h = frame->height;
    // Luma depends on nothing but its own old value: one table for the frame.
    const int lo = method == kLumaFull ? 0 : 16;
    const int hi = method == kLumaFull ? 255 : 235;
    uint8_t lut[256];
    for (int y = 0; y < 256; ++y)
        lut[y] = static_cast<uint8_t>(std::min(hi, std::max(lo, (q * y) >> 8)));
    for (int y = 0; y < h; ++y) {
        uint8_t* row = frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0];
        switch (method) {
        case kLumaLimited:
        case kLumaFull:
        case kPackedYUYV:
        case kPackedUYVY:
            LumaRow(row, w, method, q, lo, hi, lut);
            break;
        case k24:
            for (int x = 0; x < w; ++x)
                Shift3(row + 3 * x, k);
            break;
        case k32Low:
            for (int x = 0; x < w; ++x)
                Shift3(row + 4 * x, k);
            break;
        case k32High:
            for (int x = 0; x < w; ++x)
                Shift3(row + 4 * x + 1, k);
            break;
        case k565LE:
            for (int x = 0; x < w; ++x)
                Shift565(row[2 * x + 1], row[2 * x], k);
            break;
        case k565BE:
            for (int x = 0; x < w; ++x)
                Shift565(row[2 * x], row[2 * x + 1], k);
            break;
        case k555LE:
            for (int x = 0; x < w; ++x)
                Shift555(row[2 * x + 1], row[2 * x], k);
            break;
        case k555BE:
            for (int x = 0; x < w; ++x)
                Shift555(row[2 * x], row[2 * x + 1], k);
            break;
        case kNone:
            break;
        }
    }
    return true;
}

bool ZMRotateLayoutFor(int format, ZMRotateLayout* l)
{
    auto set = [l](int planes, int bits, int h, int v, bool alpha) {
        l->planes = planes;
        l->bits = bits;
        l->hshift = h;
        l->vshift = v;
        l->alpha = alpha;
        return true;
    };
    switch (format) {
    case AV_PIX_FMT_YUV420P: case AV_PIX_FMT_YUVJ420P:
        return set(3, 8, 1, 1, false);
    case AV_PIX_FMT_YUV422P: case AV_PIX_FMT_YUVJ422P:
        return set(3, 8, 1, 0, false);
    case AV_PIX_FMT_YUV444P: case AV_PIX_FMT_YUVJ444P: case AV_PIX_FMT_GBRP:
        return set(3, 8, 0, 0, false);
    case AV_PIX_FMT_YUV410P:
        return set(3, 8, 2, 2, false);
    case AV_PIX_FMT_YUV411P: case AV_PIX_FMT_YUVJ411P:
        return set(3, 8, 2, 0, false);
    case AV_PIX_FMT_YUV440P: case AV_PIX_FMT_YUVJ440P:
        return set(3, 8, 0, 1, false);
    case AV_PIX_FMT_NV12: case AV_PIX_FMT_NV21:
        return set(2, 8, 1, 1, false);
    case AV_PIX_FMT_NV16:
        return set(2, 8, 1, 0, false);
    case AV_PIX_FMT_YUVA420P:
        return set(4, 8, 1, 1, true);
    case AV_PIX_FMT_YUVA422P:
        return set(4, 8, 1, 0, true);
    case AV_PIX_FMT_YUVA444P:
        return set(4, 8, 0, 0, true);
    case AV_PIX_FMT_YUV420P16LE: case AV_PIX_FMT_YUV420P16BE:
        return set(3, 16, 1, 1, false);
    case AV_PIX_FMT_YUV422P16LE: case AV_PIX_FMT_YUV422P16BE:
        return set(3, 16, 1, 0, false);
    case AV_PIX_FMT_YUV444P16LE: case AV_PIX_FMT_YUV444P16BE:
    case AV_PIX_FMT_GBRP16LE: case AV_PIX_FMT_GBRP16BE:
        return set(3, 16, 0, 0, false);
    case AV_PIX_FMT_YUVA420P16LE: case AV_PIX_FMT_YUVA420P16BE:
        return set(4, 16, 1, 1, true);
    case AV_PIX_FMT_YUVA422P16LE: case AV_PIX_FMT_YUVA422P16BE:
        return set(4, 16, 1, 0, true);
    case AV_PIX_FMT_YUVA444P16LE: case AV_PIX_FMT_YUVA444P16BE:
        return set(4, 16, 0, 0, true);
    case AV_PIX_FMT_GRAY8: case AV_PIX_FMT_PAL8: case AV_PIX_FMT_BGR8:
    case AV_PIX_FMT_BGR4_BYTE: case AV_PIX_FMT_RGB8: case AV_PIX_FMT_RGB4_BYTE:
        return set(1, 8, 0, 0, false);
    // Gray with alpha (GRAY8A) is FFmpeg's YA8 under another name: one plane
    // of Y,A pairs, so it moves as 2-byte units. Walking it as two planes
    // would read a second plane that the frame does not have.
    case AV_PIX_FMT_YA8:
    case AV_PIX_FMT_YUYV422: case AV_PIX_FMT_UYVY422:
    case AV_PIX_FMT_GRAY16BE: case AV_PIX_FMT_GRAY16LE:
    case AV_PIX_FMT_RGB565BE: case AV_PIX_FMT_RGB565LE: case AV_PIX_FMT_RGB555BE: case AV_PIX_FMT_RGB555LE:
    case AV_PIX_FMT_BGR565BE: case AV_PIX_FMT_BGR565LE: case AV_PIX_FMT_BGR555BE: case AV_PIX_FMT_BGR555LE:
    case AV_PIX_FMT_RGB444LE: case AV_PIX_FMT_RGB444BE: case AV_PIX_FMT_BGR444LE: case AV_PIX_FMT_BGR444BE:
        return set(1, 16, 0, 0, false);
    case AV_PIX_FMT_RGB24: case AV_PIX_FMT_BGR24:
        return set(1, 24, 0, 0, false);
    case AV_PIX_FMT_ARGB: case AV_PIX_FMT_RGBA: case AV_PIX_FMT_ABGR: case AV_PIX_FMT_BGRA:
    case AV_PIX_FMT_0RGB: case AV_PIX_FMT_RGB0: case AV_PIX_FMT_0BGR: case AV_PIX_FMT_BGR0:
        return set(1, 32, 0, 0, false);
    case AV_PIX_FMT_RGB48BE: case AV_PIX_FMT_RGB48LE: case AV_PIX_FMT_BGR48BE: case AV_PIX_FMT_BGR48LE:
        return set(1, 48, 0, 0, false);
    case AV_PIX_FMT_RGBA64BE: case AV_PIX_FMT_RGBA64LE: case AV_PIX_FMT_BGRA64BE: case AV_PIX_FMT_BGRA64LE:
        return set(1, 64, 0, 0, false);
    default:
        return false;
    }
}

bool ZMRotatePicture(AVFrame* dst, const AVFrame* src, uint32_t degrees, uint32_t mirror)
{
    ZMRotateLayout l;
    if (!ZMRotateLayoutFor(src->format, &l))
        return false;
    if (degrees != 0 && degrees != 90 && degrees != 180 && degrees != 270)
        return false;
    const bool mir = mirror != 0;
    if (degrees == 0 && !mir)
        return false;
    const int W = src->width, H = src->height;
    const int OW = dst->width, OH = dst->height;
    for (int i = 0; i < l.planes; ++i) {
        const bool isAlpha = l.alpha && i == l.planes - 1;
        const bool luma = i == 0 || isAlpha;
        int unit = l.bits / 8;
        if (!luma && l.planes == 2 && !l.alpha)
            unit = l.bits / 4; // interleaved chroma pairs
        const int h = luma ? 0 : l.hshift;
        const int v = luma ? 0 : l.vshift;
        const int ow = (OW + (1 << h) - 1) >> h;
        const int oh = (OH + (1 << v) - 1) >> v;
        const int iw = (W + (1 << h) - 1) >> h;
        const int ih = (H + (1 << v) - 1) >> v;
        if (h != v && (degrees == 90 || degrees == 270))
            WalkSubsampledUnits(unit, dst->data[i], dst->linesize[i], src->data[i], src->linesize[i], ow, oh, iw, ih,
                           h, v, W, H, degrees, mir);
        else
            WalkPlaneUnits(unit, dst->data[i], dst->linesize[i], src->data[i], src->linesize[i], ow, oh, iw, ih,
                           degrees, mir);
    }
    if (src->format == AV_PIX_FMT_PAL8 && dst->data[1] && src->data[1])
        memcpy(dst->data[1], src->data[1], 1024);
    if (src->format == AV_PIX_FMT_YUYV422)
        RebuildPackedChroma(dst, 1, 3, degrees, mir);
    else if (src->format == AV_PIX_FMT_UYVY422)
        RebuildPackedChroma(dst, 0, 2, degrees, mir);
    return true;
}
