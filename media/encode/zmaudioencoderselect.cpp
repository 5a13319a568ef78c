// Choosing and setting up the audio encoder for an output: codec, sample
// format, rate, channels and bit rate, from the source and the settings.
#include "zmencoderselect.h"
#include "zmencoderselectshared.h"

#include "zmamraudioencoder.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <bitset>
#include <cstdlib>

using zmencoderselect::ApplyProfileLevelCompression;
using zmencoderselect::LogError;
using zmencoderselect::NameIs;
using zmencoderselect::SettingsPtr;

namespace {

// A layout mask has one bit per speaker, so the number of set bits is the channel count: 0x3
// (front left and right) gives 2, 0x3F gives 6, and 0 gives 0.
int MaskChannels(uint64_t mask)
{
    return static_cast<int>(std::bitset<64>(mask).count());
}

// The table ascends, so the first entry not below the rate wins: 8000 gives 11025, 16000 gives
// 22050, 32000 gives 44100, and 48000 runs past the loop to 44100.
int SwfSampleRate(int rate)
{
    static const int kRates[] = {11025, 22050, 44100};
    for (int r : kRates) {
        if (rate <= r)
            return r;
    }
    return kRates[2];
}

// The result is 0 when libavutil has no native layout for the count. The selection reads 0 as "no
// mask" and then sets the layout from the count alone.
uint64_t DefaultMask(int channels)
{
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, channels);
    const uint64_t mask = layout.order == AV_CHANNEL_ORDER_NATIVE ? layout.u.mask : 0;
    av_channel_layout_uninit(&layout);
    return mask;
}

// MPEG audio layer II takes only the bit rates of its table (MPEG-1 for 32 kHz
// and up, the half-rate extension below): the nearest one, the lower of two
// at equal distance.
int64_t NearestMp2BitRate(int64_t bitRate, int sampleRate)
{
    // Both tables are in kbit/s and must keep 14 entries each, because the loop bound below is
    // fixed. Stereo at 44100 with the default of 88200 bits per second ends at 96000 (7800 away,
    // while 80000 is 8200 away).
    static const int kMpeg1[] = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
    static const int kHalfRate[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    const int* table = sampleRate < 32000 ? kHalfRate : kMpeg1;
    int64_t best = int64_t(table[0]) * 1000;
    for (int i = 1; i < 14; ++i) {
        const int64_t r = int64_t(table[i]) * 1000;
        if (std::llabs(r - bitRate) < std::llabs(best - bitRate))
            best = r;
    }
    return best;
}

} // namespace

// Builds the settings in a fixed order: source values, then the configured ones, then the limits
// of the codec, then the lists of the encoder. The MP2 and AMR bit rates, the channel layout and
// the time base come last because they depend on the final rate and channel count. Null means no
// encoder, no memory, or a rate or channel count below 1. The caller owns the result and gives it
// back through CZMBase::FreeEncCodec, which also frees the adjustments in opaque.
AVCodecContext* ZMSelectAudioEncoder(const ZMAudioSourceFacts& src, const AVOutputFormat* fmt,
                                     const ZMAudioSettings* cfg)
{
    // The container's default codec applies only when the settings name none. With neither, id
    // stays 0, for which FindEncoder has no encoder, and the call fails below.
    uint32_t id = fmt ? fmt->audio_codec : 0;
    if (cfg && cfg->codecId)
        id = cfg->codecId;
    // AMR is encoded by the engine itself (CZMAmrAudioEncoder).
    const bool amr = ZMIsAmr(id);
    const AVCodec* enc = amr ? nullptr : CZMBase::FindEncoder(id);
    if (!enc && !amr) {
        const AVCodecDescriptor* d = id <= 0xFFFFFu ? avcodec_descriptor_get(static_cast<AVCodecID>(id)) : nullptr;
        LogError("no audio encoder for codec %s (id %u)\n", d ? d->name : "unknown", id);
        return nullptr;
    }

    SettingsPtr c(avcodec_alloc_context3(enc));
    if (!c)
        return nullptr;
    c->codec_type = AVMEDIA_TYPE_AUDIO;
    c->codec_id = enc ? enc->id : static_cast<AVCodecID>(id);
    c->sample_fmt = AV_SAMPLE_FMT_S16;
    c->sample_rate = src.sampleRate;
    int channels = src.channels;
    uint64_t layout = src.layout;
    c->bit_rate = 0;
    c->bit_rate_tolerance = 10000;

    // The wish is kept apart from c->sample_fmt: it is checked against the encoder's list further
    // down, and a negative value means there is no wish.
    int wantedFmt = src.sampleFmt;
    int quality = 0;
    if (cfg) {
        ApplyProfileLevelCompression(c.get(), *cfg);
        if (cfg->sampleFmt >= 0) {
            c->sample_fmt = static_cast<AVSampleFormat>(cfg->sampleFmt);
            wantedFmt = cfg->sampleFmt;
        }
        if (cfg->sampleRate)
            c->sample_rate = cfg->sampleRate;
        // A configured count without a layout drops the source's mask, so the default arrangement
        // of that count is used even when the source has as many channels in another arrangement.
        if (cfg->channels) {
            channels = cfg->channels;
            if (!cfg->channelLayout)
                layout = 0;
        }
        if (cfg->channelLayout)
            layout = cfg->channelLayout;
        // A bit rate takes precedence; the quality is looked at only when the bit rate is 0.
        if (cfg->bitRate) {
            c->bit_rate = cfg->bitRate;
        } else if (cfg->quality) {
            // The unscaled value is kept because global_quality is converted to the encoder's own
            // scale below, while the AMR and WMA cases still calculate with the configured number.
            quality = cfg->quality;
            c->global_quality = quality;
            c->flags |= AV_CODEC_FLAG_QSCALE;
        }
        if (cfg->adjust) {
            // The context gets its own copy, so it does not depend on the lifetime of cfg. It has
            // to come from av_malloc because FreeEncCodec releases it with av_freep.
            auto* copy = static_cast<ZMAudioAdvancedConfig*>(av_malloc(sizeof(ZMAudioAdvancedConfig)));
            if (!copy)
                return nullptr;
            *copy = *cfg->adjust;
            c->opaque = copy;
        }
    }

    // Makes count and mask agree, with the count deciding: 2 channels with mask 0x3F get the
    // stereo mask, and no count with mask 0x3F gives 6 channels.
    if (channels && !layout)
        layout = DefaultMask(channels);
    else if (!channels && layout)
        channels = MaskChannels(layout);
    else if (layout && MaskChannels(layout) != channels)
        layout = DefaultMask(channels);
    if (c->sample_rate < 1 || channels < 1)
        return nullptr;

    // Converts one quality number to the scale each encoder reads from global_quality. For 50 that
    // is 590 for vorbis, 537 for libvorbis, 0 for libtwolame and 124 for aac. The libmp3lame scale
    // runs backwards: 0 gives 1180, 50 gives 590 and 100 gives 0.
    if (c->flags & AV_CODEC_FLAG_QSCALE) {
        const int q = c->global_quality;
        if (NameIs(enc, "vorbis"))
            c->global_quality = q * 118 / 10;
        else if (NameIs(enc, "libvorbis"))
            c->global_quality = q * 118 / 9 - 118;
        else if (NameIs(enc, "libtwolame"))
            c->global_quality = q / 5 - 10;
        else if (NameIs(enc, "libmp3lame"))
            c->global_quality = 1180 - q * 118 / 10;
        else if (NameIs(enc, "libfaac"))
            c->global_quality = q * 5782 / 10 + 1180;
        else if (NameIs(enc, "libspeex"))
            c->global_quality = q * 118 / 10;
        else if (NameIs(enc, "aac"))
            c->global_quality = ZMAacQualityToLambda(q);
    }

    // Capping clears the mask as well, since it describes the old count; the default mask is
    // filled in after the switch. With (7, 6), 6 channels pass and 8 become 6.
    auto capChannels = [&](int limit, int to) {
        if (channels >= limit) {
            channels = to;
            layout = 0;
        }
    };
    bool rateDone = false;
    switch (c->codec_id) {
    case AV_CODEC_ID_ADPCM_SWF:
        if (c->sample_rate != 11025 && c->sample_rate != 22050 && c->sample_rate != 44100)
            c->sample_rate = 22050;
        break;
    case AV_CODEC_ID_AMR_NB:
    case AV_CODEC_ID_AMR_WB: {
        // Rate, channel count and sample format are fixed for each AMR variant, so they replace
        // whatever the source or the settings gave.
        const bool nb = c->codec_id == AV_CODEC_ID_AMR_NB;
        c->sample_rate = nb ? 8000 : 16000;
        channels = 1;
        layout = 0;
        // The engine's AMR encoder takes 16-bit samples only.
        c->sample_fmt = AV_SAMPLE_FMT_S16;
        if (quality) {
            int n = 0;
            const int* rates = ZMAmrBitRates(c->codec_id, &n);
            // A quality outside 0..100 still picks a listed rate.
            int64_t index = int64_t(quality) * n / 100;
            // With a list of 8 rates, quality 50 picks index 4, while 100 gives 8 and is clamped
            // to 7, the last entry.
            index = index < 0 ? 0 : index > n - 1 ? n - 1 : index;
            c->bit_rate = rates[index];
            rateDone = true;
        }
        break;
    }
    case AV_CODEC_ID_MP2:
    case AV_CODEC_ID_MP3:
    case AV_CODEC_ID_MP1:
        capChannels(3, 2);
        break;
    case AV_CODEC_ID_AAC:
        capChannels(7, 6);
        if (NameIs(enc, "aac")) {
            c->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
            // This format stands only if the encoder lists none; otherwise the choice from the
            // list below replaces it.
            c->sample_fmt = AV_SAMPLE_FMT_FLT;
            c->profile = FF_PROFILE_AAC_LOW;
        }
        break;
    case AV_CODEC_ID_AC3:
        capChannels(8, 7);
        break;
    case AV_CODEC_ID_DTS:
        capChannels(7, 6);
        break;
    case AV_CODEC_ID_VORBIS:
        if (NameIs(enc, "vorbis")) {
            c->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
            channels = 2;
            layout = 0;
            c->flags |= AV_CODEC_FLAG_QSCALE;
            // The quality follows from the bits per sample over two channels: 128000 at 44100 Hz
            // is about 1.45 bits, which gives 1027. The sample rate was checked to be at least 1,
            // so the division is defined.
            c->global_quality = c->bit_rate
                                    ? static_cast<int>(double(c->bit_rate) / (c->sample_rate * 2.0) * 708)
                                    : 708;
        }
        break;
    case AV_CODEC_ID_WMAV1:
    case AV_CODEC_ID_WMAV2:
        if (c->sample_rate > 48000)
            c->sample_rate = 48000;
        if (channels > 2) {
            channels = 2;
            layout = 0;
        }
        // Without a bit rate, one bit per sample is the base, and quality 30 leaves it as it is:
        // 44100 Hz stereo gives 88200, and 147000 with quality 50. The floor below then lifts
        // small results, such as 8000 for 8 kHz mono, to 24000.
        if (!c->bit_rate) {
            int64_t b = int64_t(c->sample_rate) * channels;
            if (quality)
                b = b * quality / 30;
            c->bit_rate = b;
        }
        if (c->bit_rate < 24000)
            c->bit_rate = 24000;
        rateDone = true;
        break;
    case AV_CODEC_ID_FLAC:
        if (channels > 8) {
            channels = 8;
            layout = 0;
        }
        // High rates are rounded to a multiple of 10 and capped at 655340: 96000 stays, 96004
        // becomes 96000 and 96005 becomes 96010.
        if (c->sample_rate >= 65535)
            c->sample_rate = std::min((c->sample_rate + 5) / 10 * 10, 655340);
        break;
    default:
        break;
    }

    if (!rateDone && !c->bit_rate)
        c->bit_rate = int64_t(c->sample_rate) * channels;
    // Cases above that changed the channel count left the mask at 0, so it is rebuilt here, before
    // the encoder's layouts are compared with it.
    if (!layout)
        layout = DefaultMask(channels);
    if (fmt && (fmt->flags & AVFMT_GLOBALHEADER))
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (enc && (enc->capabilities & AV_CODEC_CAP_EXPERIMENTAL))
        c->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;

    if (enc && enc->sample_fmts) {
        auto listed = [&](int f) {
            for (const AVSampleFormat* s = enc->sample_fmts; *s != AV_SAMPLE_FMT_NONE; ++s)
                if (*s == f)
                    return true;
            return false;
        };
        if (wantedFmt >= 0 && listed(wantedFmt)) {
            c->sample_fmt = static_cast<AVSampleFormat>(wantedFmt);
        } else {
            // The second choice is the same sample type in the other arrangement: a wish for S16
            // is met by S16P, which changes only the interleaving and no sample value. Failing
            // that, the encoder's first format is taken.
            AVSampleFormat twin = AV_SAMPLE_FMT_NONE;
            if (wantedFmt >= 0) {
                const auto w = static_cast<AVSampleFormat>(wantedFmt);
                twin = av_sample_fmt_is_planar(w) ? av_get_packed_sample_fmt(w) : av_get_planar_sample_fmt(w);
            }
            c->sample_fmt = twin != AV_SAMPLE_FMT_NONE && listed(twin) ? twin : enc->sample_fmts[0];
        }
    }
    // SWF's sound header names three rates only: the lowest one at or above
    // the source's loses nothing; a source above 44100 gets 44100, the
    // highest there is.
    if (fmt && fmt->name && (std::strcmp(fmt->name, "swf") == 0 || std::strcmp(fmt->name, "avm2") == 0))
        c->sample_rate = SwfSampleRate(c->sample_rate);
    if (enc && enc->supported_samplerates) {
        // The list ends with 0. The nearest rate wins and the earlier of two equally near ones
        // stays: with 48000, 24000 and 16000 listed, 44100 becomes 48000.
        int best = 0;
        for (const int* r = enc->supported_samplerates; *r; ++r) {
            if (!best || std::abs(*r - c->sample_rate) < std::abs(best - c->sample_rate))
                best = *r;
            if (*r == c->sample_rate)
                break;
        }
        if (best)
            c->sample_rate = best;
    }
    if (enc && enc->ch_layouts) {
        // An exact mask match ends the search. Otherwise the candidate moves to the smallest count
        // that still holds all channels, or to the largest one if none does: 3 channels against
        // mono, stereo and 5.1 go from 1 to 2 to 6.
        const AVChannelLayout* cand = nullptr;
        for (const AVChannelLayout* l = enc->ch_layouts; l->nb_channels; ++l) {
            if (l->order == AV_CHANNEL_ORDER_NATIVE && l->u.mask == layout) {
                cand = l;
                break;
            }
            if (!cand)
                cand = l;
            else if (cand->nb_channels > channels && l->nb_channels < cand->nb_channels &&
                     l->nb_channels >= channels)
                cand = l;
            else if (cand->nb_channels < channels && l->nb_channels > cand->nb_channels)
                cand = l;
        }
        if (cand) {
            channels = cand->nb_channels;
            layout = cand->order == AV_CHANNEL_ORDER_NATIVE ? cand->u.mask : DefaultMask(channels);
        }
    }

    // The rate-times-channels default (and many a configured rate) is no
    // legal MP2 rate, and the encoder would refuse to open.
    if (c->codec_id == AV_CODEC_ID_MP2 && c->bit_rate > 0)
        c->bit_rate = NearestMp2BitRate(c->bit_rate, c->sample_rate);
    // AMR has a rate per mode: the nearest mode's is the one the stream gets.
    if (amr) {
        int n = 0;
        const int* rates = ZMAmrBitRates(c->codec_id, &n);
        c->bit_rate = rates[ZMAmrModeFor(c->codec_id, c->bit_rate)];
    }

    // The mask is used only when its bits match the count. Otherwise libavutil picks the layout,
    // which also covers counts without a native mask.
    av_channel_layout_uninit(&c->ch_layout);
    if (layout && MaskChannels(layout) == channels)
        av_channel_layout_from_mask(&c->ch_layout, layout);
    else
        av_channel_layout_default(&c->ch_layout, channels);
    // One tick is one sample, so this must follow the last change of the sample rate.
    c->time_base = AVRational{1, c->sample_rate};
    return c.release();
}
