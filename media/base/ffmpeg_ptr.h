#pragma once
// Owning holders for FFmpeg resources. Inside the engine every FFmpeg
// allocation sits in one of these from the moment it is made, so an early
// return cannot leak; hand a raw pointer out with .release() only where an
// interface documents the transfer.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>

struct ZMFrameDeleter {
    void operator()(AVFrame* p) const { av_frame_free(&p); }
};
struct ZMPacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ZMCodecContextDeleter {
    void operator()(AVCodecContext* p) const { avcodec_free_context(&p); }
};
struct ZMCodecParametersDeleter {
    void operator()(AVCodecParameters* p) const { avcodec_parameters_free(&p); }
};
// An input context from avformat_open_input (closes the input as well).
struct ZMInputFormatDeleter {
    void operator()(AVFormatContext* p) const { avformat_close_input(&p); }
};
// An output context from avformat_alloc_output_context2; its pb is not
// touched (the owner of the I/O context closes it).
struct ZMOutputFormatDeleter {
    void operator()(AVFormatContext* p) const { avformat_free_context(p); }
};
// A custom I/O context from avio_alloc_context: frees its current buffer
// (FFmpeg may have replaced the one it was given) and the context.
struct ZMIOContextDeleter {
    void operator()(AVIOContext* p) const
    {
        if (p)
            av_freep(&p->buffer);
        avio_context_free(&p);
    }
};
struct ZMSwsDeleter {
    void operator()(SwsContext* p) const { sws_freeContext(p); }
};
struct ZMSwrDeleter {
    void operator()(SwrContext* p) const { swr_free(&p); }
};
struct ZMFilterGraphDeleter {
    void operator()(AVFilterGraph* p) const { avfilter_graph_free(&p); }
};
struct ZMBsfDeleter {
    void operator()(AVBSFContext* p) const { av_bsf_free(&p); }
};
struct ZMDictDeleter {
    void operator()(AVDictionary* p) const { av_dict_free(&p); }
};
// Memory from av_malloc / av_mallocz.
struct ZMAVFreeDeleter {
    void operator()(void* p) const { av_free(p); }
};
// An AVSubtitle made with new: its rectangles, then the record.
struct ZMSubtitleDeleter {
    void operator()(AVSubtitle* p) const
    {
        if (p) {
            avsubtitle_free(p);
            delete p;
        }
    }
};

using ZMFramePtr = std::unique_ptr<AVFrame, ZMFrameDeleter>;
using ZMPacketPtr = std::unique_ptr<AVPacket, ZMPacketDeleter>;
using ZMCodecContextPtr = std::unique_ptr<AVCodecContext, ZMCodecContextDeleter>;
using ZMCodecParametersPtr = std::unique_ptr<AVCodecParameters, ZMCodecParametersDeleter>;
using ZMInputFormatPtr = std::unique_ptr<AVFormatContext, ZMInputFormatDeleter>;
using ZMOutputFormatPtr = std::unique_ptr<AVFormatContext, ZMOutputFormatDeleter>;
using ZMIOContextPtr = std::unique_ptr<AVIOContext, ZMIOContextDeleter>;
using ZMSwsPtr = std::unique_ptr<SwsContext, ZMSwsDeleter>;
using ZMSwrPtr = std::unique_ptr<SwrContext, ZMSwrDeleter>;
using ZMFilterGraphPtr = std::unique_ptr<AVFilterGraph, ZMFilterGraphDeleter>;
using ZMBsfPtr = std::unique_ptr<AVBSFContext, ZMBsfDeleter>;
using ZMDictPtr = std::unique_ptr<AVDictionary, ZMDictDeleter>;
template <class T>
using ZMAVMemPtr = std::unique_ptr<T, ZMAVFreeDeleter>;
using ZMSubtitlePtr = std::unique_ptr<AVSubtitle, ZMSubtitleDeleter>;

inline ZMFramePtr ZMMakeFrame() { return ZMFramePtr(av_frame_alloc()); }
inline ZMPacketPtr ZMMakePacket() { return ZMPacketPtr(av_packet_alloc()); }
