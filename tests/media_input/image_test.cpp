// Still pictures: the image demultiplexer against ffmpeg on the same files,
// and the one-picture multiplexer.
#include "media_input_support.h"

#include "base/zmstreamparams.h"
#include "codecconfig/izmcodecconfig.h"
#include "encode/izmencoder.h"
#include "decode/zmvideodecoder.h"
#include "image/zmimagedemuxer.h"
#include "image/zmimagemuxer.h"
#include "mux/izmmuxer.h"

#include "ffprobe_json.h"
#include "test_environment.h"

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstring>

using namespace mediatest;

namespace {

using MuxerRef = CZMRef<IZMMuxer>;

// An empty result can mean that the file did not open or that the image demultiplexer refused it.
// The local stream reference ends on return, so the demultiplexer handed back has to work without
// it, Reopen included.
DemuxerRef OpenImage(const std::string& path)
{
    StreamRef stream = OpenFile(path);
    if (!stream)
        return DemuxerRef();
    return DemuxerRef(CZMBase::NewImageDemuxer(stream.get()));
}

// Converts the still.png fixture with ffmpeg. The options stand between the input and the output,
// so ffmpeg applies them to the output, and the extension of name picks the output format. A
// failed run gives an empty string, which callers check before they open anything.
std::string MakeImage(const QTemporaryDir& dir, const char* name, const QStringList& options = {})
{
    const QString out = dir.filePath(name);
    QStringList args{"-i", QString::fromStdString(Fixture("still.png"))};
    args << options << out;
    return RunFfmpeg(args) ? out.toStdString() : std::string();
}

} // namespace

TEST(ImageDemuxer, PicturesOfEveryKindMatchFfmpeg)
{
    QTemporaryDir dir;
    const struct {
        const char* file;
        QStringList options;
        // Compared with what GetName reports. It names the codec and not the file type, so the
        // .j2k and .jp2 rows expect the same string.
        const char* decoder;
    } cases[] = {
        {"still.bmp", {}, "bmp"},
        {"still.jpg", {"-q:v", "3"}, "mjpeg"},
        {"still.j2k", {"-c:v", "jpeg2000"}, "jpeg2000"},
        {"still.jp2", {"-c:v", "jpeg2000", "-format", "jp2"}, "jpeg2000"},
        {"still.tif", {}, "tiff"},
        {"still.png", {}, "png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = MakeImage(dir, c.file, c.options);
        ASSERT_FALSE(path.empty());
        DemuxerRef image = OpenImage(path);
        ASSERT_TRUE(image);
        EXPECT_STREQ(image->GetName(), c.decoder);
        const ZMStreamParams* params = image->GetVideoCodec();
        ASSERT_NE(params, nullptr);
        EXPECT_EQ(params->codecpar->width, 320);
        EXPECT_EQ(params->codecpar->height, 240);
        VideoDecoderRef decoder(CZMVideoDecoder::NewInstance(params));
        ASSERT_TRUE(decoder);
        EXPECT_EQ(decoder->GetWidth(), 320u);
        EXPECT_EQ(decoder->GetHeight(), 240u);
        PacketRef pkt = TakePacket(image->GetVideoPacket());
        ASSERT_TRUE(pkt);
        EXPECT_TRUE(image->IsVideoPacket(pkt.get()));
        EXPECT_EQ(pkt->pts, 0);
        EXPECT_TRUE(pkt->flags & AV_PKT_FLAG_KEY);
        // The packet is the whole file.
        const std::vector<uint8_t> bytes = ReadAll(path);
        // A wrong size has to stop the test here, because the memcmp below reads bytes.size()
        // bytes from the packet.
        ASSERT_EQ(pkt->size, static_cast<int>(bytes.size()));
        EXPECT_EQ(std::memcmp(pkt->data, bytes.data(), bytes.size()), 0);
        void* frame = decoder->Decode(pkt.get());
        // A decoder may hold a picture back until it learns that no more input follows. A null
        // from Decode is therefore not yet a failure, and Flush asks for the delayed frame.
        if (!frame)
            frame = decoder->Flush();
        ASSERT_TRUE(frame);
        // The reference is requested in the pixel format this decoder chose. The MD5 covers raw
        // bytes, so the same picture stored as RGB on one side and YUV on the other would not
        // match.
        const QString pixfmt = QString::fromUtf8(
            av_get_pix_fmt_name(static_cast<AVPixelFormat>(static_cast<AVFrame*>(frame)->format)));
        const std::vector<std::string> expected =
            FfmpegFrameMd5(path, "0:v:0", {"-c:v", "rawvideo", "-pix_fmt", pixfmt});
        // There is one hash per frame and a still has one frame. The assertion also guards the
        // expected[0] below.
        ASSERT_EQ(expected.size(), 1u);
        EXPECT_EQ(PictureMd5(static_cast<AVFrame*>(frame)), expected[0]);
    }
}

TEST(ImageDemuxer, Signatures)
{
    // DetectCodec receives a pointer without a length, so each signature is padded to 16 bytes to
    // give it enough to read. The filler 0x20 is a plain space; only the bytes listed in a row are
    // meant to decide the result.
    auto head = [](std::initializer_list<uint8_t> start) {
        std::vector<uint8_t> h(16, 0x20);
        std::copy(start.begin(), start.end(), h.begin());
        return h;
    };
    // The near misses count as much as the hits: FF D8 FF E0 is a JPEG while FF D8 00 is not, so
    // two matching bytes are not enough. In the mjpg row the letters start at offset 4, after four
    // zeros.
    const struct {
        std::vector<uint8_t> bytes;
        AVCodecID codec;
    } cases[] = {
        {head({'B', 'M'}), AV_CODEC_ID_BMP},
        {head({0xFF, 0xD8, 0xFF, 0xE0}), AV_CODEC_ID_MJPEG},
        {head({0xFF, 0xD8, 0x00}), AV_CODEC_ID_NONE},
        {head({0xFF, 0x4F, 0xFF, 0x51}), AV_CODEC_ID_JPEG2000},
        {head({0x00, 0x00, 0x00, 0x0C, 'j', 'P', 0x20, 0x20, 0x0D, 0x0A}), AV_CODEC_ID_JPEG2000},
        {head({'G', 'I', 'F', '8', '9', 'a'}), AV_CODEC_ID_NONE},
        {head({'I', 'I', 42, 0}), AV_CODEC_ID_TIFF},
        {head({'M', 'M', 0, 42}), AV_CODEC_ID_TIFF},
        {head({0x89, 'P', 'N', 'G', 0x0D, 0x0A}), AV_CODEC_ID_PNG},
        {head({0x8A, 'M', 'N', 'G'}), AV_CODEC_ID_PNG},
        {head({0, 0, 0, 0, 'm', 'j', 'p', 'g'}), AV_CODEC_ID_MJPEGB},
        {head({0x00, 0x00, 0x01, 0xBA}), AV_CODEC_ID_NONE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CZMImageDemuxer::DetectCodec(c.bytes.data()), c.codec) << avcodec_get_name(c.codec);
}

TEST(ImageDemuxer, RefusesWhatIsNotAStillImage)
{
    QTemporaryDir dir;
    const std::string gif = MakeImage(dir, "still.gif");
    ASSERT_FALSE(gif.empty());
    const std::string tiny = dir.filePath("tiny.png").toStdString();
    std::vector<uint8_t> png = ReadAll(Fixture("still.png"));
    // Ten bytes hold the complete 8-byte PNG signature but fall short of the 16 bytes that the
    // Signatures test hands to DetectCodec.
    WriteAll(tiny, std::vector<uint8_t>(png.begin(), png.begin() + 10));
    const std::string cut = dir.filePath("cut.png").toStdString();
    // With 200 bytes the PNG signature and the IHDR chunk, 33 bytes together, are intact, so the
    // kind and size of the picture can still be read. A check of the signature alone would let
    // this file through. The fixture must be longer than 200 bytes for this to be a cut at all.
    WriteAll(cut, std::vector<uint8_t>(png.begin(), png.begin() + 200));
    for (const std::string& path :
         {gif, tiny, cut, Fixture("clip.mp4"), Fixture("random.bin"), Fixture("empty.mp4")}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(OpenImage(path));
    }
    EXPECT_EQ(CZMBase::NewImageDemuxer(nullptr), nullptr);
    // The container demultiplexer takes the GIF instead.
    DemuxerRef container = OpenDemuxer(gif);
    ASSERT_TRUE(container);
    EXPECT_EQ(container->HasVideo(), 1u);
}

TEST(ImageDemuxer, SizeLimit)
{
    QTemporaryDir dir;
    std::vector<uint8_t> png = ReadAll(Fixture("still.png"));
    const struct {
        uint64_t size;
        // The limit is inclusive: exactly kMaxLength bytes still open, and one byte more is
        // refused.
        bool opens;
    } cases[] = {{CZMImageDemuxer::kMaxLength, true}, {CZMImageDemuxer::kMaxLength + 1, false}};
    for (const auto& c : cases) {
        // A PNG followed by padding up to the size: the decoder stops at its end.
        std::vector<uint8_t> bytes = png;
        bytes.resize(c.size, 0);
        // Both rounds write to the same name. The demultiplexer and its packet belong to the loop
        // body, so they are released before the next round overwrites the file.
        const std::string path = dir.filePath("padded.png").toStdString();
        WriteAll(path, bytes);
        DemuxerRef image = OpenImage(path);
        EXPECT_EQ(static_cast<bool>(image), c.opens) << c.size;
        if (image) {
            PacketRef pkt = TakePacket(image->GetPacket());
            ASSERT_TRUE(pkt);
            // The padding is part of the packet, which ends where the file ends and not where the
            // PNG data does.
            EXPECT_EQ(static_cast<uint64_t>(pkt->size), c.size);
        }
    }
}

TEST(ImageDemuxer, OnePacketPerOpening)
{
    DemuxerRef image = OpenImage(Fixture("still.png"));
    ASSERT_TRUE(image);
    PacketRef first = TakePacket(image->GetPacket());
    ASSERT_TRUE(first);
    // GetPacket and GetVideoPacket draw on the same single packet. Once either has delivered it,
    // both return null until Reopen makes it available again.
    EXPECT_EQ(image->GetPacket(), nullptr);
    EXPECT_EQ(image->GetVideoPacket(), nullptr);
    ASSERT_EQ(image->Reopen(), 1u);
    PacketRef again = TakePacket(image->GetVideoPacket());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->size, first->size);
    // The packet stays readable after the demultiplexer is gone.
    image.reset();
    EXPECT_EQ(std::memcmp(again->data, first->data, static_cast<size_t>(first->size)), 0);
}

TEST(ImageDemuxer, AnswersAsAOneFrameVideo)
{
    DemuxerRef image = OpenImage(Fixture("still.png"));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->HasVideo(), 1u);
    EXPECT_EQ(image->GetVideoCount(), 1u);
    EXPECT_EQ(image->GetProgrCount(), 1u);
    // Valid indexes run from 0 to the count minus one, so with one program and one video stream
    // index 0 succeeds and index 1 is refused.
    EXPECT_EQ(image->SetProgrIndex(0), 1u);
    EXPECT_EQ(image->SetProgrIndex(1), 0u);
    EXPECT_EQ(image->SetVideoIndex(0), 1u);
    EXPECT_EQ(image->SetVideoIndex(1), 0u);
    // What a still picture lacks is answered with 0, not with an error of its own. The last two
    // calls pass the demultiplexer's own address, which is no packet, so they have to answer
    // without reading it as one.
    const uint32_t zeros[] = {image->HasAudio(),      image->HasSubtl(),      image->CanSeek(),
                              image->Seek(0),          image->GetAudioCount(), image->GetSubtlCount(),
                              image->SetAudioIndex(0), image->SetSubtlIndex(0), image->IsAudioPacket(image.get()),
                              image->IsSubtlPacket(image.get())};
    for (uint32_t z : zeros)
        EXPECT_EQ(z, 0u);
    EXPECT_EQ(image->GetDuration(), 0u);
    EXPECT_EQ(image->GetAudioCodec(), nullptr);
    EXPECT_EQ(image->GetSubtlCodec(), nullptr);
    EXPECT_EQ(image->GetAudioPacket(), nullptr);
    EXPECT_EQ(image->GetSubtlPacket(), nullptr);
    EXPECT_EQ(image->GetStreamMetaData("title"), nullptr);
    EXPECT_EQ(image->GetVideoMetaData("title"), nullptr);
    EXPECT_EQ(image->GetProgrName(), nullptr);
    EXPECT_EQ(image->IsVideoPacket(nullptr), 0u);
}

TEST(ImageDemuxer, RotationModes)
{
    // The mode is set through static calls and not on one demultiplexer, so it outlives this test.
    // The value found here is put back at the end for the tests that follow.
    const uint32_t saved = CZMBase::GetVideoFilterFlag(2);
    const struct {
        // Modes 1 to 4 turn by 0, 90, 180 and 270 degrees, and modes 5 to 8 repeat these turns
        // with mirroring. Mode 7, for example, is (7 - 5) * 90 = 180 degrees, mirrored. Mode 0 and
        // the out-of-range 9 both leave the picture as it is.
        uint32_t mode, degrees, mirror;
    } cases[] = {{0, 0, 0}, {1, 0, 0}, {2, 90, 0}, {3, 180, 0}, {4, 270, 0}, {5, 0, 1}, {6, 90, 1}, {7, 180, 1},
                 {8, 270, 1}, {9, 0, 0}};
    for (const auto& c : cases) {
        // The mode is set first and a new demultiplexer is opened in each round, so the word read
        // below cannot stem from the previous mode.
        CZMBase::SetVideoFilterFlag(2, c.mode);
        DemuxerRef image = OpenImage(Fixture("still.png"));
        ASSERT_TRUE(image);
        // Angle and mirroring share this one word, so it is unpacked with GetDegree and GetMirror
        // instead of being compared directly.
        const uint32_t word = image->GetVideoCodec()->videoInfo.rotation;
        EXPECT_EQ(CZMBase::GetDegree(word), c.degrees) << c.mode;
        EXPECT_EQ(CZMBase::GetMirror(word), c.mirror) << c.mode;
    }
    CZMBase::SetVideoFilterFlag(2, saved);
}

TEST(ImageMuxer, FormatNames)
{
    QTemporaryDir dir;
    const struct {
        const char* name;
        // AV_CODEC_ID_NONE marks a name that must be refused. The last row shows that names are
        // case-sensitive: "png" works, "PNG" does not.
        AVCodecID codec;
    } cases[] = {{"bmp", AV_CODEC_ID_BMP}, {"jpeg", AV_CODEC_ID_MJPEG}, {"png", AV_CODEC_ID_PNG},
                 {"tiff", AV_CODEC_ID_TIFF}, {"gif", AV_CODEC_ID_NONE}, {"mp4", AV_CODEC_ID_NONE},
                 {"PNG", AV_CODEC_ID_NONE}};
    // One output stream serves all rows. Each muxer reference ends with its round, so no two
    // muxers hold the stream together.
    StreamRef out(CZMBase::NewFile(dir.filePath("out").toUtf8().constData(), 1));
    ASSERT_TRUE(out);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MuxerRef muxer(CZMBase::NewImageMuxer(out.get(), c.name));
        EXPECT_EQ(static_cast<bool>(muxer), c.codec != AV_CODEC_ID_NONE);
        if (!muxer)
            continue;
        const AVOutputFormat* format = muxer->GetOutFormat();
        ASSERT_NE(format, nullptr);
        EXPECT_STREQ(format->name, c.name);
        EXPECT_EQ(format->video_codec, c.codec);
        EXPECT_EQ(format->audio_codec, AV_CODEC_ID_NONE);
        ZMStreamParams params;
        params.codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        params.codecpar->codec_id = c.codec;
        EXPECT_EQ(muxer->SetVideoCodec(&params), 1u);
        // The type and the codec are spoiled one at a time: first the wrong codec with the right
        // type, then the right codec with the wrong type. Each mismatch alone must be enough for a
        // refusal.
        params.codecpar->codec_id = AV_CODEC_ID_H264;
        EXPECT_EQ(muxer->SetVideoCodec(&params), 0u);
        params.codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
        params.codecpar->codec_id = c.codec;
        EXPECT_EQ(muxer->SetVideoCodec(&params), 0u);
        EXPECT_EQ(muxer->SetAudioCodec(&params), 0u);
        EXPECT_EQ(muxer->SetVideoCodec(nullptr), 0u);
    }
    EXPECT_EQ(CZMBase::NewImageMuxer(nullptr, "png"), nullptr);
    EXPECT_EQ(CZMBase::NewImageMuxer(out.get(), nullptr), nullptr);
}

TEST(ImageMuxer, WritesTheFirstPictureOnly)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("copy.png").toStdString();
    StreamRef out(CZMBase::NewFile(path.c_str(), 1));
    ASSERT_TRUE(out);
    MuxerRef muxer(CZMBase::NewImageMuxer(out.get(), "png"));
    ASSERT_TRUE(muxer);
    DemuxerRef image = OpenImage(Fixture("still.png"));
    ASSERT_TRUE(image);
    PacketRef picture = TakePacket(image->GetPacket());
    ASSERT_TRUE(picture);
    // A freshly allocated packet has no data and size 0. Writing it reports success but does not
    // use up the single picture, so the real one after it is still accepted.
    PacketRef empty(av_packet_alloc());
    std::vector<uint8_t> other(100, 7);
    PacketRef second(av_packet_alloc());
    // The packet only borrows the vector's memory. Its buf stays null, so freeing the packet does
    // not free these bytes.
    second->data = other.data();
    second->size = static_cast<int>(other.size());

    EXPECT_EQ(muxer->WriteHeader(), 1u);
    EXPECT_EQ(muxer->WriteVideoPacket(nullptr), 0u);
    EXPECT_EQ(muxer->WriteVideoPacket(empty.get()), 1u);
    EXPECT_EQ(muxer->WriteVideoPacket(picture.get()), 1u);
    EXPECT_EQ(muxer->WriteVideoPacket(second.get()), 0u);
    EXPECT_EQ(muxer->WriteAudioPacket(picture.get()), 0u);
    EXPECT_EQ(muxer->WriteTrailer(), 1u);
    second->data = nullptr;
    // Muxer and stream are let go before the file is read back, so nothing is left pending in an
    // open output. The comparison then shows that the muxer adds no bytes of its own.
    muxer.reset();
    out.reset();
    EXPECT_EQ(ReadAll(path), ReadAll(Fixture("still.png")));

    // Reopen starts the output again.
    StreamRef again(CZMBase::NewFile(path.c_str(), 1));
    MuxerRef reopened(CZMBase::NewImageMuxer(again.get(), "png"));
    ASSERT_TRUE(reopened);
    // This picture is accepted without a WriteHeader call before it.
    EXPECT_EQ(reopened->WriteVideoPacket(picture.get()), 1u);
    ASSERT_EQ(reopened->Reopen(), 1u);
    // Reopen both empties the output and allows one more picture. The final length is therefore
    // one packet size, not two.
    EXPECT_EQ(again->GetLength(), 0u);
    EXPECT_EQ(reopened->WriteVideoPacket(picture.get()), 1u);
    EXPECT_EQ(again->GetLength(), static_cast<uint64_t>(picture->size));
}

TEST(ImageMuxer, ConvertingAVideoWritesOnePicture)
{
    // A video converted to "jpeg": the encoder makes a picture of every frame,
    // the file holds the first one only.
    QTemporaryDir dir;
    const QString path = dir.filePath("frame.jpg");
    DemuxerRef demuxer = OpenDemuxer(Fixture("clip.mp4"));
    ASSERT_TRUE(demuxer);
    VideoDecoderRef decoder(CZMBase::NewVideoDecoder(demuxer->GetVideoCodec()));
    ASSERT_TRUE(decoder);
    StreamRef out(CZMBase::NewFile(path.toUtf8().constData(), 1));
    ASSERT_TRUE(out);
    MuxerRef muxer(CZMBase::NewImageMuxer(out.get(), "jpeg"));
    ASSERT_TRUE(muxer);
    CZMRef<IZMCodecConfig> config(CZMBase::NewCodecConfig());
    ASSERT_TRUE(config);
    // No picture format is asked for: the selection picks JPEG's full-range twin itself.
    AVCodecContext* settings = CZMBase::GetVideoEncCodec(decoder.get(), muxer->GetOutFormat(), config->GetVideoConfig());
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->codec_id, AV_CODEC_ID_MJPEG);
    EXPECT_EQ(settings->pix_fmt, AV_PIX_FMT_YUVJ420P);
    CZMRef<IZMVideoEncoder> encoder(CZMBase::NewVideoEncoder(settings));
    // The encoder has been created by now and must not depend on the settings any more, so they
    // are freed even before its result is checked.
    CZMBase::FreeEncCodec(settings);
    ASSERT_TRUE(encoder);
    ASSERT_EQ(muxer->SetVideoCodec(encoder->GetCodec()), 1u);
    ASSERT_EQ(muxer->WriteHeader(), 1u);

    std::vector<uint8_t> firstPicture;
    int encoded = 0;
    int accepted = 0;
    // Takes over the packet and frees it, so the bytes of the first one are copied out beforehand.
    // Each packet is offered to the muxer, and the sum of its 1 and 0 answers tells how many were
    // taken.
    auto write = [&](void* p) {
        const AVPacket* pkt = static_cast<const AVPacket*>(p);
        if (encoded++ == 0)
            firstPicture.assign(pkt->data, pkt->data + pkt->size);
        accepted += static_cast<int>(muxer->WriteVideoPacket(p));
        CZMBase::FreePacket(p);
    };
    // The pipeline's picture filter brings the frames to the encoder's format.
    SwsContext* scaler = sws_getContext(160, 120, AV_PIX_FMT_YUV420P, 160, 120, AV_PIX_FMT_YUV420P, SWS_POINT,
                                        nullptr, nullptr, nullptr);
    ASSERT_TRUE(scaler);
    const int* coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
    // Size and layout are equal on both sides, so only the range changes: luma 16 becomes 0 and
    // 235 becomes 255. Contrast and saturation are 16.16 fixed point, where 1 << 16 means
    // unchanged.
    sws_setColorspaceDetails(scaler, coefficients, 0, coefficients, 1, 0, 1 << 16, 1 << 16); // to full range
    ZMFramePtr converted = ZMMakeFrame();
    // The count is checked only between packets. The later check for exactly 10 encoded pictures
    // therefore relies on the tenth frame being the last one its packet yields.
    for (int frames = 0; frames < 10;) {
        PacketRef pkt = TakePacket(demuxer->GetVideoPacket());
        ASSERT_TRUE(pkt);
        for (void* f = decoder->Decode(pkt.get()); f; f = decoder->Decode(nullptr)) {
            ++frames;
            // Dropping the old buffers makes sws_scale_frame allocate new ones, so a picture the
            // encoder may still reference is not overwritten.
            av_frame_unref(converted.get());
            ASSERT_GE(sws_scale_frame(scaler, converted.get(), static_cast<AVFrame*>(f)), 0);
            // Scaling fills in only the picture, so the timestamp and other properties are copied
            // separately. The format is relabelled last, because the scaler was set up to write
            // plain YUV420P.
            ASSERT_GE(av_frame_copy_props(converted.get(), static_cast<AVFrame*>(f)), 0);
            converted->format = AV_PIX_FMT_YUVJ420P; // full-range 4:2:0 by its old name
            for (void* p = encoder->Encode(converted.get()); p; p = encoder->Encode(nullptr))
                write(p);
        }
    }
    sws_freeContext(scaler);
    while (void* p = encoder->Flush())
        write(p);
    EXPECT_EQ(muxer->WriteTrailer(), 1u);
    muxer.reset();
    out.reset();

    EXPECT_EQ(encoded, 10);
    EXPECT_EQ(accepted, 1);
    ASSERT_FALSE(firstPicture.empty());
    EXPECT_EQ(ReadAll(path.toStdString()), firstPicture);
    // ffprobe reads one JPEG picture of the video's size.
    const QJsonObject probed = testsupport::ffprobe(path, {"-count_frames"});
    const QJsonArray streams = probed.value("streams").toArray();
    ASSERT_EQ(streams.size(), 1);
    const QJsonObject v = streams[0].toObject();
    EXPECT_EQ(v.value("codec_name").toString(), "mjpeg");
    // ffprobe prints this count as a string, and only because -count_frames was given, hence
    // toString where width and height use toInt.
    EXPECT_EQ(v.value("nb_read_frames").toString(), "1");
    EXPECT_EQ(v.value("width").toInt(), 160);
    EXPECT_EQ(v.value("height").toInt(), 120);
}
