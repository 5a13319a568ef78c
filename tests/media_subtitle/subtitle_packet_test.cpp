// How the subtitle decoder walks through a packet: a packet that holds
// more than its first subtitle keeps the rest for the next call, an empty
// MOV_TEXT sample and a DVD subtitle cut over two packets neither stall
// nor repeat, and subtitles that cannot be placed in time are dropped
// without stopping the decoder. The packets are written byte by byte.
#include <gtest/gtest.h>

#include "base/zmstreamparams.h"
#include "decode/izmsubtitledecoder.h"
#include "subtitle/zmsubtitledecoder.h"

#include <cstring>
#include <string>

namespace {

using Bytes = std::string;

Bytes B(std::initializer_list<int> v)
{
    Bytes s;
    for (int x : v)
        s += static_cast<char>(x);
    return s;
}

CZMRef<IZMSubtitleDecoder> SubtitleDecoder(AVCodecID codec)
{
    ZMStreamParams p;
    p.codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
    p.codecpar->codec_id = codec;
    return CZMRef<IZMSubtitleDecoder>(CZMBase::NewSubtitleDecoder(&p));
}

ZMPacketPtr Packet(const Bytes& bytes, int64_t pts)
{
    ZMPacketPtr pkt = ZMMakePacket();
    EXPECT_EQ(av_new_packet(pkt.get(), static_cast<int>(bytes.size())), 0);
    std::memcpy(pkt->data, bytes.data(), bytes.size());
    pkt->pts = pkt->dts = pts;
    return pkt;
}

// Runs fn with the engine log captured; returns what it printed.
template <class Fn>
std::string Logged(Fn&& fn)
{
    CZMBase::EnablePrintLog(1);
    testing::internal::CaptureStdout();
    fn();
    const std::string log = testing::internal::GetCapturedStdout();
    CZMBase::EnablePrintLog(0);
    return log;
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// One DVB display set: page (region 0 at 0,0), region of 4x2 pixels at two
// bits a pixel holding object 0, the object's two lines of colour 1, end of
// display. The page version must change from one set to the next.
Bytes DvbDisplaySet(int version)
{
    auto segment = [](int type, const Bytes& payload) {
        const int n = static_cast<int>(payload.size());
        return B({0x0F, type, 0x00, 0x01, n >> 8, n & 0xFF}) + payload;
    };
    const Bytes page = segment(0x10, B({5, (version << 4) | (2 << 2), 0, 0xFF, 0, 0, 0, 0}));
    const Bytes region =
        segment(0x11, B({0, version << 4, 0, 4, 0, 2, (1 << 5) | (1 << 2), 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Two-bit pixel string: four pixels of colour 1, end of string; end of line.
    const Bytes line = B({0x10, 0x55, 0x00, 0xF0});
    const Bytes object = segment(0x13, B({0, 0, version << 4, 0, 4, 0, 4}) + line + line);
    const Bytes end = segment(0x80, Bytes());
    return page + region + object + end;
}

// A DVD subpicture of 4x2 pixels of colour 1, its control sequence placed
// 32 bytes in, so that a cut before it leaves the decoder waiting for more.
Bytes DvdSubpicture()
{
    Bytes spu = B({0, 0, 0, 32, 0x11, 0x11}); // size (set below), control offset, one RLE line per field
    spu.resize(32, '\0');
    spu += B({0x00, 0x00, 0x00, 32, // date, next control sequence (itself)
              0x01,                 // start display
              0x03, 0x32, 0x10,     // colours
              0x04, 0xFF, 0xF0,     // contrast: colour 0 clear, the others opaque
              0x05, 0x00, 0x00, 0x03, 0x00, 0x00, 0x01, // x 0..3, y 0..1
              0x06, 0x00, 0x04, 0x00, 0x05,             // line offsets of the two fields
              0xFF});
    spu[0] = static_cast<char>(spu.size() >> 8);
    spu[1] = static_cast<char>(spu.size() & 0xFF);
    return spu;
}

} // namespace

// FFmpeg's DVB decoder stops at the end-of-data marker of a PES payload and
// says how far it got: what follows waits for the next call, which is where
// a second subtitle of the packet comes from.
TEST(SubtitlePacket, TheRestOfAPacketWaitsForTheNextCall)
{
    CZMRef<IZMSubtitleDecoder> dec = SubtitleDecoder(AV_CODEC_ID_DVB_SUBTITLE);
    ASSERT_TRUE(dec);
    const Bytes packet = DvbDisplaySet(0) + B({0xFF}) + DvbDisplaySet(1);
    ZMPacketPtr pkt = Packet(packet, 4000000);
    AVSubtitle* first = nullptr;
    const std::string log = Logged([&] { first = static_cast<AVSubtitle*>(dec->Decode(pkt.get())); });
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->num_rects, 1u);
    EXPECT_EQ(first->rects[0]->w, 4);
    EXPECT_EQ(first->rects[0]->h, 2);
    EXPECT_EQ(first->rects[0]->data[0][0], 1);
    EXPECT_EQ(first->pts, 4000000);
    EXPECT_EQ(Count(log, "multi subtitle packet!\n"), 1u) << log;
    // The rest starts at the marker, which FFmpeg's decoder refuses: the
    // rest is dropped, and nothing is left for a further call.
    EXPECT_EQ(dec->Decode(nullptr), nullptr);
    EXPECT_EQ(dec->Decode(nullptr), nullptr);

    // A packet that ends with its subtitle keeps nothing back.
    ZMPacketPtr whole = Packet(DvbDisplaySet(2), 5000000);
    const std::string quiet = Logged([&] { EXPECT_NE(dec->Decode(whole.get()), nullptr); });
    EXPECT_EQ(Count(quiet, "multi subtitle packet!"), 0u) << quiet;
    EXPECT_EQ(dec->Decode(nullptr), nullptr);
}

// What waits for the next call is the rest of the packet at the packet's
// times but without its duration: the whole duration went with the subtitle
// already given, and a decoder that takes its end from the packet would
// otherwise show the next one for as long again. (FFmpeg's own decoders
// never give a second subtitle from a rest, so the rest is looked at here.)
TEST(SubtitlePacket, TheRestKeepsThePacketsTimesButNotItsDuration)
{
    ZMPacketPtr pkt = Packet("first|second", 4000000);
    pkt->dts = 3960000;
    pkt->duration = 2000000;
    pkt->stream_index = 3;
    pkt->flags = AV_PKT_FLAG_KEY;
    // The working copy after the first subtitle took six bytes.
    AVPacket* work = av_packet_clone(pkt.get());
    ASSERT_NE(work, nullptr);
    work->data += 6;
    work->size -= 6;
    ZMPacketPtr rest = CZMSubtitleDecoder::RestOf(work);
    ASSERT_TRUE(rest);
    EXPECT_EQ(Bytes(reinterpret_cast<const char*>(rest->data), static_cast<size_t>(rest->size)), "second");
    EXPECT_EQ(rest->pts, 4000000);
    EXPECT_EQ(rest->dts, 3960000);
    EXPECT_EQ(rest->duration, 0);
    EXPECT_EQ(rest->stream_index, 3);
    EXPECT_EQ(rest->flags, AV_PKT_FLAG_KEY);
    // A copy of its own: the caller's packet may go before the next call.
    ASSERT_NE(rest->buf, nullptr);
    EXPECT_NE(rest->data, work->data);
    av_packet_free(&work);
    pkt.reset();
    EXPECT_EQ(Bytes(reinterpret_cast<const char*>(rest->data), static_cast<size_t>(rest->size)), "second");
}

// An empty MOV_TEXT sample (a zero text length that ends the previous
// subtitle) is taken whole without a subtitle; the next sample decodes.
TEST(SubtitlePacket, EmptyMovTextSampleIsUsedUp)
{
    CZMRef<IZMSubtitleDecoder> dec = SubtitleDecoder(AV_CODEC_ID_MOV_TEXT);
    ASSERT_TRUE(dec);
    ZMPacketPtr empty = Packet(B({0, 0}), 1000000);
    EXPECT_EQ(dec->Decode(empty.get()), nullptr);
    EXPECT_EQ(dec->Decode(nullptr), nullptr);
    ZMPacketPtr text = Packet(B({0, 5}) + "Hello", 2000000);
    auto* sub = static_cast<AVSubtitle*>(dec->Decode(text.get()));
    ASSERT_NE(sub, nullptr);
    ASSERT_EQ(sub->num_rects, 1u);
    ASSERT_NE(sub->rects[0]->ass, nullptr);
    EXPECT_NE(std::string(sub->rects[0]->ass).find("Hello"), std::string::npos);
    EXPECT_EQ(dec->Decode(nullptr), nullptr);
}

// FFmpeg's DVD decoder keeps the first part of a cut subpicture itself and
// reports nothing used: handing it the same bytes again would double them.
TEST(SubtitlePacket, DvdSubpictureCutOverTwoPackets)
{
    CZMRef<IZMSubtitleDecoder> dec = SubtitleDecoder(AV_CODEC_ID_DVD_SUBTITLE);
    ASSERT_TRUE(dec);
    const Bytes spu = DvdSubpicture();
    ZMPacketPtr head = Packet(spu.substr(0, 12), 3000000);
    ZMPacketPtr tail = Packet(spu.substr(12), 3000000);
    EXPECT_EQ(dec->Decode(head.get()), nullptr);
    EXPECT_EQ(dec->Decode(nullptr), nullptr);
    auto* sub = static_cast<AVSubtitle*>(dec->Decode(tail.get()));
    ASSERT_NE(sub, nullptr);
    ASSERT_EQ(sub->num_rects, 1u);
    EXPECT_EQ(sub->rects[0]->w, 4);
    EXPECT_EQ(sub->rects[0]->h, 2);

    // The whole subpicture in one packet gives the same.
    CZMRef<IZMSubtitleDecoder> once = SubtitleDecoder(AV_CODEC_ID_DVD_SUBTITLE);
    ZMPacketPtr all = Packet(spu, 3000000);
    auto* whole = static_cast<AVSubtitle*>(once->Decode(all.get()));
    ASSERT_NE(whole, nullptr);
    ASSERT_EQ(whole->num_rects, 1u);
    EXPECT_EQ(whole->rects[0]->w, 4);
}

// Subtitles before time 0 or without a time are dropped; the decoder goes on.
TEST(SubtitlePacket, SubtitlesWithoutAPlaceInTimeAreDropped)
{
    CZMRef<IZMSubtitleDecoder> dec = SubtitleDecoder(AV_CODEC_ID_SUBRIP);
    ASSERT_TRUE(dec);
    const struct {
        int64_t pts;
        bool given;
    } cases[] = {{-2000000, false}, {AV_NOPTS_VALUE, false}, {0, true}, {-1, false}, {7000000, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pts);
        ZMPacketPtr pkt = Packet("Line", c.pts);
        auto* sub = static_cast<AVSubtitle*>(dec->Decode(pkt.get()));
        EXPECT_EQ(sub != nullptr, c.given);
        if (sub) {
            EXPECT_EQ(sub->pts, c.pts);
        }
        EXPECT_EQ(dec->Decode(nullptr), nullptr);
    }
}
