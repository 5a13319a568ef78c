#include "zmformatinput.h"

namespace {

// Reading never stops half-way on a caller's behalf: a stopped pipeline
// stops asking for packets instead.
int NeverInterrupt(void*)
{
    return 0;
}

} // namespace

int64_t ZMToMicroseconds(int64_t t, AVRational tb)
{
    if (t == AV_NOPTS_VALUE || tb.num <= 0 || tb.den <= 0)
        return AV_NOPTS_VALUE;
    return av_rescale_q_rnd(t, tb, AVRational{1, AV_TIME_BASE},
                            static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

ZMInputFormatPtr ZMOpenFormatInput(AVIOContext* io, const AVInputFormat* format, const char* whitelist,
                                   int64_t skipBytes, int64_t probeBytes)
{
    if (!io)
        return nullptr;
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw)
        return nullptr;
    raw->pb = io;
    raw->interrupt_callback.callback = NeverInterrupt;
    raw->skip_initial_bytes = skipBytes;
    if (probeBytes > 0)
        raw->probesize = probeBytes;
    if (whitelist) {
        raw->format_whitelist = av_strdup(whitelist);
        if (!raw->format_whitelist) {
            avformat_free_context(raw);
            return nullptr;
        }
    }
    if (avformat_open_input(&raw, "", format, nullptr) < 0)
        return nullptr; // the context was freed by the failed call
    return ZMInputFormatPtr(raw);
}
