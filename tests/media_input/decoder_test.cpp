// Audio and video decoders against ffmpeg's framemd5 and ffprobe's frame
// times on the same files.
#include "media_input_support.h"

#include "base/zmstreamparams.h"
#include "decode/zmaudiodecoder.h"
#include "decode/zmvideodecoder.h"
#include "vp8/zmvpxvideodecoder.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>

using namespace mediatest;

namespace {

// The caller owns the returned decoder and checks it for null before use. The demuxer's codec
// parameters are all it is built from, so a test may feed it packets from elsewhere or with
// altered times.
VideoDecoderRef OpenVideoDecoder(IZMDemuxer* demuxer)
{
    // The libavcodec decoder itself, whatever the factory would prefer.
    return VideoDecoderRef(CZMVideoDecoder::NewInstance(demuxer->GetVideoCodec()));
}

// Unlike the video helper this goes through the factory, so the audio tests run whichever decoder
// the factory picks for the stream.
AudioDecoderRef OpenAudioDecoder(IZMDemuxer* demuxer)
{
    return AudioDecoderRef(CZMBase::NewAudioDecoder(demuxer->GetAudioCodec()));
}

// Keeps just the checksums, in output order, so that one vector comparison covers content, order
// and number of frames, whatever their times are.
std::vector<std::string> Sums(const std::vector<DecodedFrame>& frames)
{
    std::vector<std::string> out;
    for (const DecodedFrame& f : frames)
        out.push_back(f.md5);
    return out;
}

} // namespace

// Decodes each file to its end and checks content against ffmpeg's checksums, then times and key
// flags against ffprobe. The two are compared separately, so a failure tells whether the picture
// or its time is off.
TEST(VideoDecoder, PicturesAreBitExactWithFfmpeg)
{
    for (const char* name : {"clip.mp4", "clip.mkv", "clip.avi", "clip.flv", "clip.webm", "clip_2prog.ts",
                             "clip_rotate90.mov", "framenum.mp4"}) {
        SCOPED_TRACE(name);
        const std::string path = Fixture(name);
        DemuxerRef demuxer = OpenDemuxer(path);
        ASSERT_TRUE(demuxer);
        VideoDecoderRef decoder = OpenVideoDecoder(demuxer.get());
        ASSERT_TRUE(decoder);
        const std::vector<DecodedFrame> frames = DecodeVideo(demuxer.get(), decoder.get());
        // Passthrough keeps ffmpeg from repeating or dropping pictures to even out the frame rate,
        // which would change the list of checksums. Raw video output means the sums cover the
        // decoded pixels.
        const std::vector<std::string> expected =
            FfmpegFrameMd5(path, "0:v:0", {"-vsync", "passthrough", "-c:v", "rawvideo"});
        // If ffmpeg failed and the decoder gave nothing, two empty lists would compare equal; this
        // rules that out.
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(Sums(frames), expected);
        // Times as ffprobe has them.
        const std::vector<ProbedFrame> probed = ProbeFrames(path, "v:0");
        // The loop indexes both lists, so a difference in length has to end the test here.
        ASSERT_EQ(frames.size(), probed.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            // Times are in microseconds; a difference of one allows for rounding between time
            // bases.
            EXPECT_NEAR(static_cast<double>(frames[i].time), static_cast<double>(probed[i].time), 1.0) << i;
            EXPECT_EQ(frames[i].key, probed[i].key) << i;
        }
    }
}

// The audio counterpart of the picture test: whole files are decoded and compared with ffmpeg's
// sums and ffprobe's times, then the decoder's reported properties are held against the stream's
// parameters.
TEST(AudioDecoder, SamplesAreBitExactWithFfmpeg)
{
    for (const char* name : {"tone.wav", "tone.mp3", "tone.flac", "clip.mp4", "clip.mkv", "clip.avi", "clip.flv",
                             "clip_2prog.ts"}) {
        SCOPED_TRACE(name);
        const std::string path = Fixture(name);
        DemuxerRef demuxer = OpenDemuxer(path);
        ASSERT_TRUE(demuxer);
        AudioDecoderRef decoder = OpenAudioDecoder(demuxer.get());
        ASSERT_TRUE(decoder);
        const AVSampleFormat format = static_cast<AVSampleFormat>(decoder->GetFormat());
        const std::vector<DecodedFrame> frames = DecodeAudio(demuxer.get(), decoder.get());
        // The checksum depends on how samples are stored, so ffmpeg is told to write the PCM codec
        // that fits the decoder's own sample format. A fixed codec would make it convert the
        // samples and change the sums.
        const std::vector<std::string> expected = FfmpegFrameMd5(path, "0:a:0", {"-c:a", PcmCodecFor(format)});
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(Sums(frames), expected);
        const std::vector<ProbedFrame> probed = ProbeFrames(path, "a:0");
        ASSERT_EQ(frames.size(), probed.size());
        for (size_t i = 0; i < frames.size(); ++i)
            EXPECT_NEAR(static_cast<double>(frames[i].time), static_cast<double>(probed[i].time), 1.0) << i;
        // What the decoder reports agrees with the stream.
        const ZMStreamParams* params = demuxer->GetAudioCodec();
        EXPECT_EQ(decoder->GetSampleRate(), static_cast<uint32_t>(params->codecpar->sample_rate));
        EXPECT_EQ(decoder->GetChannels(), static_cast<uint32_t>(params->codecpar->ch_layout.nb_channels));
        // The exact layout is not compared, as a container may state just a channel count; the
        // decoder must still report some layout.
        EXPECT_NE(decoder->GetChanelsLayout(), 0u);
    }
}

namespace {

// The directory and its files go away with this object. Tests declare it before their demuxers, so
// that it is destroyed after them, once the files are closed.
struct TempMedia {
    QTemporaryDir dir;
    std::string Path(const char* name) const { return dir.filePath(name).toStdString(); }
};

// Video parameters without a file behind them.
ZMStreamParams SyntheticVideo(AVCodecID id, int width, int height, AVRational sar = {0, 1})
{
    ZMStreamParams p;
    p.codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    p.codecpar->codec_id = id;
    p.codecpar->width = width;
    p.codecpar->height = height;
    // The default 0/1 is FFmpeg's way of saying that the sample aspect ratio is unknown.
    p.codecpar->sample_aspect_ratio = sar;
    return p;
}

// Reads one stream up to the first null packet and leaves the demuxer at the end of that stream.
// The caller owns the packets and may change their times before decoding, which is how the timing
// tests set up their cases.
std::vector<PacketRef> AllPackets(IZMDemuxer* demuxer, bool video)
{
    std::vector<PacketRef> out;
    while (PacketRef p = TakePacket(video ? demuxer->GetVideoPacket() : demuxer->GetAudioPacket()))
        out.push_back(std::move(p));
    return out;
}

// Gives the frame's time in microseconds as a signed number, so that it compares directly with
// packet times and allows differences and negative values.
int64_t FrameTime(void* frame)
{
    return static_cast<int64_t>(CZMBase::GetFrameTime(frame));
}

} // namespace

// One packet carries one time, so just the first of its three frames is timed and the decoder has
// to work out the other two. The packet is put together by hand from neighbouring MP3 frames.
TEST(AudioDecoder, OnePacketHoldingThreeFrames)
{
    DemuxerRef demuxer = OpenDemuxer(Fixture("tone.mp3"));
    ASSERT_TRUE(demuxer);
    AudioDecoderRef decoder = OpenAudioDecoder(demuxer.get());
    ASSERT_TRUE(decoder);
    std::vector<PacketRef> packets = AllPackets(demuxer.get(), false);
    ASSERT_GT(packets.size(), 8u);
    // Three consecutive MP3 frames in one packet, timed as the first.
    const AVPacket* first = packets[4].get();
    std::vector<uint8_t> joined;
    for (int i = 4; i < 7; ++i)
        joined.insert(joined.end(), packets[i]->data, packets[i]->data + packets[i]->size);
    // FFmpeg may read past the end of the data and asks for zeroed padding there. resize adds zero
    // bytes, and the packet's size below leaves them out.
    joined.resize(joined.size() + AV_INPUT_BUFFER_PADDING_SIZE);
    PacketRef big(av_packet_alloc());
    big->data = joined.data();
    big->size = static_cast<int>(joined.size() - AV_INPUT_BUFFER_PADDING_SIZE);
    big->pts = big->dts = first->pts;

    // MP3 frames can draw on data stored in earlier frames, so without the preceding packet the
    // first joined frame might not decode properly.
    ASSERT_TRUE(decoder->Decode(packets[3].get())); // a frame of history for the decoder
    // Collects whatever the history packet still yields, so that its frames are not counted with
    // the joined packet's.
    while (decoder->Decode(nullptr)) {
    }
    // Capturing starts after the history packet, so the text holds what the joined packet causes.
    LogCapture log;
    std::vector<int64_t> times;
    // Decode with a packet sends it and returns its first frame; Decode with null then fetches the
    // further frames of that packet until none is left.
    for (void* f = decoder->Decode(big.get()); f; f = decoder->Decode(nullptr)) {
        times.push_back(FrameTime(f));
        EXPECT_EQ(static_cast<AVFrame*>(f)->nb_samples, 1152);
    }
    big->data = nullptr; // the joined bytes belong to the test
    // 1152 samples at 44100 Hz last 26122.45 µs, rounded to 26122. The decoder adds the rounded
    // step each time, so the third frame lies 52244 µs after the first, whereas rounding the sum
    // once would give 52245.
    const int64_t step = av_rescale(1152, 1000000, 44100);
    ASSERT_EQ(times.size(), 3u);
    EXPECT_EQ(times[0], first->pts);
    EXPECT_EQ(times[1], first->pts + step);
    EXPECT_EQ(times[2], first->pts + 2 * step);
    const std::string text = log.Text();
    size_t count = 0;
    // Counts the occurrences of the message: it is to be logged once for the packet, not once for
    // each additional frame.
    for (size_t at = text.find("multi audio packet!\n"); at != std::string::npos;
         at = text.find("multi audio packet!\n", at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << text;
}

// Walks one decoder through the timing cases in order: no known time, a timed packet, two untimed
// ones, and one before the start. Each step relies on the time left by the step before.
TEST(AudioDecoder, UntimedFramesContinueFromTheLastTime)
{
    DemuxerRef demuxer = OpenDemuxer(Fixture("clip.mp4"));
    ASSERT_TRUE(demuxer);
    AudioDecoderRef decoder = OpenAudioDecoder(demuxer.get());
    ASSERT_TRUE(decoder);
    EXPECT_STREQ(decoder->GetName(), "AAC");
    std::vector<PacketRef> packets = AllPackets(demuxer.get(), false);
    ASSERT_GT(packets.size(), 12u);
    // Both times are cleared, so that the decoding time cannot stand in for the missing
    // presentation time.
    auto untimed = [](AVPacket* p) { p->pts = p->dts = AV_NOPTS_VALUE; };
    // After Reset an untimed frame has nothing to continue from and is dropped.
    decoder->Reset();
    untimed(packets[5].get());
    EXPECT_EQ(decoder->Decode(packets[5].get()), nullptr);
    // The untimed frame is dropped for good and does not turn up in a later call.
    EXPECT_EQ(decoder->Decode(nullptr), nullptr);
    // 1024 samples at 44100 Hz later: 23220 µs (rounded to nearest).
    void* f = decoder->Decode(packets[6].get());
    ASSERT_TRUE(f);
    const int64_t t = FrameTime(f);
    EXPECT_EQ(t, packets[6]->pts);
    untimed(packets[7].get());
    untimed(packets[8].get());
    f = decoder->Decode(packets[7].get());
    ASSERT_TRUE(f);
    EXPECT_EQ(FrameTime(f), t + 23220);
    // The computed time is also written into the frame itself, for code that reads pts directly.
    EXPECT_EQ(static_cast<AVFrame*>(f)->pts, t + 23220);
    f = decoder->Decode(packets[8].get());
    ASSERT_TRUE(f);
    // The second untimed frame continues from the first one's computed time, so the rounded steps
    // add up: 46440 µs after the timed packet.
    EXPECT_EQ(FrameTime(f), t + 2 * 23220);
    // A frame that would lie before the start is dropped.
    packets[9]->pts = packets[9]->dts = -100000;
    EXPECT_EQ(decoder->Decode(packets[9].get()), nullptr);
}

// PCM decodes packet by packet with no delay, so Flush has nothing to bring out either before or
// after a packet has been decoded.
TEST(AudioDecoder, FlushOnlyForDecodersThatHoldFrames)
{
    DemuxerRef wav = OpenDemuxer(Fixture("tone.wav"));
    ASSERT_TRUE(wav);
    AudioDecoderRef pcm = OpenAudioDecoder(wav.get());
    ASSERT_TRUE(pcm);
    EXPECT_STREQ(pcm->GetName(), "PCM");
    EXPECT_EQ(pcm->GetBitsPerSample(), 16u);
    EXPECT_EQ(pcm->GetFormat(), AV_SAMPLE_FMT_S16);
    EXPECT_EQ(pcm->GetChanelsLayout(), static_cast<uint64_t>(AV_CH_LAYOUT_MONO));
    PacketRef p = TakePacket(wav->GetAudioPacket());
    ASSERT_TRUE(p);
    // Sent but not yet collected: a decoder without delay gives nothing on Flush.
    EXPECT_EQ(pcm->Flush(), nullptr);
    EXPECT_TRUE(pcm->Decode(p.get()));
    // The single frame came with the call that sent the packet; nothing is left to collect.
    EXPECT_EQ(pcm->Decode(nullptr), nullptr);
    EXPECT_EQ(pcm->Flush(), nullptr);
}

// Several codec ids may share a display name, as two of the PCM ids do here. An id without a name
// of its own falls back to FFmpeg's codec name, as "opus" and "pcm_s64le" show.
TEST(AudioDecoder, DisplayNames)
{
    const struct {
        AVCodecID id;
        const char* name;
    } cases[] = {
        {AV_CODEC_ID_PCM_S16LE, "PCM"},      {AV_CODEC_ID_PCM_F64LE, "PCM"},  {AV_CODEC_ID_PCM_MULAW, "MULAW"},
        {AV_CODEC_ID_PCM_ALAW, "ALAW"},      {AV_CODEC_ID_WMAV2, "WMA8"},     {AV_CODEC_ID_ATRAC3P, "ATRAC3+"},
        {AV_CODEC_ID_SIPR, "Acelp.net"},     {AV_CODEC_ID_MP3, "MP3"},        {AV_CODEC_ID_WMAPRO, "WMA9"},
        {AV_CODEC_ID_OPUS, "opus"},          {AV_CODEC_ID_PCM_S64LE, "pcm_s64le"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(CZMAudioDecoder::CodecName(c.id), c.name) << avcodec_get_name(c.id);
}

// The factories answer with null when there are no parameters, when the stream is of the other
// media type, or when the codec is unknown.
TEST(AudioDecoder, RefusesWhatIsNotAudio)
{
    DemuxerRef demuxer = OpenDemuxer(Fixture("clip.mp4"));
    ASSERT_TRUE(demuxer);
    EXPECT_EQ(CZMBase::NewAudioDecoder(nullptr), nullptr);
    EXPECT_EQ(CZMBase::NewAudioDecoder(demuxer->GetVideoCodec()), nullptr);
    EXPECT_EQ(CZMBase::NewVideoDecoder(demuxer->GetAudioCodec()), nullptr);
    EXPECT_EQ(CZMBase::NewVideoDecoder(nullptr), nullptr);
    // The media type is right here, so it is the missing codec id alone that leads to the refusal.
    ZMStreamParams unknown = SyntheticVideo(AV_CODEC_ID_NONE, 64, 48);
    EXPECT_EQ(CZMBase::NewVideoDecoder(&unknown), nullptr);
}

// The cut file begins between key frames, where pictures refer to ones that are not there. The
// decoder must hold back its output until the first key frame.
TEST(VideoDecoder, DecodingStartsAtAKeyFrame)
{
    TempMedia tmp;
    const std::string cut = MakeMidGopAvi(tmp.dir);
    ASSERT_FALSE(cut.empty());
    DemuxerRef demuxer = OpenDemuxer(cut);
    ASSERT_TRUE(demuxer);
    VideoDecoderRef decoder = OpenVideoDecoder(demuxer.get());
    ASSERT_TRUE(decoder);
    std::vector<DecodedFrame> frames;
    std::string text;
    {
        LogCapture log;
        frames = DecodeVideo(demuxer.get(), decoder.get());
        text = log.Text();
    }
    ASSERT_FALSE(frames.empty());
    EXPECT_TRUE(frames[0].key);
    // Six pictures of 40000 µs come before the key frame, so it is shown at 240000.
    EXPECT_EQ(frames[0].time, 240000);
    EXPECT_NE(text.find("video search key frame drop 7!\n"), std::string::npos) << text;
    // Of the source's 25 pictures the cut leaves off 4 and the search for a key frame 6, so 15
    // remain.
    EXPECT_EQ(frames.size(), 25u - 4u - 6u);

    // After Reset the search starts again; a stream that starts with a key frame logs nothing.
    ASSERT_EQ(demuxer->Seek(0), 1u);
    decoder->Reset();
    DemuxerRef whole = OpenDemuxer(tmp.Path("gop.avi"));
    VideoDecoderRef fresh = OpenVideoDecoder(whole.get());
    LogCapture quiet;
    EXPECT_EQ(DecodeVideo(whole.get(), fresh.get()).size(), 25u);
    EXPECT_EQ(quiet.Text().find("key frame drop"), std::string::npos);
}

// Untimed pictures advance by the frame period, which 25/1 makes 40000 µs, but not before some
// picture has given a time to count from.
TEST(VideoDecoder, UntimedFramesFollowTheFrameRate)
{
    DemuxerRef demuxer = OpenDemuxer(Fixture("clip.avi"));
    ASSERT_TRUE(demuxer);
    VideoDecoderRef decoder = OpenVideoDecoder(demuxer.get());
    ASSERT_TRUE(decoder);
    EXPECT_STREQ(decoder->GetName(), "MPG4");
    EXPECT_EQ(decoder->GetFrameRate(), 25u);
    EXPECT_EQ(decoder->GetFrameRateScale(), 1u);
    std::vector<PacketRef> packets = AllPackets(demuxer.get(), true);
    ASSERT_GT(packets.size(), 5u);
    // Before any time is known an untimed frame is dropped.
    packets[0]->pts = packets[0]->dts = AV_NOPTS_VALUE;
    EXPECT_EQ(decoder->Decode(packets[0].get()), nullptr);
    decoder->Reset();
    // Reset does not supply a starting time either, so the same packet is dropped again.
    void* f = decoder->Decode(packets[0].get());
    ASSERT_EQ(f, nullptr);
    packets[0]->pts = packets[0]->dts = 1000000;
    // The first packet can be sent repeatedly because its picture does not depend on an earlier
    // one.
    f = decoder->Decode(packets[0].get());
    ASSERT_TRUE(f);
    EXPECT_EQ(FrameTime(f), 1000000);
    for (int i = 1; i <= 3; ++i) {
        packets[i]->pts = packets[i]->dts = AV_NOPTS_VALUE;
        f = decoder->Decode(packets[i].get());
        ASSERT_TRUE(f);
        // Each picture counts from the one before, giving 1040000, 1080000 and 1120000.
        EXPECT_EQ(FrameTime(f), 1000000 + 40000 * i);
    }
}

// MPEG-2 codes in blocks of 16 lines, so 1080 lines are stored as 1088. Flag 4 decides whether the
// surplus 8 lines are shown, and flag 2 sets a rotation that affects the reported size.
TEST(VideoDecoder, MpegPicturesCoded1088LinesHighShow1080)
{
    TempMedia tmp;
    const std::string mpg = tmp.Path("tall.mpg");
    ASSERT_TRUE(RunFfmpeg({"-f", "lavfi", "-i", "color=gray:size=1920x1088:rate=25", "-frames:v", "2", "-c:v",
                           "mpeg2video", QString::fromStdString(mpg)}));
    // The flags are process-wide, so their values are kept here and put back after the loop for
    // the tests that follow.
    const uint32_t savedHeightFlag = CZMBase::GetVideoFilterFlag(4);
    const uint32_t savedRotation = CZMBase::GetVideoFilterFlag(2);
    const struct {
        uint32_t heightFlag;
        uint32_t rotationMode;
        // Modes 2 and 4 swap the reported width and height. The frame itself is not turned: it
        // stays 1920 wide, so frameHeight remains 1080 in those rows.
        uint32_t width, height; // reported
        int frameHeight;
    } cases[] = {
        {1, 1, 1920, 1080, 1080},
        {0, 1, 1920, 1088, 1088},
        {1, 2, 1080, 1920, 1080},
        {1, 4, 1080, 1920, 1080},
        {1, 3, 1920, 1080, 1080},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.heightFlag) + "/" + std::to_string(c.rotationMode));
        // The flags are set before the demuxer and the decoder are opened, so that both are
        // created under the case's settings.
        CZMBase::SetVideoFilterFlag(4, c.heightFlag);
        CZMBase::SetVideoFilterFlag(2, c.rotationMode);
        DemuxerRef demuxer = OpenDemuxer(mpg);
        ASSERT_TRUE(demuxer);
        VideoDecoderRef decoder = OpenVideoDecoder(demuxer.get());
        ASSERT_TRUE(decoder);
        EXPECT_STREQ(decoder->GetName(), "MPG2");
        EXPECT_EQ(decoder->GetWidth(), c.width);
        EXPECT_EQ(decoder->GetHeight(), c.height);
        const std::vector<DecodedFrame> frames = DecodeVideo(demuxer.get(), decoder.get());
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0].height, c.frameHeight);
        EXPECT_EQ(frames[0].width, 1920);
        // The frame carries the rotation from the stream's record, so whoever draws it can do the
        // turning.
        EXPECT_EQ(frames[0].rotation, demuxer->GetVideoCodec()->videoInfo.rotation);
    }
    CZMBase::SetVideoFilterFlag(4, savedHeightFlag);
    CZMBase::SetVideoFilterFlag(2, savedRotation);
}

// The display aspect is the picture size times the sample aspect, reduced. For 720x576 at 16:15
// that is 11520:8640, or 4:3. A quarter turn swaps the terms, and an aspect unknown in both places
// gives 0:0.
TEST(VideoDecoder, DisplayAspect)
{
    // The aspect comes from the stream's record, else from the codec parameters.
    const struct {
        int width, height;
        // A record of 0/0 leaves the choice to the codec's value. In the third row both are set
        // and the record wins: 46080:25920 reduces to 16:9.
        AVRational recordSar, codecSar;
        uint32_t rotation;
        uint32_t x, y;
    } cases[] = {
        {720, 576, {16, 15}, {0, 1}, 0, 4, 3},
        {720, 576, {0, 0}, {16, 15}, 0, 4, 3},
        {720, 576, {64, 45}, {16, 15}, 0, 16, 9},
        {1920, 1080, {1, 1}, {0, 1}, 0, 16, 9},
        {1920, 1080, {1, 1}, {0, 1}, 90, 9, 16},
        {1920, 1080, {0, 0}, {1, 1}, 180, 16, 9},
        {640, 480, {0, 0}, {0, 1}, 0, 0, 0},
        // Terms beyond 0xFFFF are scaled down to it.
        {1920, 1080, {65521, 2}, {0, 1}, 0, 0xFFFF, 1},
        {1000, 999, {65521, 65519}, {0, 1}, 0, 0xFFFF, 65467},
        {1000, 999, {65521, 65519}, {0, 1}, 270, 65467, 0xFFFF},
    };
    // In the scaled rows the ratio is kept as closely as whole numbers allow. 1920x1080 at 65521:2
    // is 524168:9, and with the larger term brought down to 65535 the smaller becomes 1.1, so 1.
    // The 1000x999 row gives 65467.5, cut to 65467.
    for (const auto& c : cases) {
        ZMStreamParams p = SyntheticVideo(AV_CODEC_ID_MPEG4, c.width, c.height, c.codecSar);
        p.videoInfo.aspectNum = c.recordSar.num;
        p.videoInfo.aspectDen = c.recordSar.den;
        CZMBase::SetDegree(&p.videoInfo.rotation, c.rotation);
        VideoDecoderRef decoder(CZMVideoDecoder::NewInstance(&p));
        ASSERT_TRUE(decoder);
        EXPECT_EQ(decoder->GetAspectRatioX(), c.x) << c.width << "x" << c.height;
        EXPECT_EQ(decoder->GetAspectRatioY(), c.y) << c.width << "x" << c.height;
    }
}

TEST(VideoDecoder, RotationWordsBeyondAWholeTurnShowAsTheirRest)
{
    // The video filter turns pictures by the degrees modulo 360; both video
    // decoders must report the shape it shows.
    const struct {
        uint32_t degrees;
        // True when the rest after whole turns is 90 or 270: 450 leaves 90 and 630 leaves 270.
        // 1000 leaves 280, which is not a quarter turn, so the size is reported unturned.
        bool quarter;
    } cases[] = {
        {0, false},   {90, true},   {180, false}, {270, true},  {360, false},
        {450, true},  {540, false}, {630, true},  {810, true},  {1000, false},
    };
    const struct {
        const char* name;
        AVCodecID id;
        // A lambda without captures converts to a plain function pointer, which lets one table
        // hold the creation calls of both classes.
        IZMVideoDecoder* (*make)(const ZMStreamParams*);
    } decoders[] = {
        {"libavcodec", AV_CODEC_ID_MPEG4, [](const ZMStreamParams* p) { return CZMVideoDecoder::NewInstance(p); }},
        {"libvpx", AV_CODEC_ID_VP8, [](const ZMStreamParams* p) { return CZMVPXVideoDecoder::NewInstance(p); }},
    };
    for (const auto& d : decoders) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(d.name) + " " + std::to_string(c.degrees));
            // With square samples 64x48 shows as 4:3, and as 3:4 after a quarter turn, so size and
            // aspect can be checked together.
            ZMStreamParams p = SyntheticVideo(d.id, 64, 48, {1, 1});
            CZMBase::SetDegree(&p.videoInfo.rotation, c.degrees);
            VideoDecoderRef decoder(d.make(&p));
            ASSERT_TRUE(decoder);
            EXPECT_EQ(decoder->GetWidth(), c.quarter ? 48u : 64u);
            EXPECT_EQ(decoder->GetHeight(), c.quarter ? 64u : 48u);
            EXPECT_EQ(decoder->GetAspectRatioX(), c.quarter ? 3u : 4u);
            EXPECT_EQ(decoder->GetAspectRatioY(), c.quarter ? 4u : 3u);
        }
    }
}

// Names come from the codec id, with FFmpeg's own name as the fallback, as for "hevc". Raw video
// is named by its tag if there is one, else by its bit depth.
TEST(VideoDecoder, DisplayNames)
{
    const struct {
        AVCodecID id;
        uint32_t tag;
        // The raw depth goes before the coded one: 16 and 32 give "RGB16", while 0 and 24 give
        // "RGB24".
        int rawBits, codedBits;
        const char* name;
    } cases[] = {
        {AV_CODEC_ID_MPEG1VIDEO, 0, 0, 0, "MPG1"},
        {AV_CODEC_ID_H263P, 0, 0, 0, "H263"},
        {AV_CODEC_ID_MJPEG, 0, 0, 0, "JPEG"},
        {AV_CODEC_ID_WMV2, 0, 0, 0, "WMV8"},
        {AV_CODEC_ID_FLV1, 0, 0, 0, "FLV1"},
        {AV_CODEC_ID_MSMPEG4V3, 0, 0, 0, "MP43"},
        {AV_CODEC_ID_HEVC, 0, 0, 0, "hevc"},
        {AV_CODEC_ID_RAWVIDEO, 0, 0, 24, "RGB24"},
        {AV_CODEC_ID_RAWVIDEO, 0, 16, 32, "RGB16"},
        {AV_CODEC_ID_RAWVIDEO, MKTAG('I', '4', '2', '0'), 0, 12, "I420"},
    };
    for (const auto& c : cases) {
        ZMStreamParams p = SyntheticVideo(c.id, 64, 48);
        p.codecpar->codec_tag = c.tag;
        p.codecpar->bits_per_raw_sample = c.rawBits;
        p.codecpar->bits_per_coded_sample = c.codedBits;
        VideoDecoderRef decoder(CZMVideoDecoder::NewInstance(&p));
        ASSERT_TRUE(decoder) << avcodec_get_name(c.id);
        EXPECT_STREQ(decoder->GetName(), c.name);
        EXPECT_EQ(decoder->GetCodecID(), static_cast<uint32_t>(c.id));
    }
}

// Skipping has two thresholds, so that it does not flicker on and off: it starts above 200000 µs
// of lateness and ends below 1000. In between the decoder stays as it was, which is why the order
// of the steps matters.
TEST(VideoDecoder, SkipsNonReferenceFramesWhileLate)
{
    // clip.mp4 has non-reference B-frames: while late, the decoder leaves them out.
    auto decodeCount = [](IZMVideoDecoder* decoder, IZMDemuxer* demuxer) {
        // The previous run left the demuxer at the end and the decoder drained, so both go back to
        // the start. Reset must leave the skipping state alone, or the late steps below would
        // count the full number of pictures.
        demuxer->Seek(0);
        decoder->Reset();
        return DecodeVideo(demuxer, decoder).size();
    };
    DemuxerRef demuxer = OpenDemuxer(Fixture("clip.mp4"));
    ASSERT_TRUE(demuxer);
    VideoDecoderRef decoder = OpenVideoDecoder(demuxer.get());
    ASSERT_TRUE(decoder);
    const size_t all = decodeCount(decoder.get(), demuxer.get());
    EXPECT_EQ(all, 50u);
    const struct {
        int64_t late;
        // 200000 does not start skipping but 200001 does; 150000 and 1000 keep it going, and 999
        // ends it. A negative value means early and counts as not late.
        bool skipping;
    } steps[] = {{200000, false}, {200001, true}, {150000, true}, {1000, true}, {999, false}, {-5, false},
                 {300000, true}, {500, false}};
    for (const auto& s : steps) {
        EXPECT_EQ(decoder->SendLateTime(s.late), 1u);
        const size_t n = decodeCount(decoder.get(), demuxer.get());
        if (s.skipping)
            EXPECT_LT(n, all) << s.late;
        else
            EXPECT_EQ(n, all) << s.late;
    }
}

// A seek goes back to the key frame at or before the target, and the picture's grey level proves
// which one was really decoded.
TEST(VideoDecoder, SeekThenDecodeShowsTheRightPictures)
{
    // framenum.mp4: picture n is grey level n; key frames every 10 pictures.
    DemuxerRef demuxer = OpenDemuxer(Fixture("framenum.mp4"));
    ASSERT_TRUE(demuxer);
    VideoDecoderRef decoder = OpenVideoDecoder(demuxer.get());
    ASSERT_TRUE(decoder);
    const struct {
        uint64_t target;
        // With 40000 µs per picture, 1000000 is picture 25, so decoding starts at key frame 20.
        // 1900000 falls in picture 47 and leads to 40, and 420000 in picture 10, itself a key
        // frame.
        int firstPicture;
    } cases[] = {{1000000, 20}, {0, 0}, {1900000, 40}, {420000, 10}};
    for (const auto& c : cases) {
        ASSERT_EQ(demuxer->Seek(c.target), 1u);
        // Without this, pictures from before the seek could still come out of the decoder.
        decoder->Reset();
        AVFrame* first = nullptr;
        while (!first) {
            PacketRef p = TakePacket(demuxer->GetVideoPacket());
            // Ends the test if the stream runs out, so that the loop cannot spin without a
            // picture.
            ASSERT_TRUE(p);
            first = static_cast<AVFrame*>(decoder->Decode(p.get()));
            if (first) {
                // The top left brightness sample stands for the whole picture, as it is one even
                // grey.
                EXPECT_EQ(first->data[0][0], c.firstPicture) << c.target;
                EXPECT_EQ(FrameTime(first), c.firstPicture * 40000) << c.target;
            }
        }
    }
}

// Runs through a cut-off file, junk data and empty packets in turn. After each the decoders must
// still work, so the same two objects are used throughout.
TEST(VideoDecoder, BrokenInputDecodesWithoutHarm)
{
    DemuxerRef demuxer = OpenDemuxer(Fixture("truncated_faststart.mp4"));
    ASSERT_TRUE(demuxer);
    VideoDecoderRef video = OpenVideoDecoder(demuxer.get());
    AudioDecoderRef audio = OpenAudioDecoder(demuxer.get());
    ASSERT_TRUE(video && audio);
    size_t frames = 0;
    while (PacketRef p = TakePacket(demuxer->GetPacket())) {
        if (demuxer->IsVideoPacket(p.get()))
            for (void* f = video->Decode(p.get()); f; f = video->Decode(nullptr))
                ++frames;
        else if (demuxer->IsAudioPacket(p.get()))
            for (void* f = audio->Decode(p.get()); f; f = audio->Decode(nullptr))
                ++frames;
    }
    // Fetches the pictures the video decoder still holds back for reordering at the end.
    while (video->Flush())
        ++frames;
    EXPECT_GT(frames, 10u);
    // Garbage instead of a picture: no frame, and the decoder goes on.
    std::vector<uint8_t> junk(4096 + AV_INPUT_BUFFER_PADDING_SIZE, 0x5A);
    PacketRef bad(av_packet_alloc());
    bad->data = junk.data();
    bad->size = 4096;
    // The junk gets a valid time, so that a missing time cannot be the reason for getting no
    // frame.
    bad->pts = bad->dts = 0;
    EXPECT_EQ(video->Decode(bad.get()), nullptr);
    EXPECT_EQ(audio->Decode(bad.get()), nullptr);
    bad->data = nullptr;
    // An empty packet is not the end of input: decoding goes on after it.
    PacketRef empty(av_packet_alloc());
    empty->pts = empty->dts = 0;
    // libavcodec itself takes a packet without data as the end of the stream and then refuses
    // further input until it is flushed. The wrapper therefore must not pass such a packet on.
    EXPECT_EQ(video->Decode(empty.get()), nullptr);
    EXPECT_EQ(audio->Decode(empty.get()), nullptr);
    ASSERT_EQ(demuxer->Seek(0), 1u);
    video->Reset();
    audio->Reset();
    EXPECT_FALSE(DecodeVideo(demuxer.get(), video.get(), 30).empty());
    demuxer->Seek(0);
    // This round has no Reset between the empty packet and the decoding, so a Reset cannot be what
    // makes the audio decoder accept input again.
    video->Decode(empty.get());
    audio->Decode(empty.get());
    EXPECT_FALSE(DecodeAudio(demuxer.get(), audio.get(), 30).empty());
}

// Checks that adding a frame's length to a time near the largest 64-bit value does not overflow,
// for audio and for video.
TEST(Decoders, UntimedFramesAtTheEndOfTheTimeLine)
{
    // A damaged file may time a packet just short of the largest time; the
    // untimed frames after it stay there instead of wrapping round to
    // negative times.
    const int64_t nearEnd = INT64_MAX - 1000;
    const struct {
        const char* file;
        bool video;
    } cases[] = {{"clip.mp4", false}, {"clip.avi", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        DemuxerRef demuxer = OpenDemuxer(Fixture(c.file));
        ASSERT_TRUE(demuxer);
        // One of the two references is filled and the other stays empty, depending on the case;
        // the lambda below calls the filled one.
        VideoDecoderRef video = c.video ? OpenVideoDecoder(demuxer.get()) : VideoDecoderRef();
        AudioDecoderRef audio = c.video ? AudioDecoderRef() : OpenAudioDecoder(demuxer.get());
        ASSERT_TRUE(video || audio);
        auto decode = [&](void* p) { return c.video ? video->Decode(p) : audio->Decode(p); };
        std::vector<PacketRef> packets = AllPackets(demuxer.get(), c.video);
        ASSERT_GT(packets.size(), 8u);
        // The first packets as they are: the decoder is under way.
        for (int i = 0; i < 4; ++i) {
            for (void* g = decode(packets[i].get()); g; g = decode(nullptr)) {
            }
        }
        packets[4]->pts = packets[4]->dts = nearEnd;
        void* f = decode(packets[4].get());
        ASSERT_TRUE(f);
        int64_t last = FrameTime(f);
        EXPECT_EQ(last, nearEnd);
        for (int i = 5; i < 8; ++i) {
            packets[i]->pts = packets[i]->dts = AV_NOPTS_VALUE;
            f = decode(packets[i].get());
            ASSERT_TRUE(f) << i;
            // A wrapped time would be negative and fail here. The test asks that time does not go
            // backwards and leaves open which value it stops at.
            EXPECT_GE(FrameTime(f), last) << i;
            last = FrameTime(f);
        }
    }
}

// Once drained, libavcodec takes no more packets until it is flushed, so the decoder has to do
// that itself when the caller does not call Reset.
TEST(VideoDecoder, TakesInputAgainAfterTheEndWasDrained)
{
    // A pipeline that loops a file drains the decoder at the end and goes on
    // from the start; the decoder takes packets again, with or without Reset.
    DemuxerRef demuxer = OpenDemuxer(Fixture("clip.mp4"));
    ASSERT_TRUE(demuxer);
    VideoDecoderRef decoder = OpenVideoDecoder(demuxer.get());
    ASSERT_TRUE(decoder);
    const std::vector<std::string> first = Sums(DecodeVideo(demuxer.get(), decoder.get()));
    ASSERT_EQ(first.size(), 50u);
    // The pass above already drained the decoder, so another Flush finds nothing.
    EXPECT_EQ(decoder->Flush(), nullptr);
    // The pass without Reset comes first, directly after the drain; the other pass then starts
    // from a drained decoder as well.
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset);
        ASSERT_EQ(demuxer->Seek(0), 1u);
        if (reset)
            decoder->Reset();
        EXPECT_EQ(Sums(DecodeVideo(demuxer.get(), decoder.get())), first);
    }
}

// Pictures before time 0 have to be decoded, since later ones refer to them, but not given out.
// The content, number and times of the rest are compared with the ffmpeg tools.
TEST(VideoDecoder, PicturesBeforeTheStartAreDropped)
{
    // Cut 0.2 s into the file with an edit list: the container still delivers
    // the pictures from the key frame on, timed before 0. Whether or not the
    // packets keep their discard mark, the decoder gives out the pictures
    // from time 0 only, as ffmpeg shows them.
    TempMedia tmp;
    const struct {
        const char* name;
        const char* source;
        // When false, the discard flag is taken off the packets, so libavcodec no longer drops the
        // pictures and the decoder must go by their times.
        bool keepDiscardMark;
    } cases[] = {
        {"cut_ip.mp4", "framenum.mp4", true},
        {"cut_ip.mp4", "framenum.mp4", false},
        {"cut_bframes.mp4", "clip.mp4", true}, // B-frames: decoding times before 0 as well
        {"cut_bframes.mp4", "clip.mp4", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.keepDiscardMark ? " marked" : " unmarked"));
        const std::string path = tmp.Path(c.name);
        // Two rows share a file, which is made for the first and reused by the second.
        if (!QFile::exists(QString::fromStdString(path))) {
            // Stream copy keeps the packets as they are and just shifts their times by 0.2 s.
            ASSERT_TRUE(RunFfmpeg({"-i", QString::fromStdString(Fixture(c.source)), "-map", "0:v", "-c", "copy",
                                   "-output_ts_offset", "-0.2", QString::fromStdString(path)}));
        }
        DemuxerRef demuxer = OpenDemuxer(path);
        ASSERT_TRUE(demuxer);
        VideoDecoderRef decoder = OpenVideoDecoder(demuxer.get());
        ASSERT_TRUE(decoder);
        int early = 0;
        std::vector<DecodedFrame> frames;
        // The checksum is taken at once, while the decoder's frame is at hand. The last three
        // fields are filled in with constants, as this test does not compare them.
        auto take = [&](void* f) {
            const AVFrame* frame = static_cast<const AVFrame*>(f);
            frames.push_back({FrameTime(f), PictureMd5(frame), frame->width, frame->height, 0, 0, false});
        };
        while (PacketRef p = TakePacket(demuxer->GetVideoPacket())) {
            // Counting the early packets shows that the container does deliver them; otherwise the
            // test could pass without anything having been dropped.
            if (p->pts < 0)
                ++early;
            if (!c.keepDiscardMark)
                p->flags &= ~AV_PKT_FLAG_DISCARD;
            for (void* f = decoder->Decode(p.get()); f; f = decoder->Decode(nullptr))
                take(f);
        }
        // With B-frames some pictures come out only after the last packet.
        while (void* f = decoder->Flush())
            take(f);
        // 0.2 s at 25 pictures a second are 5 pictures, which leaves 45 of the 50.
        EXPECT_EQ(early, 5);

        const std::vector<std::string> expected =
            FfmpegFrameMd5(path, "0:v:0", {"-vsync", "passthrough", "-c:v", "rawvideo"});
        ASSERT_EQ(expected.size(), 45u);
        EXPECT_EQ(Sums(frames), expected);
        const std::vector<ProbedFrame> probed = ProbeFrames(path, "v:0");
        ASSERT_EQ(frames.size(), probed.size());
        for (size_t i = 0; i < frames.size(); ++i)
            EXPECT_NEAR(static_cast<double>(frames[i].time), static_cast<double>(probed[i].time), 1.0) << i;
        EXPECT_EQ(frames.front().time, 0);
    }
}

// The message about several frames in a packet must count the frames given out, not those decoded.
TEST(AudioDecoder, FramesDroppedFromAPacketDoNotMakeItAMultiFramePacket)
{
    // Two MP3 frames in one packet timed before the start: the first frame is
    // dropped, the second (untimed) continues from the frame before and is
    // the only one given out, so nothing is logged.
    DemuxerRef demuxer = OpenDemuxer(Fixture("tone.mp3"));
    ASSERT_TRUE(demuxer);
    AudioDecoderRef decoder = OpenAudioDecoder(demuxer.get());
    ASSERT_TRUE(decoder);
    std::vector<PacketRef> packets = AllPackets(demuxer.get(), false);
    ASSERT_GT(packets.size(), 8u);
    std::vector<uint8_t> joined;
    for (int i = 4; i < 6; ++i)
        joined.insert(joined.end(), packets[i]->data, packets[i]->data + packets[i]->size);
    joined.resize(joined.size() + AV_INPUT_BUFFER_PADDING_SIZE);
    PacketRef pair(av_packet_alloc());
    pair->data = joined.data();
    pair->size = static_cast<int>(joined.size() - AV_INPUT_BUFFER_PADDING_SIZE);
    // Counting on from this time would put the second frame at -1000 + 26122 = 25122. The expected
    // time follows the history packet instead, so a dropped frame must not move the time the
    // decoder continues from.
    pair->pts = pair->dts = -1000;

    void* f = decoder->Decode(packets[3].get());
    ASSERT_TRUE(f);
    // One frame length after the last frame given out, which is where the surviving frame belongs.
    const int64_t next = FrameTime(f) + av_rescale(1152, 1000000, 44100);
    while (decoder->Decode(nullptr)) {
    }
    LogCapture log;
    std::vector<int64_t> times;
    for (f = decoder->Decode(pair.get()); f; f = decoder->Decode(nullptr))
        times.push_back(FrameTime(f));
    pair->data = nullptr; // the joined bytes belong to the test
    // The comparison checks two things at once: one frame came out, and its time is right.
    EXPECT_EQ(times, std::vector<int64_t>{next});
    EXPECT_EQ(log.Text().find("multi audio packet!"), std::string::npos) << log.Text();
}

// Reads the files with libavformat directly, so the parameters lack what the demuxer would add,
// and checks the reported rate and the times derived from it.
TEST(VideoDecoder, FrameRateFromTheStreamWhenItsRecordHasNone)
{
    // Parameters taken straight from a container stream (as the output side
    // does) carry no demultiplexer record: the decoder takes the stream's
    // rate, and untimed pictures advance by its period.
    TempMedia tmp;
    const std::string ntsc = tmp.Path("ntsc.avi");
    ASSERT_TRUE(RunFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=30000/1001:duration=0.4", "-c:v",
                           "mpeg4", QString::fromStdString(ntsc)}));
    const struct {
        std::string path;
        uint32_t rate, scale;
        // 1001/30000 s is 33366.67 µs, rounded to 33367.
        int64_t period;
    } cases[] = {{Fixture("clip.avi"), 25, 1, 40000}, {ntsc, 30000, 1001, 33367}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        AVFormatContext* raw = nullptr;
        ASSERT_EQ(avformat_open_input(&raw, c.path.c_str(), nullptr, nullptr), 0);
        // Takes ownership as soon as the file is open, so that a failed assertion below still
        // closes it.
        ZMInputFormatPtr fmt(raw);
        ASSERT_GE(avformat_find_stream_info(raw, nullptr), 0);
        const int index = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        ASSERT_GE(index, 0);
        ZMStreamParams params;
        ASSERT_TRUE(params.FromStream(raw->streams[index]));
        // Makes sure the record really has no rate, or the fallback would go untested.
        ASSERT_EQ(params.videoInfo.frameRateNum, 0);
        VideoDecoderRef decoder(CZMVideoDecoder::NewInstance(&params));
        ASSERT_TRUE(decoder);
        EXPECT_EQ(decoder->GetFrameRate(), c.rate);
        EXPECT_EQ(decoder->GetFrameRateScale(), c.scale);

        ZMPacketPtr pkt = ZMMakePacket();
        int64_t last = AV_NOPTS_VALUE;
        // n counts video packets alone, so packets of other streams are passed over without using
        // up the four.
        for (int n = 0; n < 4 && av_read_frame(raw, pkt.get()) >= 0;) {
            if (pkt->stream_index == index) {
                // The first picture gets a time to start from; the rest are untimed and must
                // follow by the frame period.
                pkt->pts = pkt->dts = n == 0 ? 500000 : AV_NOPTS_VALUE;
                if (void* f = decoder->Decode(pkt.get())) {
                    if (last != AV_NOPTS_VALUE) {
                        EXPECT_EQ(FrameTime(f), last + c.period) << n;
                    }
                    last = FrameTime(f);
                }
                ++n;
            }
            // The packet object is reused, so its data has to be released before the next read.
            av_packet_unref(pkt.get());
        }
        // Three steps after the first picture: 620000 for the 25 Hz file and 600101 for the other.
        // This also shows that the loop did get its pictures.
        EXPECT_EQ(last, 500000 + 3 * c.period);
    }
}

// Frame threads (whole-file work) and slice threads (single pictures) give
// the pictures of a one-threaded decode, at the same times and in the same
// order; single-picture work never gets frame threads, which hold pictures
// back.
TEST(VideoDecoder, ThreadedPicturesMatchOneThread)
{
    const struct {
        ZMThreading threading;
        const char* label;
    } modes[] = {{ZMThreading::Throughput, "throughput"}, {ZMThreading::Latency, "latency"}};
    for (const char* name : {"clip.mp4", "clip.mkv", "clip.avi", "clip.webm", "clip_2prog.ts", "framenum.mp4"}) {
        const std::string path = Fixture(name);
        std::vector<DecodedFrame> single;
        {
            DemuxerRef demuxer = OpenDemuxer(path);
            ASSERT_TRUE(demuxer);
            // The reference: the same decoder held to one thread.
            VideoDecoderRef decoder(CZMVideoDecoder::NewInstance(demuxer->GetVideoCodec(), ZMThreading::OneThread));
            ASSERT_TRUE(decoder);
            // The thread count is asked of the concrete class. The cast is valid because that
            // class's own NewInstance made the object.
            EXPECT_EQ(static_cast<CZMVideoDecoder*>(decoder.get())->ThreadCount(), 1);
            single = DecodeVideo(demuxer.get(), decoder.get());
            ASSERT_FALSE(single.empty());
        }
        for (const auto& m : modes) {
            SCOPED_TRACE(std::string(name) + " " + m.label);
            DemuxerRef demuxer = OpenDemuxer(path);
            ASSERT_TRUE(demuxer);
            VideoDecoderRef decoder(CZMVideoDecoder::NewInstance(demuxer->GetVideoCodec(), m.threading));
            ASSERT_TRUE(decoder);
            auto* d = static_cast<CZMVideoDecoder*>(decoder.get());
            // Not every codec can use frame threads, so the codec's capabilities decide what may
            // be expected below.
            const AVCodec* codec = avcodec_find_decoder(static_cast<AVCodecID>(d->GetCodecID()));
            ASSERT_TRUE(codec);
            if (m.threading == ZMThreading::Latency) {
                // Slice threads or none at all are both fine here; what is ruled out is the frame
                // thread bit.
                EXPECT_EQ(d->ActiveThreadType() & FF_THREAD_FRAME, 0);
            } else if (ZMCodecThreadCount() > 1 && (codec->capabilities & AV_CODEC_CAP_FRAME_THREADS)) {
                // Expected just where more than one thread is available and the codec supports it,
                // so the test also holds on a machine with a single core.
                EXPECT_EQ(d->ActiveThreadType(), FF_THREAD_FRAME);
            }
            const std::vector<DecodedFrame> frames = DecodeVideo(demuxer.get(), decoder.get());
            // Equal lists show that threading changed neither the content nor the order of the
            // pictures.
            EXPECT_EQ(Sums(frames), Sums(single));
            ASSERT_EQ(frames.size(), single.size());
            for (size_t i = 0; i < frames.size(); ++i)
                EXPECT_EQ(frames[i].time, single[i].time) << i;
        }
    }
}
