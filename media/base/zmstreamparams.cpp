/*
 * Copies codec parameters deeply between a container stream, a codec context and this record. A
 * null codecpar marks a failed allocation or copy, and the conversions refuse to work on it. They
 * set the time base and frame rate only after the parameters went across.
 */
#include "zmstreamparams.h"

#include <cstring>

ZMStreamParams::ZMStreamParams() : codecpar(avcodec_parameters_alloc()) {}

ZMStreamParams::ZMStreamParams(const ZMStreamParams& other)
    : codecpar(avcodec_parameters_alloc()),
      timeBase(other.timeBase),
      frameRate(other.frameRate),
      videoInfo(other.videoInfo),
      timesRestart(other.timesRestart),
      startsAfresh(other.startsAfresh),
      containerId(other.containerId)
{
    if (codecpar && other.codecpar && avcodec_parameters_copy(codecpar.get(), other.codecpar.get()) < 0)
        codecpar.reset();
}

ZMStreamParams& ZMStreamParams::operator=(const ZMStreamParams& other)
{
    if (this != &other) {
        // The copy constructor does the deep copy and the defaulted move hands its codecpar over,
        // so a failed copy leaves this record invalid too.
        ZMStreamParams copy(other);
        *this = std::move(copy);
    }
    return *this;
}

bool ZMStreamParams::FromStream(const AVStream* stream)
{
    if (!stream || !stream->codecpar || !codecpar)
        return false;
    if (avcodec_parameters_copy(codecpar.get(), stream->codecpar) < 0)
        return false;
    timeBase = stream->time_base;
    containerId = stream->id;
    // The average rate wins when both its terms are positive; r_frame_rate may be unset as well,
    // which ToContext checks for.
    frameRate = stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0 ? stream->avg_frame_rate
                                                                                : stream->r_frame_rate;
    return true;
}

bool ZMStreamParams::FromContext(const AVCodecContext* context)
{
    if (!context || !codecpar)
        return false;
    if (avcodec_parameters_from_context(codecpar.get(), context) < 0)
        return false;
    timeBase = context->time_base;
    frameRate = context->framerate;
    return true;
}

bool ZMStreamParams::ToContext(AVCodecContext* context) const
{
    if (!context || !codecpar)
        return false;
    if (avcodec_parameters_to_context(context, codecpar.get()) < 0)
        return false;
    context->pkt_timebase = AVRational{1, AV_TIME_BASE};
    if (frameRate.num > 0 && frameRate.den > 0)
        context->framerate = frameRate;
    return true;
}

bool ZMSetExtradata(AVCodecParameters* par, const uint8_t* data, int size)
{
    if (!par || !data || size <= 0)
        return false;
    // Allocated before the old headers are freed, so a failure leaves par untouched and data may
    // even point into the old extradata. The zeroed padding is there because FFmpeg's bit readers
    // may read past the end.
    auto* copy = static_cast<uint8_t*>(av_mallocz(static_cast<size_t>(size) + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!copy)
        return false;
    std::memcpy(copy, data, static_cast<size_t>(size));
    av_freep(&par->extradata);
    par->extradata = copy;
    par->extradata_size = size;
    return true;
}
