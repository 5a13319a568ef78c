/*
 * Runs H.264 packets through libavcodec's h264_metadata bitstream filter to replace the declared
 * tick rate. Rewrite needs a successful Open first; the filter is stored only once fully
 * initialised, so a failed Open leaves the object closed.
 */
#include "zmh264rateheader.h"

extern "C" {
#include <libavutil/opt.h>
}

bool CZMH264RateHeader::Open(const AVCodecParameters* par, AVRational timeBase, AVRational rate)
{
    Close();
    const AVBitStreamFilter* kind = av_bsf_get_by_name("h264_metadata");
    // The numerator is doubled below, so a larger one would overflow int.
    if (!par || !kind || rate.num <= 0 || rate.den <= 0 || rate.num > INT_MAX / 2)
        return false;
    AVBSFContext* raw = nullptr;
    if (av_bsf_alloc(kind, &raw) < 0)
        return false;
    ZMBsfPtr filter(raw);
    // The tick is a field: half a picture, as x264 counts it.
    const AVRational tick{2 * rate.num, rate.den};
    if (avcodec_parameters_copy(filter->par_in, par) < 0 || av_opt_set_q(filter->priv_data, "tick_rate", tick, 0) < 0)
        return false;
    filter->time_base_in = timeBase;
    if (av_bsf_init(filter.get()) < 0)
        return false;
    m_filter = std::move(filter);
    return true;
}

bool CZMH264RateHeader::Rewrite(AVPacket* pkt)
{
    if (!m_filter || !pkt)
        return false;
    ZMPacketPtr in = ZMMakePacket();
    ZMPacketPtr out = ZMMakePacket();
    // The filter consumes a second reference, so pkt stays intact if a later step fails.
    if (!in || !out || av_packet_ref(in.get(), pkt) < 0)
        return false;
    if (av_bsf_send_packet(m_filter.get(), in.get()) < 0)
        return false;
    // One packet in, one out: the filter keeps nothing back.
    if (av_bsf_receive_packet(m_filter.get(), out.get()) < 0) {
        av_bsf_flush(m_filter.get());
        return false;
    }
    // av_packet_move_ref overwrites its destination without releasing it, so the old data is
    // dropped first.
    av_packet_unref(pkt);
    av_packet_move_ref(pkt, out.get());
    return true;
}
