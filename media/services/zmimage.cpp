// Pictures handed to the application: a complete BMP file in memory, rows
// top-down (negative height), made from a packed RGB frame record.
#include "base/ffmpeg_ptr.h"
#include "base/izmframeconfig.h"
#include "base/zmbase.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {
void Put16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v)
{
    Put16(p, v & 0xFFFF);
    Put16(p + 2, v >> 16);
}
} // namespace

uint32_t CZMBase::AllocImage(uint8_t** out, IZMFrameConfig* frame)
{
    if (!out || !frame || *out)
        return 0;
    const uint32_t format = frame->GetVideoFormat();
    const uint64_t width = frame->GetVideoWidth();
    const uint64_t height = frame->GetVideoHeight();
    const int64_t stride = static_cast<int32_t>(frame->GetVideoStride0());
    const uint8_t* data = frame->GetVideoData0();

    uint32_t bpp = 0;
    if (format == AV_PIX_FMT_RGB565LE)
        bpp = 16;
    else if (format == AV_PIX_FMT_BGRA)
        bpp = 32;
    else if (format == AV_PIX_FMT_BGR24)
        bpp = 24;
    if (bpp == 0)
        return 0;

    const uint64_t rowSize = ((width * bpp + 31) >> 3) & ~3ULL;
    const uint64_t header = bpp == 16 ? 66 : 54;
    const uint64_t imageSize = rowSize * height;
    const uint64_t total = header + imageSize;
    // The file's size fields hold 32 bits, and the height is written negated
    // into a signed 32-bit field.
    if (total > 0xFFFFFFFFULL || height > 0x7FFFFFFFULL)
        return 0;
    if (imageSize != 0 && !data)
        return 0;

    uint8_t* buf = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(total)));
    if (!buf)
        return 0;
    std::memset(buf, 0, static_cast<size_t>(header));
    buf[0] = 'B';
    buf[1] = 'M';
    Put32(buf + 2, static_cast<uint32_t>(total));
    Put32(buf + 10, static_cast<uint32_t>(header));
    Put32(buf + 14, 40);
    Put32(buf + 18, static_cast<uint32_t>(width));
    Put32(buf + 22, static_cast<uint32_t>(-static_cast<int32_t>(height)));
    Put16(buf + 26, 1);
    Put16(buf + 28, bpp);
    Put32(buf + 30, bpp == 16 ? 3 : 0);
    Put32(buf + 34, static_cast<uint32_t>(imageSize));
    if (bpp == 16) {
        Put32(buf + 54, 0xF800);
        Put32(buf + 58, 0x07E0);
        Put32(buf + 62, 0x001F);
    }

    uint8_t* pixels = buf + header;
    if (stride == static_cast<int64_t>(rowSize)) {
        std::memcpy(pixels, data, static_cast<size_t>(imageSize));
    } else {
        // Each source row gives at most its own stride's worth of bytes; a
        // negative stride walks the rows upwards from data.
        const uint64_t absStride = static_cast<uint64_t>(stride < 0 ? -stride : stride);
        const size_t n = static_cast<size_t>(std::min(rowSize, absStride));
        for (uint64_t y = 0; y < height; ++y) {
            uint8_t* dst = pixels + y * rowSize;
            const uint8_t* src = data + static_cast<int64_t>(y) * stride;
            std::memcpy(dst, src, n);
            std::memset(dst + n, 0, static_cast<size_t>(rowSize - n));
        }
    }
    *out = buf;
    return 1;
}

uint32_t CZMBase::FreeImage(uint8_t* buf)
{
    if (!buf)
        return 0;
    std::free(buf);
    return 1;
}
