// Encoder selection: the codec configuration record, FindEncoder and the
// settings contexts built for video and audio, as tables of cases.
#include "codecconfig/izmcodecconfig.h"
#include "encode/zmencoderselect.h"

#include "base/ffmpeg_ptr.h"
#include "base/izmstream.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/opt.h>
}

#include <climits>
#include <cstring>
#include <functional>

namespace {

// Settings contexts go back through the engine's FreeEncCodec, not avcodec_free_context: a video
// context can carry an adjustments record in opaque (see full_crop_keeps_aspect), a pointer
// FFmpeg's own free function leaves alone. unique_ptr skips the deleter for null, so the cases
// that expect no context need no special handling.
struct ContextDeleter {
    void operator()(AVCodecContext* c) const { CZMBase::FreeEncCodec(c); }
};
using Settings = std::unique_ptr<AVCodecContext, ContextDeleter>;

// A null name means "no container" and reaches the selection as a null format. av_guess_format
// also gives null for a name it does not know, so a misspelt format in a table silently turns into
// a case without a container.
const AVOutputFormat* Fmt(const char* name)
{
    return name ? av_guess_format(name, nullptr, nullptr) : nullptr;
}

// Lets an expectation follow the FFmpeg build at hand, where libxvid and libtheora may or may not
// be present.
bool HasEncoder(const char* name)
{
    return avcodec_find_encoder_by_name(name) != nullptr;
}

// --- the configuration record ---

TEST(CodecConfig, SubtitleStyleAloneLeavesEncoderFieldsUnset)
{
    // A new record has no blocks; each getter gives null until a setter of its kind has run. The
    // selection cases without a configure step depend on this to reach the null-settings path.
    CZMRef<IZMCodecConfig> cfg(CZMBase::NewCodecConfig());
    EXPECT_EQ(cfg->GetVideoConfig(), nullptr);
    EXPECT_EQ(cfg->GetAudioConfig(), nullptr);
    EXPECT_EQ(cfg->GetStreamConfig(), nullptr);
    // Setters answer 1 on success. This one has to create the video block and its overlay before
    // it can store the size, which is why the encoder fields beside it must still read as unset.
    ASSERT_EQ(cfg->SetSubtlTextSize(24), 1u);
    const ZMVideoSettings* v = cfg->GetVideoConfig();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->codecId, 0u);
    EXPECT_EQ(v->bitRate, 0);
    // Unset is -1 here and not 0, because 0 is AV_PIX_FMT_YUV420P, a real choice.
    EXPECT_EQ(v->pixFmt, -1);
    EXPECT_EQ(v->qmin, 0);
    EXPECT_EQ(v->qmax, 0);
    // Sub-blocks are made one by one: the subtitle setter fills the overlay's subtitle part, while
    // the adjustments, the image and the text stay null.
    EXPECT_EQ(v->adjust, nullptr);
    ASSERT_NE(v->overlay, nullptr);
    EXPECT_EQ(v->overlay->subtitle->size, 24u);
    EXPECT_EQ(v->overlay->subtitle->textColor, 0xFFFFFFFFu);
    EXPECT_EQ(v->overlay->image, nullptr);
    EXPECT_EQ(v->overlay->text, nullptr);

    // Encoder choice with such a record keeps every default.
    ZMVideoSourceFacts src{AV_PIX_FMT_YUV420P, 320, 240, 25, 1, 0, 0};
    // The same source goes through selection twice, with the nearly empty record and with none. A
    // field whose unset value was taken for a wish would show up as a difference between the two
    // contexts.
    Settings withRecord(ZMSelectVideoEncoder(src, Fmt("mp4"), v));
    Settings without(ZMSelectVideoEncoder(src, Fmt("mp4"), nullptr));
    ASSERT_TRUE(withRecord && without);
    EXPECT_EQ(withRecord->codec_id, without->codec_id);
    EXPECT_EQ(withRecord->qmin, without->qmin);
    EXPECT_EQ(withRecord->flags, without->flags);
}

TEST(CodecConfig, QualityMapsOntoQuantiser)
{
    // The results fit 51 - q / 2 in integer arithmetic: 99 gives 51 - 49 = 2 and 1 gives 51 - 0 =
    // 51. Two inputs leave the formula: 0 stays 0, the unset value, and 200 is held to 100 and
    // gives 1.
    const struct {
        uint32_t q;
        int expected;
    } cases[] = {{100, 1}, {50, 26}, {1, 51}, {0, 0}, {200, 1}, {99, 2}};
    for (const auto& c : cases) {
        CZMRef<IZMCodecConfig> cfg(CZMBase::NewCodecConfig());
        cfg->SetVideoQuality(c.q);
        // Both ends of the range get the same value, so a quality means one fixed quantiser and
        // leaves the encoder no room to vary it.
        EXPECT_EQ(cfg->GetVideoConfig()->qmin, c.expected) << c.q;
        EXPECT_EQ(cfg->GetVideoConfig()->qmax, c.expected) << c.q;
    }
}

TEST(CodecConfig, CropFractionsClampAndPixelsSwitchBack)
{
    CZMRef<IZMCodecConfig> cfg(CZMBase::NewCodecConfig());
    // Each fraction is clamped to 0..1 by itself: -0.5 becomes 0 and 1.5 becomes 1, while the two
    // in range pass unchanged.
    ASSERT_EQ(cfg->SetVideoCropf(-0.5, 0.25, 1.5, 0.5), 1u);
    // The pointer is read again after SetVideoCrop below, so later setters have to change the
    // existing adjustments block in place and not replace it.
    const ZMVideoAdvancedConfig* a = cfg->GetVideoConfig()->adjust.get();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->cropMode, 1u);
    EXPECT_DOUBLE_EQ(a->cropXf, 0.0);
    EXPECT_DOUBLE_EQ(a->cropYf, 0.25);
    EXPECT_DOUBLE_EQ(a->cropWidthf, 1.0);
    EXPECT_DOUBLE_EQ(a->cropHeightf, 0.5);
    // Brightness and pad colour were not set by this test; they are the values the block is
    // created with.
    EXPECT_EQ(a->brightness, 100u);
    EXPECT_EQ(a->padColor, 0xFF000000u);
    // Pixel values switch cropMode from 1 (fractions) back to 0 (pixels), so the mode follows
    // whichever crop setter ran last.
    ASSERT_EQ(cfg->SetVideoCrop(2, 4, 6, 8), 1u);
    EXPECT_EQ(a->cropMode, 0u);
    EXPECT_EQ(a->cropHeight, 8u);
}

TEST(CodecConfig, FilterFlagKindsOutOfRangeFailButMakeTheBlocks)
{
    CZMRef<IZMCodecConfig> cfg(CZMBase::NewCodecConfig());
    // Kind 5 is one past the last video kind and kind 1 one past the last audio kind; the calls
    // further down show 4 and 0 accepted. A refused call returns 0 but has already created the
    // blocks it would have written to, so a non-null block does not prove that a setting was
    // stored.
    EXPECT_EQ(cfg->SetVideoFilterFlag(5, 1), 0u);
    EXPECT_EQ(cfg->SetAudioFilterFlag(1, 1), 0u);
    ASSERT_NE(cfg->GetVideoConfig(), nullptr);
    EXPECT_NE(cfg->GetVideoConfig()->adjust, nullptr);
    ASSERT_NE(cfg->GetAudioConfig(), nullptr);
    EXPECT_NE(cfg->GetAudioConfig()->adjust, nullptr);
    EXPECT_EQ(cfg->SetVideoFilterFlag(4, 7), 1u);
    EXPECT_EQ(cfg->GetVideoConfig()->adjust->line1080Flag, 7u);
    EXPECT_EQ(cfg->SetAudioFilterFlag(0, 1), 1u);
    EXPECT_EQ(cfg->GetAudioConfig()->adjust->padDropFlag, 1u);
}

TEST(CodecConfig, InterlaceModes)
{
    // The top-field argument counts just for mode 1, where it picks between TB and BT. Mode 0 is
    // progressive even with top set, and mode 2 stands for a value outside the two known modes and
    // leaves both fields undecided.
    const struct {
        uint32_t mode, top;
        ZMInterlaceMode expected;
        int field;
    } cases[] = {
        {1, 1, ZM_INTERLACE_INTERLACED, AV_FIELD_TB},
        {1, 0, ZM_INTERLACE_INTERLACED, AV_FIELD_BT},
        {0, 1, ZM_INTERLACE_PROGRESSIVE, AV_FIELD_PROGRESSIVE},
        {2, 1, ZM_INTERLACE_UNSET, AV_FIELD_UNKNOWN},
    };
    for (const auto& c : cases) {
        CZMRef<IZMCodecConfig> cfg(CZMBase::NewCodecConfig());
        cfg->SetVideoInterlaced(c.mode, c.top);
        EXPECT_EQ(cfg->GetVideoConfig()->interlace, c.expected) << c.mode;
        EXPECT_EQ(cfg->GetVideoConfig()->fieldOrder, c.field) << c.mode;
    }
}

TEST(CodecConfig, StreamsAndStringsAreHeldAndReplaced)
{
    // Any two streams: callback streams need no file.
    IZMStream* first = CZMBase::NewStreamConfig()->GetStream();
    // The test owns one reference to each stream from here on and gives it up in the last two
    // checks.
    IZMStream* second = CZMBase::NewStreamConfig()->GetStream();
    ASSERT_TRUE(first && second);
    {
        // The inner scope destroys the record before the final Release calls, so those can show
        // that it let go of everything it held.
        CZMRef<IZMCodecConfig> cfg(CZMBase::NewCodecConfig());
        cfg->SetSubtlStream(first);
        // Replacing the stream has to release the first one; a leaked reference would make the
        // count below 3 instead of 2.
        cfg->SetSubtlStream(second);
        EXPECT_EQ(cfg->GetStreamConfig()->subtitleStream.get(), second);
        // One reference each: the caller's; the record holds one more on the second.
        EXPECT_EQ(first->AddRef(), 2);
        first->Release();
        // AddRef returns the new count, so the figure includes the reference this very call takes:
        // the caller's, the record's and the probe's make 3. The Release that follows undoes the
        // probe.
        EXPECT_EQ(second->AddRef(), 3);
        second->Release();

        char name[] = "Sans";
        cfg->SetWatermarkTextFont(name);
        // Changing the caller's buffer after the call shows that the record keeps its own copy of
        // the string.
        name[0] = 'X';
        EXPECT_STREQ(cfg->GetVideoConfig()->overlay->text->fontName.get(), "Sans");
        // Null clears the stored name; the text block itself stays.
        cfg->SetWatermarkTextFont(nullptr);
        EXPECT_EQ(cfg->GetVideoConfig()->overlay->text->fontName.get(), nullptr);
        cfg->SetWatermarkImage(first);
        // Null drops the image set just before, and with it the reference to the first stream.
        cfg->SetWatermarkImage(nullptr);
        // Left in place on purpose: the second stream is now held both as subtitle and as
        // watermark, and the record's destruction has to release both.
        cfg->SetWatermarkCImage(second);
    }
    // The record is gone and every reference it held with it.
    EXPECT_EQ(first->Release(), 0);
    // Release returns the count that remains, so 0 means the caller's reference was the last one.
    EXPECT_EQ(second->Release(), 0);
}

TEST(CodecConfig, AudioChannelsAndLayoutAgree)
{
    CZMRef<IZMCodecConfig> cfg(CZMBase::NewCodecConfig());
    // Count and layout are kept in step from either side: six channels fill in the 5.1 mask with
    // back speakers, and the stereo mask below brings the count down to 2.
    cfg->SetAudioChannels(6);
    EXPECT_EQ(cfg->GetAudioConfig()->channels, 6);
    EXPECT_EQ(cfg->GetAudioConfig()->channelLayout, static_cast<uint64_t>(AV_CH_LAYOUT_5POINT1_BACK));
    cfg->SetAudioChannelLayout(AV_CH_LAYOUT_STEREO);
    EXPECT_EQ(cfg->GetAudioConfig()->channels, 2);
    // Quality is held to 100 at the top.
    cfg->SetAudioQuality(250);
    EXPECT_EQ(cfg->GetAudioConfig()->quality, 100);
    // The setter takes kbit/s and the record stores bit/s, hence 128 against 128000.
    cfg->SetAudioBitRate(128);
    EXPECT_EQ(cfg->GetAudioConfig()->bitRate, 128000);
}

// --- FindEncoder ---

TEST(FindEncoder, PreferredEncodersByNameThenById)
{
    // The Xvid id is the engine's own: it prefers libxvid and falls back to the native mpeg4
    // encoder. The plain MPEG-4 id gives mpeg4 even where libxvid is present.
    const struct {
        uint32_t id;
        const char* expected; // what Debian's FFmpeg gives
    } cases[] = {
        {AV_CODEC_ID_MP3, "libmp3lame"},
        {AV_CODEC_ID_AAC, "aac"}, // no libfaac: the native encoder
        {AV_CODEC_ID_VORBIS, "libvorbis"},
        {ZM_CODEC_ID_XVID, HasEncoder("libxvid") ? "libxvid" : "mpeg4"},
        {AV_CODEC_ID_MPEG4, "mpeg4"},
        {AV_CODEC_ID_MP2, "mp2"},
        {AV_CODEC_ID_FLAC, "flac"},
    };
    for (const auto& c : cases) {
        const AVCodec* enc = CZMBase::FindEncoder(c.id);
        ASSERT_NE(enc, nullptr) << c.id;
        EXPECT_STREQ(enc->name, c.expected);
    }
    EXPECT_EQ(CZMBase::FindEncoder(0), nullptr);
    // Comparing two lookups, not a name, keeps the check valid in a build without an AMR encoder,
    // where both sides are null.
    EXPECT_EQ(CZMBase::FindEncoder(AV_CODEC_ID_AMR_NB), avcodec_find_encoder(AV_CODEC_ID_AMR_NB));
}

// --- video ---

struct VideoCase {
    const char* name;
    const char* format;
    ZMVideoSourceFacts source;
    // May be empty; then the record stays without a video block and the selection gets null
    // settings.
    std::function<void(IZMCodecConfig*)> configure;
    // Receives the selected context, which can be null, so a check has to test for that before it
    // reads a field.
    std::function<void(const AVCodecContext*)> check;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// VideoCase; without it a case would be printed as raw bytes.
void PrintTo(const VideoCase& c, std::ostream* os)
{
    *os << c.name;
}

class VideoSelection : public ::testing::TestWithParam<VideoCase> {};

TEST_P(VideoSelection, Builds)
{
    // The path of each case: fill a fresh record, select with the case's source and container,
    // hand the result to the check.
    const VideoCase& c = GetParam();
    CZMRef<IZMCodecConfig> cfg(CZMBase::NewCodecConfig());
    if (c.configure)
        c.configure(cfg.get());
    // Declared after cfg and therefore destroyed before it, so the record outlives the context
    // made from it.
    Settings s(ZMSelectVideoEncoder(c.source, Fmt(c.format), cfg->GetVideoConfig()));
    // An ASSERT or GTEST_SKIP inside the check returns from the lambda, not from this function.
    // This has to remain the last statement, or code after it would run on a context that failed
    // its check.
    c.check(s.get());
}

// These shared sources are copied into the table below while it is initialised, so they must stay
// above it.
const ZMVideoSourceFacts k720{AV_PIX_FMT_YUV420P, 1280, 720, 25, 1, 0, 0};
const ZMVideoSourceFacts k320{AV_PIX_FMT_YUV420P, 320, 240, 25, 1, 0, 0};

const VideoCase kVideoCases[] = {
    {"mp4_defaults_to_mpeg4", "mp4", k320, nullptr,
     [](const AVCodecContext* s) {
         ASSERT_NE(s, nullptr);
         EXPECT_EQ(s->codec_id, AV_CODEC_ID_MPEG4);
         EXPECT_STREQ(s->codec->name, "mpeg4");
         EXPECT_EQ(s->gop_size, 32);
         // MP4 keeps the codec's setup data in the file header and not in the stream, which is
         // what this flag asks the encoder for.
         EXPECT_TRUE(s->flags & AV_CODEC_FLAG_GLOBAL_HEADER);
         // No bit rate and no quality: fixed quantiser 26.
         EXPECT_EQ(s->qmin, 26);
         EXPECT_EQ(s->qmax, 26);
         EXPECT_TRUE(s->flags & AV_CODEC_FLAG_QSCALE);
         // The time base is the inverse of the frame rate: 25/1 becomes 1/25.
         EXPECT_EQ(s->time_base.num, 1);
         EXPECT_EQ(s->time_base.den, 25);
         EXPECT_EQ(s->sample_aspect_ratio.num, 1);
         EXPECT_EQ(s->sample_aspect_ratio.den, 1);
     }},
    {"xvid_fourcc_selects_libxvid", "avi", k320, [](IZMCodecConfig* c) { c->SetVideoFormat(ZM_CODEC_ID_XVID); },
     [](const AVCodecContext* s) {
         ASSERT_NE(s, nullptr);
         // The engine's own Xvid id does not reach the context; it carries the standard MPEG-4 id,
         // and just the encoder's name tells the two apart.
         EXPECT_EQ(s->codec_id, AV_CODEC_ID_MPEG4);
         EXPECT_STREQ(s->codec->name, HasEncoder("libxvid") ? "libxvid" : "mpeg4");
         EXPECT_EQ(s->max_b_frames, 0); // avi: no B-frames
     }},
    {"h264_baseline_2000k_720p", "mp4", k720,
     [](IZMCodecConfig* c) {
         c->SetVideoFormat(AV_CODEC_ID_H264);
         c->SetVideoBitRate(2000);
         c->SetVideoProfile(11);
     },
     [](const AVCodecContext* s) {
         ASSERT_NE(s, nullptr);
         EXPECT_EQ(s->qmin, 1);
         // The divisor is width + height: 1280 + 720 = 2000 here, 320 + 240 = 560 in the next
         // case. Up to 600 the cap is 51 - L / 25, which at 600 gives 51 - 24 = 27, so the fixed
         // cap continues the formula without a jump.
         EXPECT_EQ(s->qmax, 27); // L = 2000000 / 2000 = 1000 > 600
         EXPECT_EQ(s->refs, 1);
         EXPECT_EQ(s->me_range, 16);
         EXPECT_TRUE(s->flags & AV_CODEC_FLAG_LOOP_FILTER);
         // A bit rate was given, so the fixed-quantiser flag of the default path must be off; with
         // it the encoder would ignore the rate.
         EXPECT_FALSE(s->flags & AV_CODEC_FLAG_QSCALE);
         // Tolerance raised to one frame's bits + 1000.
         EXPECT_EQ(s->bit_rate_tolerance, 2000000 / 25 + 1000);
         // What the context no longer has goes through the x264 wrapper's own options.
         const struct {
             const char* name;
             int64_t value;
         } priv[] = {{"me_method", 0 /* diamond */}, {"noise_reduction", 0}, {"sc_threshold", 0},
                     {"b_strategy", 0}, {"chromaoffset", 0}};
         for (const auto& o : priv) {
             // Starts at -1 so that a value that was not written cannot pass for the expected 0.
             int64_t v = -1;
             // Asking priv_data directly limits the lookup to the x264 wrapper's options. An
             // unknown name gives a negative result and ends the check with that name in the
             // message.
             ASSERT_GE(av_opt_get_int(s->priv_data, o.name, 0, &v), 0) << o.name;
             EXPECT_EQ(v, o.value) << o.name;
         }
     }},
    {"h264_low_rate_quantiser_cap", "mp4", k320,
     [](IZMCodecConfig* c) {
         c->SetVideoFormat(AV_CODEC_ID_H264);
         c->SetVideoBitRate(100);
     },
     [](const AVCodecContext* s) {
         ASSERT_NE(s, nullptr);
         // L = 100000 / 560 = 178: qmax = 51 - 178 / 25 = 44.
         EXPECT_EQ(s->qmax, 44);
         EXPECT_EQ(s->qmin, 1);
     }},
    {"h263_forces_qcif", "3gp", ZMVideoSourceFacts{AV_PIX_FMT_YUV420P, 5, 4, 25, 1, 0, 0},
     [](IZMCodecConfig* c) { c->SetVideoFormat(AV_CODEC_ID_H263); },
     [](const AVCodecContext* s) {
         ASSERT_NE(s, nullptr);
         // Baseline H.263 codes a short list of picture sizes, so even a 5x4 source is brought to
         // 176x144. The 160x120 source of the 3gp round trips ends at the same size.
         EXPECT_EQ(s->width, 176);
         EXPECT_EQ(s->height, 144);
     }},
    {"wmv2_even_width", "asf", ZMVideoSourceFacts{AV_PIX_FMT_YUV420P, 321, 240, 25, 1, 0, 0},
     [](IZMCodecConfig* c) { c->SetVideoFormat(AV_CODEC_ID_WMV2); },
     [](const AVCodecContext* s) {
         ASSERT_NE(s, nullptr);
         // An odd width loses a column: 321 goes down to 320, not up to 322.
         EXPECT_EQ(s->width, 320);
     }},
    {"mpeg2_gop_and_rate_snapping", "mpegts", ZMVideoSourceFacts{AV_PIX_FMT_YUV420P, 320, 240, 24, 1, 0, 0},
     [](IZMCodecConfig* c) { c->SetVideoFrameRate(2997, 100); },
     [](const AVCodecContext* s) {
         ASSERT_NE(s, nullptr);
         EXPECT_EQ(s->codec_id, AV_CODEC_ID_MPEG2VIDEO);
         // MPEG-2 has its own defaults, a shorter group than the 32 of the MPEG-4 case and two
         // B-frames.
         EXPECT_EQ(s->gop_size, 18);
         EXPECT_EQ(s->max_b_frames, 2);
         // 29.97 snaps to the listed 30000/1001.
         EXPECT_EQ(s->time_base.num, 1001);
         EXPECT_EQ(s->time_base.den, 30000);
     }},
    {"quality_gives_fixed_quantiser", "avi", k320,
     [](IZMCodecConfig* c) {
         c->SetVideoFormat(AV_CODEC_ID_MPEG4);
         c->SetVideoQuality(60);
     },
     [](const AVCodecContext* s) {
         ASSERT_NE(s, nullptr);
         // 51 - 60 / 2 = 21. The VP8 and Theora cases start from this same quantiser and convert
         // it to their own scales.
         EXPECT_EQ(s->qmin, 21);
         EXPECT_EQ(s->qmax, 21);
         EXPECT_TRUE(s->flags & AV_CODEC_FLAG_QSCALE);
     }},
    {"vp8_quantisers_scaled_to_63", "webm", k320,
     [](IZMCodecConfig* c) {
         c->SetVideoFormat(AV_CODEC_ID_VP8);
         c->SetVideoQuality(60); // 21 on the 0..51 scale
     },
     [](const AVCodecContext* s) {
         ASSERT_NE(s, nullptr);
         EXPECT_EQ(s->codec_id, AV_CODEC_ID_VP8);
         // With a null codec there is no encoder name to compare, so this case identifies its
         // result by codec_id.
         EXPECT_EQ(s->codec, nullptr); // encoded through libvpx, not libavcodec
         EXPECT_EQ(s->gop_size, -1);
         // Multiplied before dividing: 21 * 63 = 1323, and 1323 / 51 gives 25 after truncation.
         // Dividing first would give 0.
         EXPECT_EQ(s->qmin, 21 * 63 / 51);
         EXPECT_EQ(s->qmax, 21 * 63 / 51);
     }},
    {"theora_quality_to_global_quality", "ogg", k320,
     [](IZMCodecConfig* c) {
         c->SetVideoFormat(AV_CODEC_ID_THEORA);
         c->SetVideoQuality(60);
     },
     [](const AVCodecContext* s) {
         // The skip has to come before the null check, which could otherwise fail on a build that
         // just lacks the encoder.
         if (!HasEncoder("libtheora"))
             GTEST_SKIP() << "no libtheora";
         ASSERT_NE(s, nullptr);
         // Theora's quality rises as the quantiser falls, hence 51 - 21 = 30. Dividing by 5 gives
         // 6, and 118 is FFmpeg's lambda scale (FF_QP2LAMBDA): 30 * 118 / 5 = 708.
         EXPECT_EQ(s->global_quality, (51 - 21) * 118 / 5);
     }},
    {"configured_size_rate_gop_bframes_refs", "matroska", k320,
     [](IZMCodecConfig* c) {
         c->SetVideoFormat(AV_CODEC_ID_MPEG4);
         c->SetVideoSize(640, 360);
         c->SetVideoFrameRate(60, 2);
         c->SetVideoIFrameDistance(50);
         c->SetVideoBFrameCount(0);
         c->SetVideoRFrameCount(3);
         c->SetVideoInterlaced(1, 1);
     },
     [](const AVCodecContext* s) {
         ASSERT_NE(s, nullptr);
         EXPECT_EQ(s->width, 640);
         EXPECT_EQ(s->height, 360);
         EXPECT_EQ(s->time_base.num, 1);
         // The configured 60/2 is reduced to 30/1 before it is inverted.
         EXPECT_EQ(s->time_base.den, 30);
         EXPECT_EQ(s->gop_size, 50);
         EXPECT_EQ(s->max_b_frames, 0);
         EXPECT_EQ(s->has_b_frames, 0);
         EXPECT_EQ(s->refs, 3);
         EXPECT_TRUE(s->flags & AV_CODEC_FLAG_INTERLACED_DCT);
         EXPECT_TRUE(s->flags & AV_CODEC_FLAG_INTERLACED_ME);
         EXPECT_EQ(s->field_order, AV_FIELD_TB);
         // Display 320:240 stretched onto 640x360 -> sample aspect 3:4.
         EXPECT_EQ(s->sample_aspect_ratio.num, 3);
         // (4 * 360) : (3 * 640) = 1440 : 1920 = 3:4.
         EXPECT_EQ(s->sample_aspect_ratio.den, 4);
     }},
    // A frame's bits at the largest rate and the longest tick do not fit in
    // 64 bits: the tolerance takes the most it can hold.
    {"largest_rate_and_tick_saturate_the_tolerance", "matroska", k320,
     [](IZMCodecConfig* c) {
         c->SetVideoFormat(AV_CODEC_ID_MPEG4);
         c->SetVideoBitRate(0xFFFFFFFFu);
         c->SetVideoFrameRate(1, INT_MAX);
     },
     [](const AVCodecContext* s) {
         ASSERT_NE(s, nullptr);
         // Widened before the multiplication; in 32 bits the product with 1000 would wrap.
         EXPECT_EQ(s->bit_rate, int64_t(0xFFFFFFFFu) * 1000);
         EXPECT_EQ(s->time_base.num, INT_MAX);
         EXPECT_EQ(s->time_base.den, 1);
         // 4294967295000 bit/s times 2147483647 s is about 9.2e21, while int64_t ends near 9.2e18.
         // The field is an int, so the ceiling is INT_MAX.
         EXPECT_EQ(s->bit_rate_tolerance, INT_MAX);
     }},
    {"full_crop_keeps_aspect", "mp4", k320, [](IZMCodecConfig* c) { c->SetVideoCropf(0, 0, 1, 1); },
     [](const AVCodecContext* s) {
         ASSERT_NE(s, nullptr);
         EXPECT_EQ(s->sample_aspect_ratio.num, 1);
         EXPECT_EQ(s->sample_aspect_ratio.den, 1);
         ASSERT_NE(s->opaque, nullptr); // the adjustments travel with the settings
         // opaque is an untyped pointer, so this cast has to match the type that the selection
         // stores there.
         EXPECT_EQ(static_cast<const ZMVideoAdvancedConfig*>(s->opaque)->cropMode, 1u);
     }},
    {"half_width_pixel_crop_halves_aspect", "mp4", k320, [](IZMCodecConfig* c) { c->SetVideoCrop(80, 0, 160, 240); },
     [](const AVCodecContext* s) {
         ASSERT_NE(s, nullptr);
         // Display 4:3 becomes 2:3 on the same 320x240 output: sample aspect 1:2.
         EXPECT_EQ(s->sample_aspect_ratio.num, 1);
         EXPECT_EQ(s->sample_aspect_ratio.den, 2);
     }},
    {"pixel_crop_measured_on_the_source", "mp4", k320,
     [](IZMCodecConfig* c) {
         c->SetVideoCrop(80, 0, 160, 240);
         c->SetVideoSize(640, 240);
     },
     [](const AVCodecContext* s) {
         // Had the 160 pixels been measured against the 640 wide output, the crop would count as a
         // quarter of the width: display 1:3 and a sample aspect of 1:8.
         ASSERT_NE(s, nullptr);
         // Half the source's width: display 2:3, on 640x240 a sample aspect of 1:4.
         EXPECT_EQ(s->sample_aspect_ratio.num, 1);
         EXPECT_EQ(s->sample_aspect_ratio.den, 4);
     }},
    {"rotation_swaps_aspect", "mp4", k320, [](IZMCodecConfig* c) { c->SetVideoRotate(90); },
     [](const AVCodecContext* s) {
         // Rotation turns the display aspect but leaves the output at 320x240, so the sample
         // aspect has to make up the difference.
         ASSERT_NE(s, nullptr);
         // Display 3:4 on 320x240 output: (3 * 240) : (4 * 320) = 9:16.
         EXPECT_EQ(s->sample_aspect_ratio.num, 9);
         EXPECT_EQ(s->sample_aspect_ratio.den, 16);
     }},
    {"given_aspect_wins_over_crop", "mp4", k320,
     [](IZMCodecConfig* c) {
         c->SetVideoCrop(80, 0, 160, 240);
         c->SetVideoAspectRatio(16, 9);
     },
     [](const AVCodecContext* s) {
         ASSERT_NE(s, nullptr);
         // (16 * 240) : (9 * 320) = 3840 : 2880 = 4:3. The crop alone would have given 1:2, as in
         // half_width_pixel_crop_halves_aspect.
         EXPECT_EQ(s->sample_aspect_ratio.num, 4);
         EXPECT_EQ(s->sample_aspect_ratio.den, 3);
     }},
    {"jpeg_takes_full_range_pictures", "mjpeg", k320, [](IZMCodecConfig* c) { c->SetVideoFormat(AV_CODEC_ID_MJPEG); },
     [](const AVCodecContext* s) {
         ASSERT_NE(s, nullptr);
         EXPECT_EQ(s->pix_fmt, AV_PIX_FMT_YUVJ420P);
         // The settings open as they are: no compliance override is needed.
         ZMCodecContextPtr opened(avcodec_alloc_context3(s->codec));
         ASSERT_TRUE(opened);
         // Four fields are carried over and the rest stay at FFmpeg's defaults,
         // strict_std_compliance among them, so the open succeeds on the pixel format's own merit.
         opened->width = s->width;
         opened->height = s->height;
         opened->pix_fmt = s->pix_fmt;
         opened->time_base = s->time_base;
         EXPECT_GE(avcodec_open2(opened.get(), s->codec, nullptr), 0);
     }},
    {"no_size_no_context", "mp4", ZMVideoSourceFacts{}, nullptr,
     [](const AVCodecContext* s) { EXPECT_EQ(s, nullptr); }},
    {"unknown_codec_no_context", "mp4", k320, [](IZMCodecConfig* c) { c->SetVideoFormat(0x7FFFFFFF); },
     [](const AVCodecContext* s) { EXPECT_EQ(s, nullptr); }},
};

// The generator puts the case's name into the test's name, which makes single cases selectable
// with a filter. googletest therefore needs names that are unique in the table and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, VideoSelection, ::testing::ValuesIn(kVideoCases),
                         [](const ::testing::TestParamInfo<VideoCase>& i) { return std::string(i.param.name); });

TEST(VideoSelectionMath, AspectReductionClampsTo16Bits)
{
    // A zero on either side gives 0:1, an unknown aspect. The last two fit scaling the larger side
    // to 65535 and rounding the other: 65537 * 65535 / 131072 is just under 32768, and 65535 /
    // 200000 rounds to 0, so a tiny ratio can end with a zero numerator.
    const struct {
        int64_t num, den;
        int expNum, expDen;
    } cases[] = {
        {4 * 240, 3 * 320, 1, 1}, {0, 5, 0, 1}, {5, 0, 0, 1}, {131072, 65537, 65535, 32768}, {1, 200000, 0, 65535},
    };
    for (const auto& c : cases) {
        const AVRational r = ZMReduceAspect(c.num, c.den);
        EXPECT_EQ(r.num, c.expNum) << c.num << ":" << c.den;
        EXPECT_EQ(r.den, c.expDen) << c.num << ":" << c.den;
    }
}

TEST(AudioSelectionMath, Mp2BitRatesSnapToTheLayerTwoTable)
{
    // The nearest legal rate wins: 88200 is 8200 above 80000 but 7800 below 96000. On a tie the
    // lower one is taken, as 40 is 8 away from both 32 and 48. Rates past the end stop at the top
    // entry, 384 for the full sample rates and 160 for the half ones.
    const struct {
        int rate, channels;
        uint32_t kbps; // configured; 0 = none
        int64_t expected;
    } cases[] = {
        {44100, 2, 0, 96000},  // 88200
        {44100, 1, 0, 48000},  // 44100
        {48000, 2, 0, 96000},  // 96000 exactly
        {22050, 2, 0, 48000},  // 44100 on the half-rate table
        {16000, 1, 0, 16000},  // 16000 exactly
        {44100, 2, 100, 96000},
        {44100, 2, 500, 384000},
        {24000, 2, 250, 160000},
        {48000, 2, 40, 32000}, // between 32 and 48: the lower
    };
    for (const auto& c : cases) {
        CZMRef<IZMCodecConfig> cfg(CZMBase::NewCodecConfig());
        cfg->SetAudioFormat(AV_CODEC_ID_MP2);
        // Zero is not passed on, so the record's bit rate stays unset and the selection falls back
        // to sample rate x channels.
        if (c.kbps)
            cfg->SetAudioBitRate(c.kbps);
        // The layout mask is 0, leaving the channel count as the sole description of the layout.
        const ZMAudioSourceFacts src{AV_SAMPLE_FMT_S16, c.rate, c.channels, 0};
        Settings s(ZMSelectAudioEncoder(src, nullptr, cfg->GetAudioConfig()));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->sample_rate, c.rate);
        EXPECT_EQ(s->bit_rate, c.expected) << c.rate << " Hz x " << c.channels << ", " << c.kbps << " kbit/s";
        // The encoder opens with it.
        ZMCodecContextPtr open(ZMCopyEncoderSettings(s.get(), s->codec));
        ASSERT_TRUE(open);
        // FFmpeg's MP2 encoder refuses bit rates outside its table, so opening confirms the
        // expected values independently. It works on a copy, and the selected settings stay
        // unopened.
        EXPECT_EQ(avcodec_open2(open.get(), s->codec, nullptr), 0) << c.rate << " " << c.kbps;
    }
}

// --- audio ---

struct AudioCase {
    // Filled and run like a VideoCase, with audio facts and ZMSelectAudioEncoder in place of the
    // video ones.
    const char* name;
    const char* format;
    ZMAudioSourceFacts source;
    std::function<void(IZMCodecConfig*)> configure;
    std::function<void(const AVCodecContext*)> check;
};

void PrintTo(const AudioCase& c, std::ostream* os)
{
    *os << c.name;
}

class AudioSelection : public ::testing::TestWithParam<AudioCase> {};

TEST_P(AudioSelection, Builds)
{
    const AudioCase& c = GetParam();
    CZMRef<IZMCodecConfig> cfg(CZMBase::NewCodecConfig());
    // As for video, an empty configure leaves the audio block unmade and the selection gets null
    // settings.
    if (c.configure)
        c.configure(cfg.get());
    Settings s(ZMSelectAudioEncoder(c.source, Fmt(c.format), cfg->GetAudioConfig()));
    c.check(s.get());
}

const ZMAudioSourceFacts kStereo{AV_SAMPLE_FMT_S16, 44100, 2, AV_CH_LAYOUT_STEREO};
// Six and eight channels are more than some encoders accept, which forces the selection to reduce
// them.
const ZMAudioSourceFacts kSix{AV_SAMPLE_FMT_FLTP, 48000, 6, AV_CH_LAYOUT_5POINT1};
const ZMAudioSourceFacts kEight{AV_SAMPLE_FMT_FLTP, 48000, 8, AV_CH_LAYOUT_7POINT1};

const AudioCase kAudioCases[] = {
    {"mp3_caps_six_channels_to_two", "mp3", kSix, nullptr,
     [](const AVCodecContext* s) {
         ASSERT_NE(s, nullptr);
         EXPECT_STREQ(s->codec->name, "libmp3lame");
         EXPECT_EQ(s->ch_layout.nb_channels, 2);
         EXPECT_EQ(s->sample_fmt, AV_SAMPLE_FMT_FLTP); // the wanted format is listed
         EXPECT_EQ(s->bit_rate, 48000 * 2);             // no bit rate: rate x channels
         // Audio time is counted in samples: one tick of the time base is one sample.
         EXPECT_EQ(s->time_base.den, 48000);
     }},
    {"ac3_caps_eight_channels", "ac3", kEight, nullptr,
     [](const AVCodecContext* s) {
         ASSERT_NE(s, nullptr);
         // Seven by the cap; the encoder's layout list then takes the nearest it has.
         EXPECT_LE(s->ch_layout.nb_channels, 7);
         // A range and not a number, since the final layout comes from the encoder's list; the
         // lower bound catches a needless fold down to stereo.
         EXPECT_GE(s->ch_layout.nb_channels, 6);
     }},
    {"aac_native_settings", "mp4", kEight, [](IZMCodecConfig* c) { c->SetAudioFormat(AV_CODEC_ID_AAC); },
     [](const AVCodecContext* s) {
         ASSERT_NE(s, nullptr);
         EXPECT_STREQ(s->codec->name, "aac");
         EXPECT_LE(s->ch_layout.nb_channels, 6);
         EXPECT_EQ(s->profile, FF_PROFILE_AAC_LOW);
         EXPECT_EQ(s->sample_fmt, AV_SAMPLE_FMT_FLTP);
         EXPECT_TRUE(s->flags & AV_CODEC_FLAG_GLOBAL_HEADER);
     }},
    {"aac_quality_mapping", "mp4", kStereo,
     [](IZMCodecConfig* c) {
         c->SetAudioFormat(AV_CODEC_ID_AAC);
         c->SetAudioQuality(50);
     },
     [](const AVCodecContext* s) {
         ASSERT_NE(s, nullptr);
         EXPECT_TRUE(s->flags & AV_CODEC_FLAG_QSCALE);
         // Compared with the engine's own conversion function, so this checks that the mapping is
         // applied, not the numbers it yields.
         EXPECT_EQ(s->global_quality, ZMAacQualityToLambda(50));
     }},
    {"mp3_quality_mapping", "mp3", kStereo, [](IZMCodecConfig* c) { c->SetAudioQuality(50); },
     [](const AVCodecContext* s) {
         ASSERT_NE(s, nullptr);
         // LAME's scale runs the other way, lower being better: 1180 - 590 = 590, which is 5 *
         // 118, while quality 100 would give 0.
         EXPECT_EQ(s->global_quality, 1180 - 50 * 118 / 10);
     }},
    {"libvorbis_quality_mapping", "ogg", kStereo, [](IZMCodecConfig* c) { c->SetAudioQuality(45); },
     [](const AVCodecContext* s) {
         ASSERT_NE(s, nullptr);
         EXPECT_STREQ(s->codec->name, "libvorbis");
         // 45 * 118 / 9 = 590, less 118 gives 472, or 4 * 118. The subtraction is there because
         // the Vorbis scale begins at -1.
         EXPECT_EQ(s->global_quality, 45 * 118 / 9 - 118);
     }},
    // AMR is the engine's own encoder: settings without an FFmpeg codec.
    {"amr_nb_engine_settings", "3gp", kStereo, [](IZMCodecConfig* c) { c->SetAudioFormat(AV_CODEC_ID_AMR_NB); },
     [](const AVCodecContext* s) {
         ASSERT_NE(s, nullptr);
         EXPECT_EQ(s->codec_id, AV_CODEC_ID_AMR_NB);
         // The 44100 Hz stereo source does not carry over: AMR narrow-band is 8000 Hz mono, so
         // samples have to be converted to these settings before encoding.
         EXPECT_EQ(s->sample_rate, 8000);
         EXPECT_EQ(s->ch_layout.nb_channels, 1);
         EXPECT_EQ(s->sample_fmt, AV_SAMPLE_FMT_S16);
         EXPECT_EQ(s->bit_rate, 7950);
     }},
    {"amr_wb_engine_settings", "3gp", kStereo, [](IZMCodecConfig* c) { c->SetAudioFormat(AV_CODEC_ID_AMR_WB); },
     [](const AVCodecContext* s) {
         ASSERT_NE(s, nullptr);
         EXPECT_EQ(s->codec_id, AV_CODEC_ID_AMR_WB);
         EXPECT_EQ(s->sample_rate, 16000);
         EXPECT_EQ(s->ch_layout.nb_channels, 1);
         EXPECT_EQ(s->sample_fmt, AV_SAMPLE_FMT_S16);
         EXPECT_EQ(s->bit_rate, 15850);
     }},
    {"swf_adpcm_rate", "flv", ZMAudioSourceFacts{AV_SAMPLE_FMT_S16, 48000, 1, AV_CH_LAYOUT_MONO},
     [](IZMCodecConfig* c) { c->SetAudioFormat(AV_CODEC_ID_ADPCM_SWF); },
     [](const AVCodecContext* s) {
         ASSERT_NE(s, nullptr);
         // 48000 goes to 22050 for this codec in FLV, whereas swf_lowers_48000 below ends at
         // 44100.
         EXPECT_EQ(s->sample_rate, 22050);
     }},
    // SWF's three rates: a source on one keeps it, one between two goes up to
    // the next, one above the highest comes down to it.
    {"swf_keeps_11025", "swf", ZMAudioSourceFacts{AV_SAMPLE_FMT_S16, 11025, 1, AV_CH_LAYOUT_MONO}, nullptr,
     [](const AVCodecContext* s) {
         ASSERT_NE(s, nullptr);
         EXPECT_EQ(s->sample_rate, 11025);
     }},
    {"swf_keeps_22050", "swf", ZMAudioSourceFacts{AV_SAMPLE_FMT_S16, 22050, 2, AV_CH_LAYOUT_STEREO}, nullptr,
     [](const AVCodecContext* s) {
         ASSERT_NE(s, nullptr);
         EXPECT_EQ(s->sample_rate, 22050);
     }},
    {"swf_raises_16000", "swf", ZMAudioSourceFacts{AV_SAMPLE_FMT_S16, 16000, 1, AV_CH_LAYOUT_MONO}, nullptr,
     [](const AVCodecContext* s) {
         ASSERT_NE(s, nullptr);
         // Rounding up matters here: 16000 is nearer to 11025 (4975 away) than to 22050 (6050
         // away), so a nearest-rate rule would fail this case.
         EXPECT_EQ(s->sample_rate, 22050);
     }},
    {"swf_lowers_48000", "swf", ZMAudioSourceFacts{AV_SAMPLE_FMT_S16, 48000, 2, AV_CH_LAYOUT_STEREO}, nullptr,
     [](const AVCodecContext* s) {
         ASSERT_NE(s, nullptr);
         EXPECT_EQ(s->sample_rate, 44100);
     }},
    {"wma_rate_and_floor", "asf", ZMAudioSourceFacts{AV_SAMPLE_FMT_FLTP, 96000, 1, AV_CH_LAYOUT_MONO}, nullptr,
     [](const AVCodecContext* s) {
         ASSERT_NE(s, nullptr);
         EXPECT_EQ(s->codec_id, AV_CODEC_ID_WMAV2);
         EXPECT_EQ(s->sample_rate, 48000);
         // Equals the capped rate times one channel; the source's own 96000 Hz would have given
         // twice that.
         EXPECT_EQ(s->bit_rate, 48000);
     }},
    {"flac_high_rate_rounded", "flac", ZMAudioSourceFacts{AV_SAMPLE_FMT_S16, 96003, 2, AV_CH_LAYOUT_STEREO}, nullptr,
     [](const AVCodecContext* s) {
         ASSERT_NE(s, nullptr);
         // FLAC's frame header can state a rate above 65535 Hz in steps of 10 Hz at the finest, so
         // 96003 has to be rounded.
         EXPECT_EQ(s->sample_rate, 96000);
     }},
    {"mp2_rate_snaps_to_list", "mpegts", ZMAudioSourceFacts{AV_SAMPLE_FMT_S16, 44000, 2, AV_CH_LAYOUT_STEREO}, nullptr,
     [](const AVCodecContext* s) {
         ASSERT_NE(s, nullptr);
         EXPECT_EQ(s->codec_id, AV_CODEC_ID_MP2);
         EXPECT_EQ(s->sample_rate, 44100);
         EXPECT_EQ(s->sample_fmt, AV_SAMPLE_FMT_S16);
     }},
    {"mp2_default_rate_is_a_legal_one", "mpegts", kStereo, nullptr,
     [](const AVCodecContext* s) {
         ASSERT_NE(s, nullptr);
         EXPECT_EQ(s->codec_id, AV_CODEC_ID_MP2);
         // 44100 x 2 = 88200 is not in the layer II table; 96 kbit/s is the nearest.
         EXPECT_EQ(s->bit_rate, 96000);
     }},
    {"configured_rate_channels_bitrate", "matroska", kSix,
     [](IZMCodecConfig* c) {
         c->SetAudioFormat(AV_CODEC_ID_AC3);
         c->SetAudioSampleRate(32000);
         c->SetAudioChannels(1);
         c->SetAudioBitRate(96);
     },
     [](const AVCodecContext* s) {
         ASSERT_NE(s, nullptr);
         // Each configured value replaces the source's 48000 Hz and six channels, and 32000 is a
         // rate AC-3 has, so no snapping alters it.
         EXPECT_EQ(s->sample_rate, 32000);
         EXPECT_EQ(s->ch_layout.nb_channels, 1);
         EXPECT_EQ(s->bit_rate, 96000);
     }},
    {"no_rate_no_context", "mp3", ZMAudioSourceFacts{}, nullptr,
     [](const AVCodecContext* s) { EXPECT_EQ(s, nullptr); }},
};

// The prefix Cases is shared with the video table without a clash because the suite names differ.
INSTANTIATE_TEST_SUITE_P(Cases, AudioSelection, ::testing::ValuesIn(kAudioCases),
                         [](const ::testing::TestParamInfo<AudioCase>& i) { return std::string(i.param.name); });

} // namespace
