#pragma once
// Drawing on pictures for the subtitle and watermark blenders: which pixel
// formats can be drawn on in place, and one blend that covers every such
// format. A source gives, per pixel of a rectangle, an opacity (0..255) and
// an RGB colour; the blend converts the colour for the picture (component
// order, 5/6-bit fields, limited or full-range YUV) and mixes it in:
//   c' = c + ((a x (colour - c)) >> 8).
// Chroma shared by several pixels (4:2:0, 4:2:2, packed 4:2:2, NV12/NV21)
// is mixed once towards the opacity-weighted mean colour of the covered
// pixels, with the summed opacities divided by the block size.
// Rectangles are clipped to the picture: nothing is ever written outside it.

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <cstdint>

enum class ZMSurfaceKind {
    None,
    Rgb16,   // 565 and 555, either byte order
    Rgb,     // 24/32-bit packed RGB
    Planar,  // YUV 4:2:0, 4:2:2, 4:4:4 planar (alpha variants too)
    Packed422, // YUYV422, UYVY422
    SemiPlanar, // NV12, NV21
};

struct ZMSurfaceInfo {
    ZMSurfaceKind kind = ZMSurfaceKind::None;
    bool fullRange = false;
    bool bgrOrder = false; // R and B trade places (BGR formats)
    // Rgb: bytes per pixel and byte offsets of R, G, B.
    int bytes = 0, r = 0, g = 0, b = 0;
    // Rgb16: 555 (else 565), big-endian words.
    bool is555 = false, bigEndian = false;
    // Chroma block: log2 of its width and height.
    int cw = 0, ch = 0;
    // Packed422: byte offsets of Y0, U, Y1, V; SemiPlanar: V before U.
    int y0 = 0, u = 0, y1 = 0, v = 0;
    bool vFirst = false;
};

// How a format is drawn on; kind None when it cannot be.
ZMSurfaceInfo ZMSurfaceOf(int format);
inline bool ZMIsDrawable(int format) { return ZMSurfaceOf(format).kind != ZMSurfaceKind::None; }
inline bool ZMIsYuvSurface(const ZMSurfaceInfo& s)
{
    return s.kind == ZMSurfaceKind::Planar || s.kind == ZMSurfaceKind::Packed422 ||
           s.kind == ZMSurfaceKind::SemiPlanar;
}

// RGB to limited-range or full-range YUV with the engine's integer formulas.
void ZMRgbToYuv(int r, int g, int b, bool fullRange, int* y, int* cb, int* cr);

// Source of one rectangle: opacity of pixel (i, j) of the rectangle, its
// colour in r, g, b. Called at most twice per pixel (luma, then chroma).
struct ZMBlendSource {
    virtual ~ZMBlendSource() = default;
    virtual int Pixel(int i, int j, int* r, int* g, int* b) const = 0;
};

// Blends a w x h rectangle whose top-left corner is (x, y) on the picture;
// the part outside the picture is left out.
void ZMBlendRect(AVFrame* picture, int x, int y, int w, int h, const ZMBlendSource& src);

// The same for a coverage mask (0..255 per pixel, rows stride bytes apart)
// in one colour: opacity a = (coverage x opacity x 257 + 255) >> 16.
void ZMBlendMask(AVFrame* picture, int x, int y, int w, int h, const uint8_t* mask, int stride, int opacity, int r,
                 int g, int b);

// Darkens every pixel outside the rectangle by 50 (RGB components, or luma
// down to 16 in limited range and 0 in full range).
void ZMDarkenOutside(AVFrame* picture, int x, int y, int w, int h);

// A dashed black-and-white outline on the edges of the rectangle (clipped):
// edge thickness hx (horizontal edges, rows) and vx (vertical edges,
// columns), dash length dh along horizontal and dv along vertical edges.
// False when the rectangle starts outside the picture or is empty.
bool ZMDrawDashedBorder(AVFrame* picture, int x, int y, int w, int h, int hx, int vx, int dh, int dv);
