#pragma once
// What travels between components about one elementary stream, in place of
// the codec context that old FFmpeg kept in every AVStream: demultiplexers
// hand one out per chosen stream (GetVideoCodec & co.), decoders and blenders
// are made from it; encoders hand one out for the multiplexer. The receiver
// copies what it needs when it opens: the record stays its giver's.

#include "ffmpeg_ptr.h"

#include <cstdint>

// Facts a demultiplexer finds about the chosen video stream and the video
// decoder takes over.
struct VideoStreamInfo {
    uint32_t rotation = 0;     // rotation word (low 30 bits degrees, top 2 bits mirror)
    int32_t frameRateNum = 0;  // chosen frame rate, 0/0 if none
    int32_t frameRateDen = 0;
    int32_t aspectNum = 0;     // sample aspect ratio, 0/0 if none
    int32_t aspectDen = 0;
};

struct ZMStreamParams {
    ZMStreamParams();
    ZMStreamParams(const ZMStreamParams& other);
    ZMStreamParams& operator=(const ZMStreamParams& other);
    ZMStreamParams(ZMStreamParams&&) noexcept = default;
    ZMStreamParams& operator=(ZMStreamParams&&) noexcept = default;
    ~ZMStreamParams() = default;

    // Codec, sizes, formats, extradata. Null only if allocation failed.
    ZMCodecParametersPtr codecpar;
    // Time base of the stream in its container (demultiplexer) or of the
    // encoder. Packets between components are in microseconds whatever this is.
    AVRational timeBase{0, 1};
    // Frame rate of a video stream; 0/1 when unknown.
    AVRational frameRate{0, 1};
    // Valid for video streams; zero otherwise.
    VideoStreamInfo videoInfo;
    // The container's times may restart below the stream's start (pieces
    // joined byte after byte): a decoder keeps frames before 0, which the
    // time line carries on.
    bool timesRestart = false;
    // Carried by a packet (base/zmpacketcodec.h): the stream begins anew
    // there, encoded apart from what came before (a file joined after
    // another, whose priming overlaps the sound before it); its decoder
    // starts afresh, as at the stream's own start.
    bool startsAfresh = false;
    // The stream's id in its container (a TS packet id); -1 when none.
    int containerId = -1;

    bool IsValid() const { return codecpar != nullptr; }
    AVMediaType Type() const { return codecpar ? codecpar->codec_type : AVMEDIA_TYPE_UNKNOWN; }
    AVCodecID CodecId() const { return codecpar ? codecpar->codec_id : AV_CODEC_ID_NONE; }

    // Takes parameters, time base and frame rate of a container stream.
    bool FromStream(const AVStream* stream);
    // Takes parameters and time base of an opened (encoder) context.
    bool FromContext(const AVCodecContext* context);
    // Fills a decoder context: parameters, frame rate, sample aspect, and a
    // packet time base of microseconds (engine packet times).
    bool ToContext(AVCodecContext* context) const;
};

// Replaces par's global headers (extradata) with a padded copy of size bytes
// of data; false, and par unchanged, when the copy cannot be made.
bool ZMSetExtradata(AVCodecParameters* par, const uint8_t* data, int size);
