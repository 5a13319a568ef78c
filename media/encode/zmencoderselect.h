#pragma once
// Encoder selection: from what the source is, what the container wants and
// what the caller configured, a settings context ready for an encoder
// component to open. CZMBase::GetVideoEncCodec/GetAudioEncCodec read the
// facts from a decoder and call these.

#include "base/ffmpeg_ptr.h"
#include "codecconfig/zmcodecsettings.h"

#include <cstdint>

// The FourCC XVID as a codec id: MPEG-4 Visual through libxvid.
constexpr uint32_t ZM_CODEC_ID_XVID = 0x44495658u;

struct ZMVideoSourceFacts {
    int32_t pixFmt = -1;
    int32_t width = 0, height = 0;
    uint32_t rate = 0, scale = 0;     // frame rate rate/scale
    uint32_t aspectX = 0, aspectY = 0; // display aspect
};

struct ZMAudioSourceFacts {
    int32_t sampleFmt = -1;
    int32_t sampleRate = 0;
    int32_t channels = 0;
    uint64_t layout = 0; // channel mask
};

AVCodecContext* ZMSelectVideoEncoder(const ZMVideoSourceFacts& source, const AVOutputFormat* format,
                                     const ZMVideoSettings* config);
AVCodecContext* ZMSelectAudioEncoder(const ZMAudioSourceFacts& source, const AVOutputFormat* format,
                                     const ZMAudioSettings* config);

// The quality mapping (0..100) onto the native AAC encoder's lambda.
int ZMAacQualityToLambda(int quality);

// Reduces num:den; when a term still exceeds 65535 the larger becomes 65535
// and the other is rescaled in proportion. 0:1 when either term is 0.
AVRational ZMReduceAspect(int64_t num, int64_t den);

// The encoder a settings context was chosen for: the context's own codec,
// else CZMBase::FindEncoder of its codec id.
const AVCodec* ZMSettingsEncoder(const AVCodecContext* settings);
// Whether the encoder takes its fixed quality as each picture's lambda
// (libavcodec's own MPEG-family encoders), as the `ffmpeg` program's -q:v
// gives it.
bool ZMTakesFrameLambda(const AVCodec* enc);

// Whether the encoded video is constant-rate by nature: MPEG-1/2 video
// carries one picture rate and readers of its program streams time the
// pictures between stamps by it, so a gap between pictures must be filled.
bool ZMConstantRateVideo(int codecId);

// A new context for codec carrying every field encoder selection writes
// (including the encoder's private options and the ch_layout), opaque cleared.
ZMCodecContextPtr ZMCopyEncoderSettings(const AVCodecContext* settings, const AVCodec* codec);

// The frame-rate flag that applies to a settings context: from the picture
// adjustments on its opaque pointer, else the process-wide flag.
uint32_t ZMSettingsFrameRateFlag(const AVCodecContext* settings);
