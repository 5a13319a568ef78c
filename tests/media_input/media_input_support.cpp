/*
 * Reduces frames from the engine and from the ffmpeg and ffprobe programs to values a test can
 * compare: an MD5 over tightly packed bytes, a time, a key flag. On the engine side a path becomes
 * a stream, the stream a demultiplexer, and its packets pass through one decode loop shared by
 * video and audio. On the reference side a program is run and its text or JSON output parsed. A
 * failed step mostly comes back as an empty result, so callers check for that before comparing.
 */
#include "media_input_support.h"

#include "test_environment.h"
#include "ffprobe_json.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/md5.h>
#include <libavutil/pixdesc.h>
}

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace mediatest {

std::string Fixture(const char* name)
{
    return testsupport::fixturePath(QString::fromUtf8(name)).toStdString();
}

StreamRef OpenFile(const std::string& path)
{
    return StreamRef(CZMBase::NewFile(path.c_str(), 0));
}

DemuxerRef OpenDemuxer(const std::string& path)
{
    StreamRef stream = OpenFile(path);
    // A file that does not open ends here with a null reference, so NewDemuxer is not asked to
    // work on a null stream.
    if (!stream)
        return DemuxerRef();
    return DemuxerRef(CZMBase::NewDemuxer(stream.get()));
}

namespace {
std::string Hex(const uint8_t digest[16])
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 16; ++i) {
        // High half first and in lower case, as ffmpeg prints its sums: 0x3f becomes "3f".
        s.push_back(digits[digest[i] >> 4]);
        s.push_back(digits[digest[i] & 15]);
    }
    return s;
}

std::string Md5Of(const uint8_t* data, size_t size)
{
    uint8_t digest[16];
    av_md5_sum(digest, data, static_cast<int>(size));
    return Hex(digest);
}
} // namespace

std::string PictureMd5(const AVFrame* frame)
{
    const AVPixelFormat fmt = static_cast<AVPixelFormat>(frame->format);
    // Alignment 1 leaves no padding between rows, and the copy below must use the same value to
    // fit the buffer. A 64x48 yuv420p picture takes 64*48 + 2*32*24 = 4608 bytes.
    const int size = av_image_get_buffer_size(fmt, frame->width, frame->height, 1);
    // An invalid size or format gives a negative code; the empty string returned then equals no
    // real checksum.
    if (size <= 0)
        return {};
    std::vector<uint8_t> buf(static_cast<size_t>(size));
    av_image_copy_to_buffer(buf.data(), size, frame->data, frame->linesize, fmt, frame->width, frame->height, 1);
    return Md5Of(buf.data(), buf.size());
}

std::string SamplesMd5(const AVFrame* frame)
{
    const AVSampleFormat fmt = static_cast<AVSampleFormat>(frame->format);
    const int channels = frame->ch_layout.nb_channels;
    const int bytes = av_get_bytes_per_sample(fmt);
    std::vector<uint8_t> buf(static_cast<size_t>(bytes) * channels * frame->nb_samples);
    // Planar audio keeps one plane per channel. Walking samples outside and channels inside writes
    // left 0, right 0, left 1, right 1. The planes come from extended_data because data has room
    // for only eight channels.
    if (av_sample_fmt_is_planar(fmt)) {
        uint8_t* out = buf.data();
        for (int s = 0; s < frame->nb_samples; ++s) {
            for (int c = 0; c < channels; ++c) {
                std::memcpy(out, frame->extended_data[c] + static_cast<size_t>(s) * bytes, static_cast<size_t>(bytes));
                out += bytes;
            }
        }
    } else {
        // Packed audio is already interleaved in the first plane; copying just the computed size
        // leaves out padding at its end.
        std::memcpy(buf.data(), frame->extended_data[0], buf.size());
    }
    return Md5Of(buf.data(), buf.size());
}

const char* PcmCodecFor(AVSampleFormat format)
{
    // Reducing to the packed form first lets planar and packed variants share a case: FLTP and FLT
    // both give pcm_f32le. The little-endian names agree with the bytes SamplesMd5 hashes on a
    // little-endian host.
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8: return "pcm_u8";
    case AV_SAMPLE_FMT_S16: return "pcm_s16le";
    case AV_SAMPLE_FMT_S32: return "pcm_s32le";
    case AV_SAMPLE_FMT_FLT: return "pcm_f32le";
    case AV_SAMPLE_FMT_DBL: return "pcm_f64le";
    case AV_SAMPLE_FMT_S64: return "pcm_s64le";
    default: return "pcm_s16le";
    }
}

namespace {
DecodedFrame Describe(const AVFrame* f, bool video)
{
    DecodedFrame d;
    d.time = static_cast<int64_t>(CZMBase::GetFrameTime(const_cast<AVFrame*>(f)));
    d.md5 = video ? PictureMd5(f) : SamplesMd5(f);
    d.width = f->width;
    d.height = f->height;
    d.samples = f->nb_samples;
    // The rotation is the pointer's own value, not something it points to, so it is converted and
    // never dereferenced.
    d.rotation = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(f->opaque));
    d.key = f->key_frame != 0;
    return d;
}

// Being a template, it needs only Decode and Flush from the decoder type. Each frame is reduced to
// plain values before the decoder is called again, so no frame pointer is kept.
template <class Decoder>
std::vector<DecodedFrame> DecodeAll(IZMDemuxer* demuxer, Decoder* decoder, bool video, size_t maxPackets)
{
    std::vector<DecodedFrame> frames;
    for (size_t n = 0; n < maxPackets; ++n) {
        PacketRef pkt = TakePacket(video ? demuxer->GetVideoPacket() : demuxer->GetAudioPacket());
        if (!pkt)
            break;
        // One packet may yield no frame, one or several: it is handed over once, then null asks
        // for what is left.
        for (void* f = decoder->Decode(pkt.get()); f; f = decoder->Decode(nullptr))
            frames.push_back(Describe(static_cast<AVFrame*>(f), video));
    }
    // Fetches the frames the decoder still holds back, also when maxPackets rather than the end of
    // the stream stopped the loop.
    while (void* f = decoder->Flush())
        frames.push_back(Describe(static_cast<AVFrame*>(f), video));
    return frames;
}
} // namespace

std::vector<DecodedFrame> DecodeVideo(IZMDemuxer* demuxer, IZMVideoDecoder* decoder, size_t maxPackets)
{
    return DecodeAll(demuxer, decoder, true, maxPackets);
}

std::vector<DecodedFrame> DecodeAudio(IZMDemuxer* demuxer, IZMAudioDecoder* decoder, size_t maxPackets)
{
    return DecodeAll(demuxer, decoder, false, maxPackets);
}

bool RunFfmpeg(const QStringList& args)
{
    // With -y an existing output is overwritten without a question, and -nostdin keeps ffmpeg from
    // reading the terminal.
    QStringList all{"-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
    all << args;
    QByteArray err;
    const int rc = testsupport::runProgram("ffmpeg", all, nullptr, &err);
    // ADD_FAILURE marks the running test as failed but does not stop it, so callers still have to
    // look at the result.
    if (rc != 0)
        ADD_FAILURE() << "ffmpeg " << all.join(' ').toStdString() << ": " << err.toStdString();
    return rc == 0;
}

std::vector<std::string> FfmpegFrameMd5(const std::string& path, const QString& map, const QStringList& outputOptions)
{
    // Pictures as decoded: no rotation filter.
    QStringList args{"-nostdin", "-loglevel", "error", "-noautorotate", "-i", QString::fromStdString(path), "-map", map};
    args << outputOptions << "-f" << "framemd5" << "-";
    QByteArray out;
    if (testsupport::runProgram("ffmpeg", args, &out) != 0)
        return {};
    std::vector<std::string> sums;
    for (const QByteArray& line : out.split('\n')) {
        // Skips the header lines, which start with #, and the empty piece after the last newline.
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QList<QByteArray> cols = line.split(',');
        if (cols.size() >= 6)
            sums.push_back(cols.last().trimmed().toStdString());
    }
    return sums;
}

int64_t ProbeStartTime(const std::string& path)
{
    const QJsonObject format = testsupport::ffprobe(QString::fromStdString(path)).value("format").toObject();
    const QString start = format.value("start_time").toString();
    // Rounds instead of truncating, since a decimal fraction may sit just below its value as a
    // double: "1.400000" gives 1400000.
    return start.isEmpty() ? 0 : std::llround(start.toDouble() * 1e6);
}

std::vector<ProbedFrame> ProbeFrames(const std::string& path, const QString& streamSpecifier)
{
    QByteArray out;
    const QStringList args{"-v", "error", "-of", "json", "-select_streams", streamSpecifier, "-show_entries",
                           "frame=best_effort_timestamp_time,key_frame", QString::fromStdString(path)};
    std::vector<ProbedFrame> frames;
    if (testsupport::runProgram("ffprobe", args, &out) != 0)
        return frames;
    const int64_t start = ProbeStartTime(path);
    for (const QJsonValue& v : QJsonDocument::fromJson(out).object().value("frames").toArray()) {
        const QJsonObject o = v.toObject();
        const QString t = o.value("best_effort_timestamp_time").toString();
        // A frame without a timestamp is left out, so the list can be shorter than the stream's
        // frame count.
        if (t.isEmpty())
            continue;
        // With a start of 1400000, a frame at "1.440000" is stored as 40000.
        frames.push_back({std::llround(t.toDouble() * 1e6) - start, o.value("key_frame").toInt() == 1});
    }
    return frames;
}

// Flushing first keeps text already buffered out of the capture. GoogleTest allows one stdout
// capture at a time, so two of these objects must not overlap.
LogCapture::LogCapture()
{
    std::fflush(stdout);
    CZMBase::EnablePrintLog(1);
    testing::internal::CaptureStdout();
}

// Ends the capture if nobody called Text; otherwise stdout would stay redirected.
LogCapture::~LogCapture()
{
    Text();
}

std::string LogCapture::Text()
{
    // The first call ends the capture and turns the log off; later calls return the same text,
    // without anything printed since.
    if (!m_done) {
        std::fflush(stdout);
        m_text = testing::internal::GetCapturedStdout();
        CZMBase::EnablePrintLog(0);
        m_done = true;
    }
    return m_text;
}

// At 25 frames/s, -g 10 puts key frames at 0, 10 and 20, and 0.16 s is frame 4. The copy thus
// begins with frames 4 to 9, and key frame 10 lands at (10 - 4) / 25 = 0.24 s. Without -copyinkf a
// stream copy would drop the frames before that key frame.
std::string MakeMidGopAvi(const QTemporaryDir& dir)
{
    const QString gop = dir.filePath("gop.avi");
    const QString cut = dir.filePath("cut.avi");
    if (!RunFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=1", "-c:v", "mpeg4", "-g", "10", gop}))
        return {};
    // Copied from 0.16 s on, keeping the leading non-key frames.
    if (!RunFfmpeg({"-i", gop, "-ss", "0.16", "-c", "copy", "-copyinkf", cut}))
        return {};
    return cut.toStdString();
}

std::vector<uint8_t> ReadAll(const std::string& path)
{
    // A file that cannot be opened reads as empty, just like one of no bytes.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::vector<uint8_t>& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

} // namespace mediatest
