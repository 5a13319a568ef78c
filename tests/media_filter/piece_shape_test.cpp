// A picture of a piece in another shape, padded to the stream's: grey
// pictures in the pixel formats decoders give, padded to a stream of 16:9
// or of 1:1, keep their own pixels in the middle at their own size, with
// black bars around them; a picture of the stream's shape passes as it is.
#include "base/ffmpeg_ptr.h"
#include "filter/zmpieceshape.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>

namespace {

struct Case {
    const char* name;
    AVPixelFormat format;
    int width, height;          // the picture's
    AVRational sampleAspect;    // the picture's
    int streamWidth, streamHeight;
    AVRational streamAspect;
    int paddedWidth, paddedHeight; // 0: passed as it is
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    {"a square piece in a 16:9 stream is pillarboxed", AV_PIX_FMT_YUV420P, 240, 240, {1, 1}, 320, 180, {1, 1}, 428, 240},
    {"a wide piece in a 4:3 stream is letterboxed", AV_PIX_FMT_YUV420P, 400, 170, {1, 1}, 388, 300, {1, 1}, 400, 310},
    {"NV12", AV_PIX_FMT_NV12, 240, 240, {1, 1}, 320, 180, {1, 1}, 428, 240},
    {"10-bit 4:2:2", AV_PIX_FMT_YUV422P10LE, 240, 240, {1, 1}, 320, 180, {1, 1}, 428, 240},
    {"4:4:4 letterboxed to an odd height", AV_PIX_FMT_YUV444P, 320, 100, {1, 1}, 200, 100, {1, 1}, 320, 160},
    {"anamorphic stream of the same display shape", AV_PIX_FMT_YUV420P, 320, 180, {1, 1}, 240, 180, {4, 3}, 0, 0},
    {"the stream's own shape", AV_PIX_FMT_YUV420P, 320, 180, {0, 1}, 320, 180, {0, 1}, 0, 0},
    {"no stream shape known", AV_PIX_FMT_YUV420P, 240, 240, {1, 1}, 0, 0, {0, 1}, 0, 0},
};

class PieceShapePad : public ::testing::TestWithParam<Case> {};

TEST_P(PieceShapePad, KeepsThePictureInTheMiddleWithBarsAround)
{
    const Case& c = GetParam();
    ZMFramePtr in = ZMMakeFrame();
    in->format = c.format;
    in->width = c.width;
    in->height = c.height;
    in->sample_aspect_ratio = c.sampleAspect;
    in->color_range = AVCOL_RANGE_MPEG;
    in->pts = 1234;
    ASSERT_GE(av_frame_get_buffer(in.get(), 0), 0);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(c.format);
    const bool deep = desc->comp[0].depth > 8;
    // Every sample mid grey (luma and chroma alike), bright enough to tell from the bars.
    for (int p = 0; p < 4 && in->data[p]; ++p) {
        const int rows = p == 0 ? c.height : AV_CEIL_RSHIFT(c.height, desc->log2_chroma_h);
        for (int y = 0; y < rows; ++y) {
            if (deep) {
                auto* row = reinterpret_cast<uint16_t*>(in->data[p] + y * in->linesize[p]);
                for (int x = 0; x < in->linesize[p] / 2; ++x)
                    row[x] = 512;
            } else {
                std::memset(in->data[p] + y * in->linesize[p], 128, size_t(in->linesize[p]));
            }
        }
    }
    CZMPieceShape shape;
    shape.SetReference(c.streamWidth, c.streamHeight, c.streamAspect);
    const AVFrame* out = static_cast<const AVFrame*>(shape.Fit(in.get()));
    ASSERT_NE(out, nullptr);
    if (c.paddedWidth == 0) {
        EXPECT_EQ(out, in.get());
        return;
    }
    ASSERT_NE(out, in.get());
    EXPECT_EQ(out->width, c.paddedWidth);
    EXPECT_EQ(out->height, c.paddedHeight);
    EXPECT_EQ(out->format, c.format);
    EXPECT_EQ(out->pts, 1234);
    const auto luma = [&](int x, int y) {
        const uint8_t* row = out->data[0] + y * out->linesize[0];
        return deep ? int(reinterpret_cast<const uint16_t*>(row)[x]) >> 2 : int(row[x]);
    };
    // The picture in the middle, unchanged; black (limited range) around it.
    EXPECT_EQ(luma(out->width / 2, out->height / 2), 128);
    EXPECT_EQ(luma(0, 0), 16);
    EXPECT_EQ(luma(out->width - 1, out->height - 1), 16);
    const int left = (out->width - c.width) / 2, top = (out->height - c.height) / 2;
    EXPECT_EQ(luma(left + 2, top + 2), 128);
    EXPECT_EQ(luma(left + c.width - 3, top + c.height - 3), 128);
    // The display shape is the stream's, to within a picture's rounding.
    const double sar = c.sampleAspect.num > 0 ? av_q2d(c.sampleAspect) : 1.0;
    const double streamSar = c.streamAspect.num > 0 ? av_q2d(c.streamAspect) : 1.0;
    EXPECT_NEAR(out->width * sar / out->height, c.streamWidth * streamSar / c.streamHeight, 0.02);
}

INSTANTIATE_TEST_SUITE_P(Pictures, PieceShapePad, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return "case" + std::to_string(info.index); });

} // namespace
