// Choosing and setting up the video encoder for an output, and the calls
// that hand a settings context to an encoder.
#include "zmencoderselect.h"
#include "zmencoderselectshared.h"

#include "zmencodersize.h"

#include "decode/izmaudiodecoder.h"
#include "decode/izmvideodecoder.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstdarg>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>

using zmencoderselect::ApplyProfileLevelCompression;
using zmencoderselect::LogError;
using zmencoderselect::NameIs;
using zmencoderselect::SettingsPtr;

namespace {

// Formats without a YUVJ counterpart come back unchanged, and so does a negative value that stands
// for no wish.
int FullRangeTwin(int pixFmt)
{
    switch (pixFmt) {
    case AV_PIX_FMT_YUV420P: return AV_PIX_FMT_YUVJ420P;
    case AV_PIX_FMT_YUV422P: return AV_PIX_FMT_YUVJ422P;
    case AV_PIX_FMT_YUV444P: return AV_PIX_FMT_YUVJ444P;
    default: return pixFmt;
    }
}

// The field transform and the field motion search are switched together, so a configured interlace
// mode clears or sets both.
constexpr int kFlagIlace = AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;

} // namespace

// The name is tested before the id because an external library can serve the same id with its own
// rate control: for AV_CODEC_ID_MPEG4 the native encoder gives true and libxvid gives false.
bool ZMTakesFrameLambda(const AVCodec* enc)
{
    if (!enc || std::strncmp(enc->name, "lib", 3) == 0)
        return false;
    switch (enc->id) {
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_MPEG2VIDEO:
    case AV_CODEC_ID_MPEG4:
    case AV_CODEC_ID_H261:
    case AV_CODEC_ID_H263:
    case AV_CODEC_ID_H263P:
    case AV_CODEC_ID_MSMPEG4V2:
    case AV_CODEC_ID_MSMPEG4V3:
    case AV_CODEC_ID_WMV1:
    case AV_CODEC_ID_WMV2:
    case AV_CODEC_ID_FLV1:
    case AV_CODEC_ID_RV10:
    case AV_CODEC_ID_RV20:
    case AV_CODEC_ID_MJPEG:
    case AV_CODEC_ID_SPEEDHQ:
        return true;
    default:
        return false;
    }
}

namespace {

// Crop corrections of the display aspect; see the picture adjustments.
void CropAspect(const ZMVideoAdvancedConfig& a, int width, int height, int64_t& ax, int64_t& ay)
{
    int64_t x, y, cw, ch;
    const int64_t W = width, H = height;
    // In mode 1 the crop is given as fractions of the picture, otherwise in pixels. Both branches
    // leave pixels in x, y, cw and ch.
    if (a.cropMode == 1) {
        // Fractions are calculated in 16.16 fixed point, with one whole pixel added before the
        // shift. An x of 0.25 on a width of 1920 gives 481, and the rounding to even below makes
        // it 480.
        auto fixed = [](double f) { return static_cast<int64_t>(std::lround(f * 65536.0)); };
        // A sum below 0x20000 is less than two pixels, and the size is then set to 2.
        auto size = [](int64_t sum) { return sum < 0x20000 ? int64_t(2) : sum >> 16; };
        x = (W * fixed(a.cropXf) + 65536) >> 16;
        y = (H * fixed(a.cropYf) + 65536) >> 16;
        cw = size(W * fixed(a.cropWidthf) + 65536);
        ch = size(H * fixed(a.cropHeightf) + 65536);
    } else {
        x = a.cropX;
        y = a.cropY;
        cw = a.cropWidth;
        ch = a.cropHeight;
    }
    x &= ~int64_t(1);
    y &= ~int64_t(1);
    x = std::min(x, W);
    y = std::min(y, H);
    // A size of 0, or one reaching past the edge, means the rest of the picture: on a width of
    // 1920 with x at 480, a wish for 1600 becomes 1440.
    if (cw == 0 || x + cw > W)
        cw = W - x;
    if (ch == 0 || y + ch > H)
        ch = H - y;
    // An uncropped picture keeps an odd size such as 853. Only a real crop is rounded down to
    // even, and one of 1 pixel or nothing becomes 2, or the picture's size if that is smaller.
    const bool whole = x == 0 && y == 0 && cw == W && ch == H;
    if (!whole) {
        cw = cw > 1 ? cw & ~int64_t(1) : std::min<int64_t>(W, 2);
        ch = ch > 1 ? ch & ~int64_t(1) : std::min<int64_t>(H, 2);
    }
    // The display aspect shrinks with the share of width and height that is kept: 16:9 at
    // 1920x1080 cropped to 1440x1080 is 23040:17280, which reduces to 4:3.
    const AVRational r = ZMReduceAspect(ax * H * cw, ay * W * ch);
    ax = r.num;
    ay = r.den;
}

// The engine's baseline H.264 choice: fields libavcodec still has, and the
// x264 wrapper's private options for those it no longer has.
void ApplyBaseline(AVCodecContext* c)
{
    c->slice_count = 0;
    c->flags &= ~(AV_CODEC_FLAG_INTERLACED_ME | AV_CODEC_FLAG_PSNR);
    c->flags |= AV_CODEC_FLAG_LOOP_FILTER;
    c->me_subpel_quality = 1;
    c->me_cmp |= FF_CMP_CHROMA;
    c->me_range = 16;
    c->qblur = 0.5f;
    c->qcompress = 0.6f;
    c->bit_rate_tolerance = 1;
    c->keyint_min = 0;
    c->i_quant_factor = 0.71f;
    c->refs = 1;
    c->trellis = 0;
    // These options live in the wrapper's private data, so they are set by name and only for
    // libx264. The results are not checked: a name the wrapper does not know leaves the others in
    // effect. ZMCopyEncoderSettings later carries them into the context that is opened.
    if (c->priv_data && c->codec && NameIs(c->codec, "libx264")) {
        static const char* const kPrivate[][2] = {
            {"me_method", "dia"}, {"noise_reduction", "0"}, {"sc_threshold", "0"},
            {"b_strategy", "0"},  {"chromaoffset", "0"},
        };
        for (const auto& o : kPrivate)
            av_opt_set(c->priv_data, o[0], o[1], 0);
    }
}

// How many of an encoder's listed frame rates it opens with at the given
// compliance: FFmpeg lists MPEG-1's unofficial rates (15 a second and below)
// after the eight of the standard, and the encoder refuses them unless told
// to take unofficial streams, which players need not play. (MPEG-2 lists
// only rates it can write.)
size_t UsableRates(const AVCodec* enc, int compliance)
{
    size_t n = 0;
    // The list ends with a 0/0 entry, which is not counted.
    while (enc->supported_framerates[n].num || enc->supported_framerates[n].den)
        ++n;
    constexpr size_t kStandardMpeg1Rates = 8;
    // Compliance values fall as they become more permissive. The default 0 is above
    // FF_COMPLIANCE_UNOFFICIAL (-1) and gets the first eight rates at most; unofficial and
    // experimental (-2) get the whole list.
    if (enc->id == AV_CODEC_ID_MPEG1VIDEO && compliance > FF_COMPLIANCE_UNOFFICIAL)
        return std::min(n, kStandardMpeg1Rates);
    return n;
}

// Index of the encoder's frame rate nearest to rate (first of equal distance).
const AVRational* NearestRate(const AVRational* list, size_t count, AVRational rate)
{
    // The result points into the caller's list and is null only when count is 0.
    const AVRational* best = nullptr;
    double bestDist = 0;
    const double want = av_q2d(rate);
    for (const AVRational* r = list; r < list + count; ++r) {
        const double d = std::fabs(av_q2d(*r) - want);
        if (!best || d < bestDist) {
            best = r;
            bestDist = d;
            if (d == 0)
                break;
        }
    }
    return best;
}

} // namespace

// Gives the ratio in lowest terms with both parts at most 65535; 0/1, libavcodec's "unknown",
// answers a part that is zero or negative. A larger ratio is scaled down with rounding and not
// reduced again: 100000:70001 becomes 65535/45875.
AVRational ZMReduceAspect(int64_t num, int64_t den)
{
    if (num <= 0 || den <= 0)
        return AVRational{0, 1};
    const int64_t g = std::gcd(num, den);
    num /= g;
    den /= g;
    if (num > 65535 || den > 65535) {
        if (num >= den) {
            den = av_rescale(den, 65535, num);
            num = 65535;
        } else {
            num = av_rescale(num, 65535, den);
            den = 65535;
        }
    }
    return AVRational{static_cast<int>(num), static_cast<int>(den)};
}

// Linear with integer division: 0 gives 12, 50 gives 124 and 100 gives 236.
int ZMAacQualityToLambda(int quality)
{
    // 0..100 onto the native encoder's useful range 0.1..2 (in lambda units).
    return 12 + quality * 224 / 100;
}

const AVCodec* CZMBase::FindEncoder(uint32_t id)
{
    static const struct {
        uint32_t id;
        const char* name;
        AVCodecID fallback;
    } kNamed[] = {
        {AV_CODEC_ID_MP3, "libmp3lame", AV_CODEC_ID_MP3},
        {AV_CODEC_ID_AAC, "libfaac", AV_CODEC_ID_AAC},
        {AV_CODEC_ID_VORBIS, "libvorbis", AV_CODEC_ID_VORBIS},
        {ZM_CODEC_ID_XVID, "libxvid", AV_CODEC_ID_MPEG4},
    };
    // A listed id is settled here: the named library if FFmpeg has it, else the fallback, whose
    // answer may be null. ZM_CODEC_ID_XVID is no AVCodecID, so it has to be translated by this
    // table before the general lookup.
    for (const auto& n : kNamed) {
        if (n.id == id) {
            if (const AVCodec* c = avcodec_find_encoder_by_name(n.name))
                return c;
            return avcodec_find_encoder(n.fallback);
        }
    }
    if (id == 0 || id > 0xFFFFFu)
        return nullptr;
    return avcodec_find_encoder(static_cast<AVCodecID>(id));
}

// Starts from the source's values, lays the settings over them, and then applies the limits of
// codec, container and encoder. The size must be final before the sample aspect is derived, which
// is why that comes last. Null means no encoder, no memory or a size below 1. The caller owns the
// result and frees it with CZMBase::FreeEncCodec.
AVCodecContext* ZMSelectVideoEncoder(const ZMVideoSourceFacts& src, const AVOutputFormat* fmt,
                                     const ZMVideoSettings* cfg)
{
    // For the format named "mp4" MPEG-4 is the default in place of the format's own video codec; a
    // configured codec id replaces either.
    uint32_t id = fmt && fmt->name && std::strcmp(fmt->name, "mp4") == 0 ? AV_CODEC_ID_MPEG4
                  : fmt                                                  ? fmt->video_codec
                                                                         : 0;
    if (cfg && cfg->codecId)
        id = cfg->codecId;
    // For VP8 enc stays null through the whole function, so code that reads its fields has to test
    // it first.
    const bool vp8 = id == AV_CODEC_ID_VP8;
    // VP8 is encoded by the engine itself through libvpx.
    const AVCodec* enc = vp8 ? nullptr : CZMBase::FindEncoder(id);
    if (!enc && !vp8) {
        LogError("no video encoder for codec id %u\n", id);
        return nullptr;
    }

    SettingsPtr c(avcodec_alloc_context3(enc));
    if (!c)
        return nullptr;
    c->codec_type = AVMEDIA_TYPE_VIDEO;
    // The id comes from the encoder found, so a request for ZM_CODEC_ID_XVID continues as
    // AV_CODEC_ID_MPEG4.
    c->codec_id = enc ? enc->id : AV_CODEC_ID_VP8;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->width = src.width;
    c->height = src.height;
    c->bit_rate = 0;
    c->bit_rate_tolerance = 40000;
    // The time base is the inverse of the frame rate: scale 1001 with rate 30000 gives 1001/30000.
    // With both at 0 it is 1/1000.
    c->time_base = AVRational{src.scale ? static_cast<int>(src.scale) : 1,
                              src.rate ? static_cast<int>(src.rate) : 1000};
    c->ticks_per_frame = 1;
    // ax:ay is the display aspect, not the shape of a pixel. Without one from the source, width to
    // height stands in, which means square pixels.
    int64_t ax = src.width, ay = src.height;
    if (src.aspectX && src.aspectY) {
        ax = src.aspectX;
        ay = src.aspectY;
    }

    if (id == AV_CODEC_ID_MPEG1VIDEO || id == AV_CODEC_ID_MPEG2VIDEO) {
        c->gop_size = 18;
        c->has_b_frames = 1;
        c->max_b_frames = 2;
    } else if (vp8) {
        c->gop_size = -1;
    } else if (c->gop_size > 0) {
        c->gop_size = 32;
    }

    int wantedPixFmt = src.pixFmt;
    bool aspectGiven = false;
    bool quantGiven = false;
    if (cfg) {
        ApplyProfileLevelCompression(c.get(), *cfg);
        if (cfg->pixFmt >= 0) {
            c->pix_fmt = static_cast<AVPixelFormat>(cfg->pixFmt);
            wantedPixFmt = cfg->pixFmt;
        }
        if (cfg->width)
            c->width = cfg->width;
        if (cfg->height)
            c->height = cfg->height;
        if (cfg->gopSize)
            c->gop_size = cfg->gopSize;
        // Zero B frames is a valid choice, so a separate flag tells it from "not set". Width,
        // height and GOP size use 0 for that.
        if (cfg->bFramesGiven) {
            c->max_b_frames = cfg->maxBFrames;
            c->has_b_frames = cfg->maxBFrames > 0 ? 1 : 0;
        }
        if (cfg->refs >= 0)
            c->refs = cfg->refs;
        // The quantisers count only as a pair, and a bit rate takes precedence over them.
        quantGiven = cfg->qmin && cfg->qmax;
        if (cfg->bitRate) {
            c->bit_rate = cfg->bitRate;
        } else if (quantGiven) {
            c->qmin = cfg->qmin;
            c->qmax = cfg->qmax;
            c->flags |= AV_CODEC_FLAG_QSCALE;
        }
        if (cfg->timeBaseNum > 0 && cfg->timeBaseDen > 0) {
            const int g = std::gcd(cfg->timeBaseNum, cfg->timeBaseDen);
            c->time_base = AVRational{cfg->timeBaseNum / g, cfg->timeBaseDen / g};
        }
        if (cfg->aspectX && cfg->aspectY) {
            ax = cfg->aspectX;
            ay = cfg->aspectY;
            aspectGiven = true;
        }
        // Unset leaves the flags as they are; any other mode than interlaced clears both.
        if (cfg->interlace != ZM_INTERLACE_UNSET) {
            c->flags &= ~kFlagIlace;
            if (cfg->interlace == ZM_INTERLACE_INTERLACED)
                c->flags |= kFlagIlace;
        }
        if (cfg->fieldOrder > 0)
            c->field_order = static_cast<AVFieldOrder>(cfg->fieldOrder);

        if (cfg->adjust) {
            auto* copy = static_cast<ZMVideoAdvancedConfig*>(av_malloc(sizeof(ZMVideoAdvancedConfig)));
            if (!copy)
                return nullptr;
            *copy = *cfg->adjust;
            c->opaque = copy;
            // The crop cuts the decoded picture, so it is measured against
            // the source's size, not a configured output size.
            if (!aspectGiven)
                CropAspect(*copy, src.width > 0 ? src.width : c->width, src.height > 0 ? src.height : c->height,
                           ax, ay);
            // A quarter turn exchanges the sides, so 16:9 becomes 9:16. This also applies to a
            // configured aspect, and a rotation of 450 counts as 90.
            const uint32_t deg = copy->rotation % 360;
            if (deg == 90 || deg == 270)
                std::swap(ax, ay);
        }
    }

    // The code below divides by the sum of width and height, so an empty picture has to be turned
    // away here.
    if (c->width < 1 || c->height < 1)
        return nullptr;

    if (c->flags & AV_CODEC_FLAG_QSCALE) {
        // Theora's scale runs the other way, with larger values for better quality: qmin 26 gives
        // 590 and 51 gives 0.
        if (NameIs(enc, "libtheora"))
            c->global_quality = (51 - c->qmin) * 118 / 5;
        // Stretches the 0..51 range of the settings onto 0..63 for libvpx: 26 becomes 32 and 51
        // becomes 63.
        if (vp8) {
            c->qmin = c->qmin * 63 / 51;
            c->qmax = c->qmax * 63 / 51;
        }
    }

    switch (c->codec_id) {
    case AV_CODEC_ID_H263:
    case AV_CODEC_ID_H263P:
        // The size is fixed for both H.263 ids, whatever was configured. The sample aspect
        // calculated at the end keeps the display shape.
        c->width = 176;
        c->height = 144;
        break;
    case AV_CODEC_ID_H264:
        if (c->profile == 11) {
            ApplyBaseline(c.get());
            // Baseline pictures are 4:2:0 only: a 4:2:2 or 4:4:4 source would
            // keep the encoder from opening.
            if (!(cfg && cfg->pixFmt >= 0))
                wantedPixFmt = AV_PIX_FMT_YUV420P;
        }
        if (c->bit_rate) {
            // The upper quantiser falls as there are more bits for each unit of width plus height.
            // At 1920x1080, 1000000 gives 333 and a qmax of 38; 4000000 gives 1333 and the floor
            // of 27. At 600 both branches give 27, so there is no jump.
            const int64_t l = c->bit_rate / (c->height + c->width);
            c->qmin = 1;
            c->qmax = l <= 600 ? static_cast<int>(51 - l / 25) : 27;
        }
        break;
    default:
        break;
    }

    // With neither a bit rate nor a quantiser pair, the picture is coded at the constant quantiser
    // 26.
    if (!c->bit_rate && !quantGiven) {
        c->qmin = c->qmax = 26;
        c->flags |= AV_CODEC_FLAG_QSCALE;
    }
    // libavcodec's MPEG-family encoders weigh rate against distortion with
    // the picture's lambda: without one they spend bits as if quality were
    // free. The lowest allowed quantiser is the quality asked for.
    if ((c->flags & AV_CODEC_FLAG_QSCALE) && c->global_quality <= 0 && ZMTakesFrameLambda(enc))
        c->global_quality = std::max(c->qmin, 1) * FF_QP2LAMBDA;

    // AVI stores no separate presentation times, so reordered pictures could not be described;
    // this overrides configured B frames too.
    if (fmt && fmt->name && std::strcmp(fmt->name, "avi") == 0) {
        c->has_b_frames = 0;
        c->max_b_frames = 0;
    }
    if (fmt && (fmt->flags & AVFMT_GLOBALHEADER))
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (enc) {
        if (enc->capabilities & AV_CODEC_CAP_EXPERIMENTAL)
            c->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
        // JPEG pictures are full range: a limited-range YUV wish becomes its
        // full-range twin, which the MJPEG encoder opens without a compliance
        // override (the picture filter then expands the range).
        if (c->codec_id == AV_CODEC_ID_MJPEG)
            wantedPixFmt = FullRangeTwin(wantedPixFmt);
        // The wish stands only if the encoder lists it; otherwise the first format of the list is
        // used.
        if (enc->pix_fmts) {
            bool listed = false;
            for (const AVPixelFormat* p = enc->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
                listed = listed || *p == wantedPixFmt;
            c->pix_fmt = listed ? static_cast<AVPixelFormat>(wantedPixFmt) : enc->pix_fmts[0];
        }
        if (enc->supported_framerates) {
            // Frame rate and time base are inverses, so the value is turned round for the search
            // and back again. A 1/1000 time base asks for 1000 frames a second, and MPEG-1 settles
            // on 60, stored as 1/60. The compliance level has to be set before this, because it
            // limits the usable rates.
            const AVRational rate{c->time_base.den, c->time_base.num};
            const size_t usable = UsableRates(enc, c->strict_std_compliance);
            if (const AVRational* r = NearestRate(enc->supported_framerates, usable, rate))
                c->time_base = AVRational{r->den, r->num};
        }
    }
    // The picture is scaled to the nearest size the encoder takes: a source
    // whose size it refuses must not lose its pictures (interlaced 4:2:0
    // H.264 takes heights in steps of 4 only; 400x170 becomes 400x168).
    // The sample aspect below keeps the display shape.
    const int askedWidth = c->width, askedHeight = c->height;
    if (ZMFitEncoderSize(c.get(), enc))
        CZMBase::DebugLog("encoder selection: %s takes %dx%d for %dx%d pictures\n", enc ? enc->name : "encoder",
                          c->width, c->height, askedWidth, askedHeight);
    if (c->bit_rate) {
        // The bits of one frame, without the 64-bit overflow of a large rate
        // times a large tick (av_rescale answers INT64_MIN for what cannot fit).
        int64_t frameBits = av_rescale_rnd(c->bit_rate, int64_t(c->time_base.num) * c->ticks_per_frame,
                                           c->time_base.den, AV_ROUND_DOWN);
        // The negative test catches av_rescale's INT64_MIN, so the sum below starts from a value
        // that fits.
        if (frameBits < 0 || frameBits > INT32_MAX)
            frameBits = INT32_MAX;
        // The tolerance covers at least one average frame plus 1000 bits: 4000000 at 25 frames a
        // second gives 161000. This also lifts the tolerance of 1 that ApplyBaseline sets.
        const int64_t tol = frameBits + 1000;
        if (c->bit_rate_tolerance < tol)
            c->bit_rate_tolerance = static_cast<int>(std::min<int64_t>(tol, INT32_MAX));
    }

    // The sample aspect is the display aspect divided by the picture's shape: 16:9 shown from
    // 720x576 is 9216:6480, or 64:45.
    c->sample_aspect_ratio = ZMReduceAspect(ax * c->height, ay * c->width);
    return c.release();
}

AVCodecContext* CZMBase::GetVideoEncCodec(IZMVideoDecoder* source, const AVOutputFormat* format,
                                          const ZMVideoSettings* config)
{
    // Without a source the facts keep their default values, and the choice rests on the format and
    // the settings.
    ZMVideoSourceFacts f;
    if (source) {
        f.pixFmt = source->GetFormat();
        f.width = static_cast<int32_t>(source->GetWidth());
        f.height = static_cast<int32_t>(source->GetHeight());
        f.rate = source->GetFrameRate();
        f.scale = source->GetFrameRateScale();
        f.aspectX = source->GetAspectRatioX();
        f.aspectY = source->GetAspectRatioY();
    }
    return ZMSelectVideoEncoder(f, format, config);
}

AVCodecContext* CZMBase::GetAudioEncCodec(IZMAudioDecoder* source, const AVOutputFormat* format,
                                          const ZMAudioSettings* config)
{
    ZMAudioSourceFacts f;
    if (source) {
        f.sampleFmt = source->GetFormat();
        f.sampleRate = static_cast<int32_t>(source->GetSampleRate());
        f.channels = static_cast<int32_t>(source->GetChannels());
        f.layout = source->GetChanelsLayout();
    }
    return ZMSelectAudioEncoder(f, format, config);
}

// Frees opaque first, because avcodec_free_context does not release it. It must therefore be null
// or come from av_malloc, as the two selection functions leave it. The pointer is passed by value,
// so the caller's own copy dangles afterwards. A null context is accepted, and the result is 1 in
// either case.
uint32_t CZMBase::FreeEncCodec(AVCodecContext* context)
{
    if (context) {
        av_freep(&context->opaque);
        avcodec_free_context(&context);
    }
    return 1;
}

const AVCodec* ZMSettingsEncoder(const AVCodecContext* settings)
{
    if (!settings)
        return nullptr;
    // The encoder the settings were made with comes before a lookup by id: settings for libxvid
    // carry the MPEG-4 id, which alone would lead to another encoder.
    if (settings->codec && av_codec_is_encoder(settings->codec))
        return settings->codec;
    return CZMBase::FindEncoder(settings->codec_id);
}

bool ZMConstantRateVideo(int codecId)
{
    return codecId == AV_CODEC_ID_MPEG1VIDEO || codecId == AV_CODEC_ID_MPEG2VIDEO;
}

// Reads opaque as ZMVideoAdvancedConfig, so it may be called with video settings only: audio
// settings keep a different structure in the same field.
uint32_t ZMSettingsFrameRateFlag(const AVCodecContext* settings)
{
    if (settings && settings->opaque)
        return static_cast<const ZMVideoAdvancedConfig*>(settings->opaque)->frameRateFlag;
    return CZMBase::GetVideoFilterFlag(0);
}

// Copies the fields one by one into a fresh, unopened context. A setting made during selection
// reaches the opened encoder only if it is copied here, so a new one has to be added to this list.
// An empty pointer means that memory ran out.
ZMCodecContextPtr ZMCopyEncoderSettings(const AVCodecContext* s, const AVCodec* codec)
{
    ZMCodecContextPtr c(avcodec_alloc_context3(codec));
    if (!c)
        return c;
    c->codec_type = s->codec_type;
    // The codec may be null; the id then comes from the settings.
    c->codec_id = codec ? codec->id : s->codec_id;
    c->bit_rate = s->bit_rate;
    c->bit_rate_tolerance = s->bit_rate_tolerance;
    c->flags = s->flags;
    c->flags2 = s->flags2;
    c->global_quality = s->global_quality;
    c->compression_level = s->compression_level;
    c->strict_std_compliance = s->strict_std_compliance;
    c->profile = s->profile;
    c->level = s->level;
    c->time_base = s->time_base;
    c->ticks_per_frame = s->ticks_per_frame;
    c->qmin = s->qmin;
    c->qmax = s->qmax;
    if (s->codec_type == AVMEDIA_TYPE_VIDEO) {
        c->width = s->width;
        c->height = s->height;
        c->pix_fmt = s->pix_fmt;
        c->sample_aspect_ratio = s->sample_aspect_ratio;
        c->field_order = s->field_order;
        c->gop_size = s->gop_size;
        c->max_b_frames = s->max_b_frames;
        c->refs = s->refs;
        c->slice_count = s->slice_count;
        c->me_subpel_quality = s->me_subpel_quality;
        c->me_cmp = s->me_cmp;
        c->me_range = s->me_range;
        c->qblur = s->qblur;
        c->qcompress = s->qcompress;
        c->keyint_min = s->keyint_min;
        c->i_quant_factor = s->i_quant_factor;
        c->trellis = s->trellis;
        c->framerate = s->framerate;
    } else if (s->codec_type == AVMEDIA_TYPE_AUDIO) {
        c->sample_fmt = s->sample_fmt;
        c->sample_rate = s->sample_rate;
        // A channel layout can own allocated memory, so it is copied by libavutil and not by
        // assignment, and that copy can fail.
        if (av_channel_layout_copy(&c->ch_layout, &s->ch_layout) < 0)
            return ZMCodecContextPtr();
    }
    // Private options can be copied only between contexts of the same encoder, since each has its
    // own private structure.
    if (codec && s->codec == codec && s->priv_data && c->priv_data && codec->priv_class)
        av_opt_copy(c->priv_data, s->priv_data);
    // The adjustments stay with the settings context. A shared pointer would dangle, or be freed
    // twice, once FreeEncCodec releases them.
    c->opaque = nullptr;
    return c;
}
