#pragma once
// Helpers of the media input tests: engine objects over fixture files, whole
// decodes, frame checksums in the form the ffmpeg program prints them, and
// small media files made with ffmpeg in a temporary folder.

#include "base/ffmpeg_ptr.h"
#include "base/izmstream.h"
#include "base/zmbase.h"
#include "decode/izmaudiodecoder.h"
#include "decode/izmvideodecoder.h"
#include "demux/izmdemuxer.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <string>
#include <vector>

namespace mediatest {

using StreamRef = CZMRef<IZMStream>;
using DemuxerRef = CZMRef<IZMDemuxer>;
using VideoDecoderRef = CZMRef<IZMVideoDecoder>;
using AudioDecoderRef = CZMRef<IZMAudioDecoder>;

// A packet from a demultiplexer, freed with CZMBase::FreePacket.
struct PacketDeleter {
    void operator()(AVPacket* p) const { CZMBase::FreePacket(p); }
};
using PacketRef = std::unique_ptr<AVPacket, PacketDeleter>;
inline PacketRef TakePacket(void* p) { return PacketRef(static_cast<AVPacket*>(p)); }

std::string Fixture(const char* name);
StreamRef OpenFile(const std::string& path);
DemuxerRef OpenDemuxer(const std::string& path);

// One decoded frame as the tests compare it.
struct DecodedFrame {
    int64_t time = 0;
    std::string md5; // of the picture or the interleaved samples, as ffmpeg's framemd5 has it
    int width = 0;
    int height = 0;
    int samples = 0;
    uint32_t rotation = 0;
    bool key = false;
};

// Checksum of a picture packed row after row without padding (what the
// rawvideo encoder makes of it).
std::string PictureMd5(const AVFrame* frame);
// Checksum of audio samples interleaved (what the pcm encoders make of them).
std::string SamplesMd5(const AVFrame* frame);
// The packed pcm codec name ffmpeg should write a decoder's output with.
const char* PcmCodecFor(AVSampleFormat format);

// Decodes every frame of the chosen video (audio) stream: Decode(packet),
// Decode(null) until null, and Flush until null at the end.
std::vector<DecodedFrame> DecodeVideo(IZMDemuxer* demuxer, IZMVideoDecoder* decoder, size_t maxPackets = SIZE_MAX);
std::vector<DecodedFrame> DecodeAudio(IZMDemuxer* demuxer, IZMAudioDecoder* decoder, size_t maxPackets = SIZE_MAX);

// ffmpeg -f framemd5 of one stream ("0:v:0", "0:a:0") with extra output
// options; the checksum column of each line.
std::vector<std::string> FfmpegFrameMd5(const std::string& path, const QString& map, const QStringList& outputOptions);

// Runs ffmpeg with -nostdin -y -loglevel error and the arguments; true on success.
bool RunFfmpeg(const QStringList& args);

// The frames of one stream as ffprobe sees them: best-effort time in
// microseconds, relative to the container's start, and key flags.
struct ProbedFrame {
    int64_t time;
    bool key;
};
std::vector<ProbedFrame> ProbeFrames(const std::string& path, const QString& streamSpecifier);
// Start time of the container in microseconds (0 when none).
int64_t ProbeStartTime(const std::string& path);

// Captures what the engine log prints while it lives (print switch on).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::string Text();

private:
    bool m_done = false;
    std::string m_text;
};

// An MPEG-4 AVI of 64x48 pictures at 25 frames/s that starts with six
// non-key frames (0 to 0.2 s) and has its first key frame at 0.24 s; key
// frames follow every 10 frames. Made in the folder; empty on failure.
std::string MakeMidGopAvi(const QTemporaryDir& dir);

// Bytes of a whole file; writing bytes to a file.
std::vector<uint8_t> ReadAll(const std::string& path);
void WriteAll(const std::string& path, const std::vector<uint8_t>& data);

} // namespace mediatest
