// Subtitle files: text encodings, formats, seeking and refusals; the
// subtitle decoder's records.
#include <gtest/gtest.h>

#include "base/zmstreamparams.h"
#include "decode/izmsubtitledecoder.h"
#include "subtitle/zmsubtitledecoder.h"
#include "subtitle/zmsubtitledemuxer.h"
#include "subtitle/zmsubtitletext.h"
#include "subtitle_support.h"

#include <cstring>
#include <string>
#include <vector>

using namespace subtest;

namespace {

// U+1F600 outside the basic plane, then two CJK characters.
const std::string kLine = "Hello \xF0\x9F\x98\x80 \xE4\xB8\xAD\xE6\x96\x87";

std::string Srt(const std::string& text)
{
    return "1\r\n00:00:02,000 --> 00:00:03,500\r\n" + text + "\r\n\r\n2\r\n00:00:05,000 --> 00:00:06,000\r\nsecond\r\n\r\n";
}

std::string Utf16(const std::string& utf8, bool bigEndian)
{
    std::string out = bigEndian ? std::string("\xFE\xFF", 2) : std::string("\xFF\xFE", 2);
    size_t i = 0;
    auto put = [&](uint32_t u) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
    };
    while (i < utf8.size()) {
        const uint8_t c = static_cast<uint8_t>(utf8[i]);
        uint32_t cp;
        size_t len;
        if (c < 0x80) { cp = c; len = 1; }
        else if (c < 0xE0) { cp = c & 0x1F; len = 2; }
        else if (c < 0xF0) { cp = c & 0x0F; len = 3; }
        else { cp = c & 0x07; len = 4; }
        for (size_t k = 1; k < len; ++k)
            cp = (cp << 6) | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
        i += len;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            put(0xD800 + (cp >> 10));
            put(0xDC00 + (cp & 0x3FF));
        } else {
            put(cp);
        }
    }
    return out;
}

struct Decoded {
    int64_t pts;
    uint32_t start, end;
    std::string text;
};

// Every subtitle of a file, through the demultiplexer and the decoder.
std::vector<Decoded> DecodeAll(IZMDemuxer* demuxer)
{
    std::vector<Decoded> out;
    CZMRef<IZMSubtitleDecoder> dec(CZMBase::NewSubtitleDecoder(demuxer->GetSubtlCodec()));
    if (!dec)
        return out;
    while (void* p = demuxer->GetSubtlPacket()) {
        PacketRef pkt = TakePacket(p);
        auto* sub = static_cast<AVSubtitle*>(dec->Decode(pkt.get()));
        if (!sub)
            continue;
        Decoded d{sub->pts, sub->start_display_time, sub->end_display_time, {}};
        for (unsigned i = 0; i < sub->num_rects; ++i) {
            if (sub->rects[i]->ass)
                d.text += sub->rects[i]->ass;
            else if (sub->rects[i]->text)
                d.text += sub->rects[i]->text;
        }
        out.push_back(d);
    }
    return out;
}

} // namespace

TEST(SubtitleText, ConversionByMark)
{
    const std::string gbk = "\xD6\xD0\xCE\xC4"; // two CJK characters in GBK
    const struct {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"utf8 with mark", "\xEF\xBB\xBF" + kLine, kLine},
        {"utf8 without mark", kLine, kLine},
        {"utf16le", Utf16(kLine, false), kLine},
        {"utf16be", Utf16(kLine, true), kLine},
        {"gbk", "ab" + gbk, "ab\xE4\xB8\xAD\xE6\x96\x87"},
        {"neither utf8 nor gbk", std::string("x\xFF\xFFy", 4), std::string("x\xFF\xFFy", 4)},
        {"lone high surrogate", std::string("\xFF\xFE\x3D\xD8\x41\x00", 6), "\xEF\xBF\xBD" "A"},
        {"lone low surrogate", std::string("\xFF\xFE\x00\xDE", 4), "\xEF\xBF\xBD"},
        {"odd trailing byte", std::string("\xFF\xFE\x41\x00\x42", 5), "A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string got = ZMSubtitleTextToUtf8(reinterpret_cast<const uint8_t*>(c.in.data()), c.in.size());
        EXPECT_EQ(got, c.out);
        EXPECT_TRUE(ZMIsValidUtf8(reinterpret_cast<const uint8_t*>(got.data()), got.size()) ||
                    std::string(c.name) == "neither utf8 nor gbk");
    }
}

TEST(SubtitleText, Utf8Validation)
{
    const struct {
        std::string s;
        bool ok;
    } cases[] = {
        {"plain", true},           {"\xC3\xA9", true},          {"\xC0\xAF", false},
        {"\xE0\x80\xAF", false},   {"\xED\xA0\x80", false},     {"\xF4\x90\x80\x80", false},
        {"\xF0\x9F\x98\x80", true}, {"\xF0\x9F\x98", false},    {"\x80", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZMIsValidUtf8(reinterpret_cast<const uint8_t*>(c.s.data()), c.s.size()), c.ok) << c.s;
}

TEST(SubtitleFile, EncodingsReachTheDecoderAsUtf8)
{
    const struct {
        const char* name;
        std::string bytes;
        std::string expect;
    } cases[] = {
        {"utf8bom.srt", "\xEF\xBB\xBF" + Srt(kLine), kLine},
        {"utf8.srt", Srt(kLine), kLine},
        {"utf16le.srt", Utf16(Srt(kLine), false), kLine},
        {"utf16be.srt", Utf16(Srt(kLine), true), kLine},
        {"gbk.srt", Srt("\xD6\xD0\xCE\xC4"), "\xE4\xB8\xAD\xE6\x96\x87"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Scratch(c.name);
        WriteBytes(path, c.bytes);
        CZMRef<IZMDemuxer> dmx = OpenSubtitleFile(path);
        ASSERT_TRUE(dmx);
        EXPECT_STREQ(dmx->GetName(), "SRT");
        EXPECT_EQ(dmx->HasSubtl(), 1u);
        EXPECT_EQ(dmx->GetSubtlCount(), 1u);
        EXPECT_EQ(dmx->HasVideo(), 0u);
        const auto subs = DecodeAll(dmx.get());
        ASSERT_EQ(subs.size(), 2u);
        EXPECT_NE(subs[0].text.find(c.expect), std::string::npos) << subs[0].text;
        // Times are the file's own: the first cue is not moved to 0.
        EXPECT_EQ(subs[0].pts, 2000000);
        EXPECT_EQ(subs[0].end, 1500u);
        EXPECT_EQ(subs[1].pts, 5000000);
    }
}

TEST(SubtitleFile, FormatsAndNames)
{
    const std::string ass =
        "[Script Info]\nScriptType: v4.00+\nPlayResX: 384\nPlayResY: 288\n\n[V4+ Styles]\n"
        "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
        "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, "
        "MarginR, MarginV, Encoding\n"
        "Style: Default,DejaVu Sans,20,&H00FFFFFF,&H00FFFFFF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,1\n\n"
        "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
        "Dialogue: 0,0:00:01.00,0:00:02.50,Default,,0,0,0,," + kLine + "\n";
    const std::string vtt = "WEBVTT\n\n00:00:01.000 --> 00:00:02.500\n" + kLine + "\n\n";
    const struct {
        const char* file;
        std::string bytes;
        const char* name;
        int codec;
    } cases[] = {
        {"a.srt", Srt(kLine), "SRT", AV_CODEC_ID_SUBRIP},
        {"a.ass", ass, "ASS", AV_CODEC_ID_ASS},
        {"a.vtt", vtt, "WEB VTT", AV_CODEC_ID_WEBVTT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        WriteBytes(Scratch(c.file), c.bytes);
        CZMRef<IZMDemuxer> dmx = OpenSubtitleFile(Scratch(c.file));
        ASSERT_TRUE(dmx);
        EXPECT_STREQ(dmx->GetName(), c.name);
        ASSERT_NE(dmx->GetSubtlCodec(), nullptr);
        EXPECT_EQ(static_cast<int>(dmx->GetSubtlCodec()->CodecId()), c.codec);
        EXPECT_EQ(dmx->CanSeek(), 1u);
        EXPECT_EQ(dmx->GetProgrCount(), 1u);
        EXPECT_EQ(dmx->SetSubtlIndex(0), 1u);
        EXPECT_EQ(dmx->SetSubtlIndex(1), 0u);
        const auto subs = DecodeAll(dmx.get());
        ASSERT_FALSE(subs.empty());
        EXPECT_NE(subs[0].text.find(kLine), std::string::npos) << subs[0].text;
        EXPECT_EQ(subs.back().pts % 1000, 0);
    }
}

TEST(SubtitleFile, SeekLandsTenSecondsEarlier)
{
    std::string srt;
    for (int i = 0; i <= 8; ++i) {
        char cue[128];
        std::snprintf(cue, sizeof cue, "%d\n00:00:%02d,000 --> 00:00:%02d,900\ncue %d\n\n", i + 1, i * 5, i * 5, i * 5);
        srt += cue;
    }
    WriteBytes(Scratch("seek.srt"), srt);
    CZMRef<IZMDemuxer> dmx = OpenSubtitleFile(Scratch("seek.srt"));
    ASSERT_TRUE(dmx);
    const struct {
        uint64_t target;
        int64_t firstAtMost;
    } cases[] = {{25000000, 15000000}, {5000000, 0}, {10000000, 0}, {40000000, 30000000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        ASSERT_EQ(dmx->Seek(c.target), 1u);
        PacketRef first = TakePacket(dmx->GetSubtlPacket());
        ASSERT_TRUE(first);
        EXPECT_LE(first->pts, c.firstAtMost);
        // Everything from there on comes again, up to the last cue.
        int64_t last = first->pts;
        bool sawTarget = first->pts == static_cast<int64_t>(c.target);
        while (void* p = dmx->GetSubtlPacket()) {
            PacketRef pkt = TakePacket(p);
            last = pkt->pts;
            sawTarget = sawTarget || pkt->pts == static_cast<int64_t>(c.target);
        }
        EXPECT_TRUE(sawTarget);
        EXPECT_EQ(last, 40000000);
        EXPECT_EQ(dmx->GetSubtlPacket(), nullptr) << "nothing after the end until the next seek";
    }
}

TEST(SubtitleFile, RefusedFiles)
{
    std::string binary(4096, '\0');
    for (size_t i = 0; i < binary.size(); ++i)
        binary[i] = static_cast<char>((i * 7919u) >> 3);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty.srt", ""},
        {"three.srt", "1\n0"},
        {"binary.srt", binary},
        {"no_cues.srt", "just a line of words\nand another\n"},
        {"playlist.srt", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nhttp://127.0.0.1:9/x.ts\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(Scratch(c.name), c.bytes);
        EXPECT_FALSE(OpenSubtitleFile(Scratch(c.name)));
    }
    EXPECT_EQ(CZMBase::NewSubtitleDemuxer(nullptr), nullptr);
}

TEST(SubtitleFile, LargerThanTheLimitIsRefused)
{
    std::string big = Srt(kLine);
    big.resize(CZMSubtitleDemuxer::kMaxBytes + 1, '\n');
    WriteBytes(Scratch("big.srt"), big);
    EXPECT_FALSE(OpenSubtitleFile(Scratch("big.srt")));
    big.resize(CZMSubtitleDemuxer::kMaxBytes);
    WriteBytes(Scratch("big.srt"), big);
    EXPECT_TRUE(OpenSubtitleFile(Scratch("big.srt")));
}

TEST(SubtitleFile, ReopenStartsAgain)
{
    WriteBytes(Scratch("re.srt"), Srt(kLine));
    CZMRef<IZMDemuxer> dmx = OpenSubtitleFile(Scratch("re.srt"));
    ASSERT_TRUE(dmx);
    while (void* p = dmx->GetPacket())
        CZMBase::FreePacket(p);
    ASSERT_EQ(dmx->Reopen(), 1u);
    PacketRef first = TakePacket(dmx->GetPacket());
    ASSERT_TRUE(first);
    EXPECT_EQ(dmx->IsSubtlPacket(first.get()), 1u);
    EXPECT_EQ(first->pts, 2000000);
}

TEST(SubtitleDecoder, NamesAndFlush)
{
    const struct {
        AVCodecID id;
        const char* name;
    } cases[] = {{AV_CODEC_ID_SUBRIP, "SRT"}, {AV_CODEC_ID_ASS, "ASS"}, {AV_CODEC_ID_WEBVTT, "WEB VTT"},
                 {AV_CODEC_ID_DVD_SUBTITLE, "DVD SUB"}, {AV_CODEC_ID_MOV_TEXT, "MOV TEXT"},
                 {AV_CODEC_ID_HDMV_PGS_SUBTITLE, "PGS"}};
    for (const auto& c : cases) {
        ZMStreamParams params;
        params.codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
        params.codecpar->codec_id = c.id;
        CZMRef<IZMSubtitleDecoder> dec(CZMBase::NewSubtitleDecoder(&params));
        ASSERT_TRUE(dec) << c.name;
        EXPECT_STREQ(dec->GetName(), c.name);
        EXPECT_EQ(dec->GetCodecID(), static_cast<uint32_t>(c.id));
        EXPECT_EQ(dec->Flush(), nullptr);
    }
    ZMStreamParams video;
    video.codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    video.codecpar->codec_id = AV_CODEC_ID_H264;
    EXPECT_EQ(CZMSubtitleDecoder::NewInstance(&video), nullptr);
    EXPECT_EQ(CZMSubtitleDecoder::NewInstance(nullptr), nullptr);
}

TEST(SubtitleDecoder, DvdPaletteWithoutColourBecomesBlackAndWhite)
{
    AVSubtitleRect rect{};
    rect.type = SUBTITLE_BITMAP;
    rect.w = 4;
    rect.h = 2;
    rect.nb_colors = 4;
    uint8_t pixels[8] = {0, 2, 2, 1, 3, 0, 1, 3};
    uint32_t palette[4] = {0x00000000u, 0xFF000000u, 0x80000000u, 0xFF000000u};
    rect.data[0] = pixels;
    rect.linesize[0] = 4;
    rect.data[1] = reinterpret_cast<uint8_t*>(palette);
    CZMSubtitleDecoder::RepairDvdPalette(&rect);
    EXPECT_EQ(palette[0], 0x00000000u) << "transparent colour untouched";
    EXPECT_EQ(palette[2], 0x80000000u) << "first visible: black, alpha kept";
    EXPECT_EQ(palette[1], 0xFFFFFFFFu);
    EXPECT_EQ(palette[3], 0xFFFFFFFFu);

    uint32_t coloured[4] = {0x00000000u, 0xFF102030u, 0xFF000000u, 0xFF000000u};
    rect.data[1] = reinterpret_cast<uint8_t*>(coloured);
    CZMSubtitleDecoder::RepairDvdPalette(&rect);
    EXPECT_EQ(coloured[2], 0xFF000000u) << "a palette with colour stays";
}
