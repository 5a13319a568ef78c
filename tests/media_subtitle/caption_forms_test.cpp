// The user-data forms of captions in video pictures that FFmpeg cannot
// write: DVD, ReplayTV, SCTE 20 in MPEG-2 pictures and DirecTV's H.264 SEI,
// built here byte by byte around the same pop-on caption; the rule that a
// stream changes form only after a run of packets in the new one; the
// collector's bound.
#include <gtest/gtest.h>

#include "base/zmstreamparams.h"
#include "closedcaption/zmclosedcaptiondecoder.h"
#include "decode/izmsubtitledecoder.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::string;

uint8_t WithParity(uint8_t c)
{
    c &= 0x7F;
    return __builtin_popcount(c) % 2 == 0 ? static_cast<uint8_t>(c | 0x80) : c;
}

struct CcPair {
    uint8_t a, b; // with parity
};
const CcPair kNull{0x80, 0x80};

// Pop-on: resume loading, row 15, the text, end of caption (control codes
// doubled as broadcasters send them).
std::vector<CcPair> PopOn(const std::string& text)
{
    std::vector<std::pair<uint8_t, uint8_t>> raw{{0x14, 0x20}, {0x14, 0x20}, {0x14, 0x70}, {0x14, 0x70}};
    for (size_t i = 0; i < text.size(); i += 2)
        raw.push_back({static_cast<uint8_t>(text[i]), static_cast<uint8_t>(i + 1 < text.size() ? text[i + 1] : 0)});
    raw.push_back({0x14, 0x2F});
    raw.push_back({0x14, 0x2F});
    std::vector<CcPair> out;
    for (const auto& r : raw)
        out.push_back({WithParity(r.first), WithParity(r.second)});
    return out;
}

Bytes B(std::initializer_list<int> v)
{
    Bytes s;
    for (int x : v)
        s += static_cast<char>(x);
    return s;
}

uint8_t Reverse(uint8_t b)
{
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        r = static_cast<uint8_t>(r | (((b >> i) & 1) << (7 - i)));
    return r;
}

// The user data of one picture: this picture's pair of each field.
using UserData = std::function<Bytes(CcPair field1, CcPair field2)>;

Bytes Ga94(CcPair f1, CcPair f2)
{
    return Bytes("GA94\x03", 5) + B({0x42, 0xFF, 0xFC, f1.a, f1.b, 0xFD, f2.a, f2.b, 0xFF});
}

UserData Dvd(bool fieldOneFirst)
{
    return [fieldOneFirst](CcPair f1, CcPair f2) {
        const Bytes one = B({0xFF, f1.a, f1.b}), two = B({0xFE, f2.a, f2.b});
        return B({0x43, 0x43, 0x01, 0xF8, (fieldOneFirst ? 0x80 : 0x00) | (1 << 1)}) +
               (fieldOneFirst ? one + two : two + one);
    };
}

UserData ReplayTv(int first, int second)
{
    return [=](CcPair f1, CcPair f2) { return B({first, 0x02, f2.a, f2.b, second, 0x02, f1.a, f1.b}); };
}

// SCTE 20: type 3, vbi flag, then bit-packed entries; fieldOne is the field
// number written for field-1 data (1, or 3 for a repeated field).
UserData Scte20(int flagByte, int fieldOne)
{
    return [=](CcPair f1, CcPair f2) {
        std::vector<int> bits;
        auto put = [&](uint32_t v, int n) {
            for (int i = n - 1; i >= 0; --i)
                bits.push_back((v >> i) & 1);
        };
        put(2, 5); // cc_count
        for (int k = 0; k < 2; ++k) {
            const CcPair p = k == 0 ? f1 : f2;
            put(0, 2);                     // priority
            put(k == 0 ? fieldOne : 2, 2); // field number
            put(11, 5);                    // line offset (line 21)
            put(Reverse(p.a), 8);
            put(Reverse(p.b), 8);
            put(1, 1); // marker
        }
        while (bits.size() % 8)
            bits.push_back(1);
        Bytes out = B({0x03, flagByte});
        for (size_t i = 0; i < bits.size(); i += 8) {
            int v = 0;
            for (int k = 0; k < 8; ++k)
                v = (v << 1) | bits[i + k];
            out += static_cast<char>(v);
        }
        return out;
    };
}

// An MPEG-2 picture of the given coding type (1 I, 2 P, 3 B) with the user
// data after its picture header, or after a group header before it.
Bytes Mpeg2Picture(const Bytes& userData, int type, bool afterGroup)
{
    EXPECT_EQ(userData.find(B({0, 0, 1})), Bytes::npos) << "user data must not hold a start code";
    const Bytes group = B({0, 0, 1, 0xB8, 0x00, 0x08, 0x00, 0x00});
    const Bytes picture = B({0, 0, 1, 0x00, 0x00, type << 3, 0xFF, 0xF8});
    const Bytes ud = B({0, 0, 1, 0xB2}) + userData;
    const Bytes slice = B({0, 0, 1, 0x01, 0x12, 0x34, 0x56, 0x78});
    return afterGroup ? group + ud + picture + slice : picture + ud + slice;
}

// The first byte of a slice header: first_mb_in_slice 0 (bit 1), then
// slice_type in Exp-Golomb code, padded with zero bits.
enum SliceHead : int {
    kSliceP = 0xC0,  // 1 1
    kSliceB = 0xA0,  // 1 010
    kSliceI = 0xB0,  // 1 011
    kSliceSP = 0x90, // 1 00100
    kSliceSI = 0x94, // 1 00101
};

// An Annex B H.264 slice (B unless told; one no picture refers to unless
// told) behind an SEI of registered user data: T.35 country 0xB5, provider
// 0x00 provider, then the body.
Bytes H264Picture(int provider, const Bytes& body, SliceHead slice = kSliceB, bool reference = false)
{
    const Bytes payload = B({0xB5, 0x00, provider}) + body;
    Bytes escaped;
    int zeros = 0;
    for (char ch : payload) {
        const uint8_t b = static_cast<uint8_t>(ch);
        if (zeros >= 2 && b <= 3) {
            escaped += '\x03';
            zeros = 0;
        }
        escaped += ch;
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return B({0, 0, 1, 0x06, 0x04, static_cast<int>(payload.size())}) + escaped + B({0x80}) +
           B({0, 0, 1, reference ? 0x41 : 0x01, slice, 0x11, 0x22, 0x33});
}

struct Fed {
    std::vector<std::string> texts; // of the records that show a caption
    std::vector<int> formats;
    int cleared = 0; // records of a cleared screen
    bool switchedField = false;
};

CZMRef<IZMSubtitleDecoder> CaptionDecoder(AVCodecID codec)
{
    ZMStreamParams p;
    p.codecpar->codec_type = codec == AV_CODEC_ID_EIA_608 ? AVMEDIA_TYPE_SUBTITLE : AVMEDIA_TYPE_VIDEO;
    p.codecpar->codec_id = codec;
    return CZMRef<IZMSubtitleDecoder>(CZMBase::NewClosedCaptionDecoder(&p));
}

// Feeds the packets 40 ms apart; the texts of the records with text.
Fed Feed(IZMSubtitleDecoder* dec, const std::vector<Bytes>& packets)
{
    Fed fed;
    CZMBase::EnablePrintLog(1);
    testing::internal::CaptureStdout();
    int64_t t = 1000000;
    for (const Bytes& bytes : packets) {
        ZMPacketPtr pkt = ZMMakePacket();
        EXPECT_EQ(av_new_packet(pkt.get(), static_cast<int>(bytes.size())), 0);
        std::memcpy(pkt->data, bytes.data(), bytes.size());
        pkt->pts = pkt->dts = t;
        t += 40000;
        for (void* s = dec->Decode(pkt.get()); s; s = dec->Decode(nullptr)) {
            auto* sub = static_cast<AVSubtitle*>(s);
            EXPECT_EQ(sub->num_rects, 1u);
            if (sub->num_rects < 1)
                continue;
            EXPECT_EQ(sub->rects[0]->type, SUBTITLE_TEXT);
            if (!*sub->rects[0]->text) {
                ++fed.cleared;
                continue;
            }
            fed.texts.push_back(sub->rects[0]->text);
            fed.formats.push_back(sub->format);
        }
    }
    const std::string log = testing::internal::GetCapturedStdout();
    CZMBase::EnablePrintLog(0);
    fed.switchedField = log.find("CC auto changed to next field!") != std::string::npos;
    return fed;
}

enum class Carrier { kMpeg2Picture, kMpeg2Group, kH264Atsc, kH264DirecTv };

std::vector<Bytes> Packets(Carrier carrier, const UserData& form, const std::vector<CcPair>& caption, bool inField2)
{
    std::vector<Bytes> out;
    for (const CcPair& p : caption) {
        const Bytes ud = inField2 ? form(kNull, p) : form(p, kNull);
        switch (carrier) {
        case Carrier::kMpeg2Picture:
            out.push_back(Mpeg2Picture(ud, 3, false));
            break;
        case Carrier::kMpeg2Group:
            out.push_back(Mpeg2Picture(ud, 1, true));
            break;
        case Carrier::kH264Atsc:
            out.push_back(H264Picture(0x31, ud));
            break;
        case Carrier::kH264DirecTv:
            out.push_back(H264Picture(0x2F, ud));
            break;
        }
    }
    return out;
}

// DirecTV's body: type 3, a length byte, then what follows the type in A/53.
Bytes DirecTv(CcPair f1, CcPair f2)
{
    const Bytes a53 = Ga94(f1, f2).substr(5);
    return B({0x03, static_cast<int>(a53.size())}) + a53;
}

} // namespace

TEST(CaptionForms, EachFormGivesTheCaptionOfItsField)
{
    const struct {
        const char* name;
        Carrier carrier;
        UserData form;
    } forms[] = {
        {"A/53 in an MPEG-2 B picture", Carrier::kMpeg2Picture, Ga94},
        {"DVD, field 1 first", Carrier::kMpeg2Group, Dvd(true)},
        {"DVD, field 2 first", Carrier::kMpeg2Group, Dvd(false)},
        {"ReplayTV 4000", Carrier::kMpeg2Picture, ReplayTv(0xBB, 0xCC)},
        {"ReplayTV 5000", Carrier::kMpeg2Picture, ReplayTv(0x99, 0xAA)},
        {"SCTE 20", Carrier::kMpeg2Picture, Scte20(0x01, 1)},
        {"SCTE 20, reserved bit set, repeated field 1", Carrier::kMpeg2Picture, Scte20(0x81, 3)},
        {"H.264 SEI, ATSC provider", Carrier::kH264Atsc, Ga94},
        {"H.264 SEI, DirecTV provider", Carrier::kH264DirecTv, DirecTv},
    };
    for (const auto& f : forms) {
        for (bool inField2 : {false, true}) {
            SCOPED_TRACE(std::string(f.name) + (inField2 ? ", field 2" : ", field 1"));
            const bool h264 = f.carrier == Carrier::kH264Atsc || f.carrier == Carrier::kH264DirecTv;
            CZMRef<IZMSubtitleDecoder> dec = CaptionDecoder(h264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_MPEG2VIDEO);
            ASSERT_TRUE(dec);
            const Fed fed = Feed(dec.get(), Packets(f.carrier, f.form, PopOn("Form ok"), inField2));
            EXPECT_EQ(fed.texts, std::vector<std::string>{"Form ok"});
            EXPECT_EQ(fed.switchedField, inField2) << "the pairs land in the field they were sent in";
            for (int format : fed.formats)
                EXPECT_EQ(format, 0);
        }
    }
}

// User data that only looks like one of the forms, each carrying a whole
// caption as that form would: taking any of it for captions would show text.
TEST(CaptionForms, UserDataOfOtherKindsIsIgnored)
{
    auto withHead = [](const UserData& form, size_t at, int byte) -> UserData {
        return [=](CcPair f1, CcPair f2) {
            Bytes ud = form(f1, f2);
            ud[at] = static_cast<char>(byte);
            return ud;
        };
    };
    auto ga94Without = [](int trailer) -> UserData {
        return [=](CcPair f1, CcPair f2) {
            Bytes ud = Ga94(f1, f2);
            ud.back() = static_cast<char>(trailer);
            return ud;
        };
    };
    const struct {
        const char* name;
        UserData form;
    } look[] = {
        {"A/53 user data of type 4", withHead(Ga94, 4, 0x04)},
        {"A/53 user data of type 2", withHead(Ga94, 4, 0x02)},
        {"A/53 triplets not closed by 0xFF", ga94Without(0xFE)},
        {"A/53 triplets not closed at all", [](CcPair f1, CcPair f2) { return Ga94(f1, f2).substr(0, 13); }},
        {"DVD header ending 0xF9", withHead(Dvd(true), 3, 0xF9)},
        {"ReplayTV markers 0xBB, 0xAA", ReplayTv(0xBB, 0xAA)},
        {"ReplayTV markers 0x99, 0xCC", ReplayTv(0x99, 0xCC)},
        {"SCTE 20 without the vbi flag", Scte20(0x00, 1)},
        {"SCTE 20, second byte 0x02", Scte20(0x02, 1)},
        {"SCTE 20, second byte 0x83", Scte20(0x83, 1)},
    };
    for (const auto& l : look) {
        SCOPED_TRACE(l.name);
        CZMRef<IZMSubtitleDecoder> dec = CaptionDecoder(AV_CODEC_ID_MPEG2VIDEO);
        ASSERT_TRUE(dec);
        const Fed fed = Feed(dec.get(), Packets(Carrier::kMpeg2Picture, l.form, PopOn("Hidden"), false));
        EXPECT_EQ(fed.texts, std::vector<std::string>{});
    }
}

// A/53 captions wait until no picture still to come can be shown before
// their own, then come with their own picture's time. With decoding times
// that is when a packet's decoding time reaches the picture's time; without
// them a reference picture (I, P, SP, SI, or a B picture others refer to)
// waits for the next reference picture and one nothing refers to goes at
// once; a reference picture without a presentation time is shown when the
// next one is decoded, at that one's decoding time.
TEST(CaptionForms, CaptionsWaitForThePicturesShownBeforeThem)
{
    enum Times { kAlike, kShownOneLater, kNoDecodingTime, kNoPresentationTime };
    const struct {
        const char* name;
        SliceHead slice;
        bool reference;
        Times times;
        size_t late; // pictures after the one that completes the caption
        int64_t shift; // of the caption's time from that picture's decoding time
    } cases[] = {
        {"B, times alike", kSliceB, false, kAlike, 0, 0},
        {"P, times alike", kSliceP, true, kAlike, 0, 0},
        {"I, times alike", kSliceI, true, kAlike, 0, 0},
        {"P shown a picture later", kSliceP, true, kShownOneLater, 1, 40000},
        {"B referred to, shown a picture later", kSliceB, true, kShownOneLater, 1, 40000},
        {"B, no decoding times", kSliceB, false, kNoDecodingTime, 0, 0},
        {"B referred to, no decoding times", kSliceB, true, kNoDecodingTime, 1, 0},
        {"P, no decoding times", kSliceP, true, kNoDecodingTime, 1, 0},
        {"I, no decoding times", kSliceI, true, kNoDecodingTime, 1, 0},
        {"SP, no decoding times", kSliceSP, true, kNoDecodingTime, 1, 0},
        {"SI, no decoding times", kSliceSI, true, kNoDecodingTime, 1, 0},
        {"P, no presentation times", kSliceP, true, kNoPresentationTime, 1, 40000},
        {"B, no presentation times", kSliceB, false, kNoPresentationTime, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CZMRef<IZMSubtitleDecoder> dec = CaptionDecoder(AV_CODEC_ID_H264);
        ASSERT_TRUE(dec);
        // The caption ends with the first of two end-of-caption pairs; a
        // picture of null pairs follows.
        std::vector<CcPair> pairs = PopOn("Held");
        const size_t end = pairs.size() - 2;
        pairs.push_back(kNull);
        const int64_t t0 = 1000000;
        std::vector<size_t> shownAt;
        std::vector<int64_t> times;
        for (size_t i = 0; i < pairs.size(); ++i) {
            const Bytes bytes = H264Picture(0x31, Ga94(pairs[i], kNull), c.slice, c.reference);
            ZMPacketPtr pkt = ZMMakePacket();
            ASSERT_EQ(av_new_packet(pkt.get(), static_cast<int>(bytes.size())), 0);
            std::memcpy(pkt->data, bytes.data(), bytes.size());
            const int64_t t = t0 + 40000 * static_cast<int64_t>(i);
            pkt->dts = c.times == kNoDecodingTime ? AV_NOPTS_VALUE : t;
            pkt->pts = c.times == kNoPresentationTime ? AV_NOPTS_VALUE : c.times == kShownOneLater ? t + 40000 : t;
            for (void* s = dec->Decode(pkt.get()); s; s = dec->Decode(nullptr)) {
                auto* sub = static_cast<AVSubtitle*>(s);
                ASSERT_EQ(sub->num_rects, 1u);
                EXPECT_STREQ(sub->rects[0]->text, "Held");
                shownAt.push_back(i);
                times.push_back(sub->pts);
            }
        }
        EXPECT_EQ(shownAt, std::vector<size_t>{end + c.late});
        EXPECT_EQ(times, std::vector<int64_t>{t0 + 40000 * static_cast<int64_t>(end) + c.shift});
    }
}

// A stream that carries captions in one form takes another form only after
// 50 packets of it in a row; the 50th packet's captions are the first used.
TEST(CaptionForms, AnotherFormTakesOverAfterFiftyPacketsInARow)
{
    // A whole caption in one DVD user data block (up to 31 groups).
    auto dvdCaption = [](const std::string& text) {
        const std::vector<CcPair> pairs = PopOn(text);
        Bytes ud = B({0x43, 0x43, 0x01, 0xF8, 0x80 | static_cast<int>(pairs.size() << 1)});
        for (const CcPair& p : pairs)
            ud += B({0xFF, p.a, p.b, 0xFE, kNull.a, kNull.b});
        return Mpeg2Picture(ud, 1, true);
    };
    const Bytes a53Null = Mpeg2Picture(Ga94(kNull, kNull), 3, false);
    // A picture without user data, as between two DVD group headers.
    const Bytes bare = Mpeg2Picture(Bytes(), 3, false).replace(8, 4, Bytes());
    const struct {
        const char* name;
        std::vector<int> runs; // DVD runs, an A/53 picture between two runs
        int bareBetween;       // pictures without user data after each DVD one
        bool shown;
    } cases[] = {
        {"49 in a row", {49}, 0, false},
        {"50 in a row", {50}, 0, true},
        {"a run broken by the old form starts again", {30, 49}, 0, false},
        {"the run after the break completes", {30, 50}, 0, true},
        {"49 with pictures without user data between", {49}, 11, false},
        {"50 with pictures without user data between", {50}, 11, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CZMRef<IZMSubtitleDecoder> dec = CaptionDecoder(AV_CODEC_ID_MPEG2VIDEO);
        ASSERT_TRUE(dec);
        // The stream starts in A/53 with a caption shown.
        const Fed first = Feed(dec.get(), Packets(Carrier::kMpeg2Picture, Ga94, PopOn("A53"), false));
        ASSERT_EQ(first.texts, std::vector<std::string>{"A53"});
        std::vector<Bytes> packets;
        for (size_t r = 0; r < c.runs.size(); ++r) {
            if (r > 0)
                packets.push_back(a53Null);
            for (int i = 1; i <= c.runs[r]; ++i) {
                packets.push_back(dvdCaption(r + 1 == c.runs.size() && i == c.runs[r] ? "New" : "Old"));
                packets.insert(packets.end(), static_cast<size_t>(c.bareBetween), bare);
            }
        }
        const Fed fed = Feed(dec.get(), packets);
        EXPECT_EQ(fed.texts, c.shown ? std::vector<std::string>{"New"} : std::vector<std::string>{});
    }
}

// A caption track sample of CEA-708 caption distribution packets ("ccdp"
// atoms) gives the line-21 captions inside them, whatever frame rate,
// length and flags the packet header carries.
TEST(CaptionForms, CaptionTrackDistributionPacketsOfAnyRate)
{
    // Header: identifier, length, rate code and reserved bits, flags,
    // sequence; the cc_data section; the footer.
    auto cdp = [](int rate, int flags, const std::vector<CcPair>& field1, bool timeCode) {
        Bytes body = B({0x96, 0x69, 0, (rate << 4) | 0x0F, flags | (timeCode ? 0x80 : 0), 0x12, 0x34});
        if (timeCode)
            body += B({0x71, 0xC0, 0x80, 0x80, 0x80});
        body += B({0x72, 0xE0 | static_cast<int>(field1.size())});
        for (const CcPair& p : field1)
            body += B({0xFC, p.a, p.b});
        body += B({0x74, 0x12, 0x34, 0x00});
        body[2] = static_cast<char>(body.size());
        const uint32_t size = static_cast<uint32_t>(body.size() + 8);
        return B({int(size >> 24), int((size >> 16) & 0xFF), int((size >> 8) & 0xFF), int(size & 0xFF)}) +
               "ccdp" + body;
    };
    const struct {
        const char* name;
        int rate, flags;
        bool timeCode;
    } cases[] = {
        {"29.97 frames a second, with service information", 4, 0x67, false},
        {"25 frames a second, captions only", 3, 0x43, false},
        {"59.94 frames a second, with a time code", 7, 0x43, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CZMRef<IZMSubtitleDecoder> dec = CaptionDecoder(AV_CODEC_ID_EIA_608);
        ASSERT_TRUE(dec);
        // Two pairs a sample, as a 29.97 stream carries them.
        const std::vector<CcPair> pairs = PopOn("In a CDP");
        std::vector<Bytes> samples;
        for (size_t i = 0; i < pairs.size(); i += 2)
            samples.push_back(cdp(c.rate, c.flags,
                                  std::vector<CcPair>(pairs.begin() + static_cast<long>(i),
                                                      pairs.begin() + static_cast<long>(std::min(i + 2, pairs.size()))),
                                  c.timeCode));
        EXPECT_EQ(Feed(dec.get(), samples).texts, std::vector<std::string>{"In a CDP"});
    }
}

// The pairs of one packet are collected up to 3600 bytes (1200 pairs with
// their field byte); the rest of the packet is dropped.
TEST(CaptionForms, OnePacketCollectsAtMost3600Bytes)
{
    for (size_t total : {1200u, 1201u}) {
        SCOPED_TRACE(total);
        CZMRef<IZMSubtitleDecoder> dec = CaptionDecoder(AV_CODEC_ID_EIA_608);
        ASSERT_TRUE(dec);
        // RCL, row 15, "Hi", filler pairs that change nothing, EOC.
        std::vector<CcPair> pairs = PopOn("Hi");
        const CcPair eoc = pairs.back();
        pairs.resize(5); // RCL RCL PAC PAC "Hi"
        pairs.insert(pairs.end(), total - 6, kNull);
        pairs.push_back(eoc);
        ASSERT_EQ(pairs.size(), total);
        Bytes body;
        for (const CcPair& p : pairs)
            body += B({p.a, p.b});
        const uint32_t size = static_cast<uint32_t>(body.size() + 8);
        const Bytes atom = B({int(size >> 24), int((size >> 16) & 0xFF), int((size >> 8) & 0xFF), int(size & 0xFF)}) +
                           "cdat" + body;
        const Fed fed = Feed(dec.get(), {atom});
        EXPECT_EQ(fed.texts, total <= 1200 ? std::vector<std::string>{"Hi"} : std::vector<std::string>{});
    }
}

namespace {

// One picture that carries each block of user data as a caption message of
// its own, the way broadcast H.264 sends up to eight SEI messages a picture.
enum class Messages { kH264Units, kH264OneUnit, kMpeg2Picture, kMpeg4 };

Bytes PictureWithMessages(Messages kind, const std::vector<Bytes>& blocks)
{
    Bytes out;
    auto escape = [](const Bytes& payload) {
        Bytes escaped;
        int zeros = 0;
        for (char ch : payload) {
            const uint8_t b = static_cast<uint8_t>(ch);
            if (zeros >= 2 && b <= 3) {
                escaped += '\x03';
                zeros = 0;
            }
            escaped += ch;
            zeros = b == 0 ? zeros + 1 : 0;
        }
        return escaped;
    };
    auto message = [](const Bytes& body) {
        const Bytes payload = B({0xB5, 0x00, 0x31}) + body;
        return B({0x04, static_cast<int>(payload.size())}) + payload;
    };
    switch (kind) {
    case Messages::kH264Units:
        for (const Bytes& b : blocks)
            out += B({0, 0, 1, 0x06}) + escape(message(b)) + B({0x80});
        // A picture timing message without captions comes last, as in broadcasts.
        return out + B({0, 0, 1, 0x06, 0x01, 0x01, 0x00, 0x80}) + B({0, 0, 1, 0x01, kSliceB, 0x11, 0x22, 0x33});
    case Messages::kH264OneUnit: {
        Bytes sei;
        for (const Bytes& b : blocks)
            sei += message(b);
        return B({0, 0, 1, 0x06}) + escape(sei) + B({0x80}) + B({0, 0, 1, 0x01, kSliceB, 0x11, 0x22, 0x33});
    }
    case Messages::kMpeg2Picture:
        out = B({0, 0, 1, 0x00, 0x00, 3 << 3, 0xFF, 0xF8});
        for (const Bytes& b : blocks)
            out += B({0, 0, 1, 0xB2}) + b;
        return out + B({0, 0, 1, 0x01, 0x12, 0x34, 0x56, 0x78});
    case Messages::kMpeg4:
        out = B({0, 0, 1, 0xB3, 0x00, 0x10, 0x27});
        for (const Bytes& b : blocks)
            out += B({0, 0, 1, 0xB2}) + b;
        return out + B({0, 0, 1, 0xB6, 0x80, 0x11, 0x22});
    }
    return out;
}

// A/53 user data with the given triplets of one field each.
Bytes Ga94Of(const std::vector<std::pair<int, CcPair>>& triplets)
{
    Bytes out = Bytes("GA94\x03", 5) + B({0x40 | static_cast<int>(triplets.size()), 0xFF});
    for (const auto& t : triplets)
        out += B({0xFC | t.first, t.second.a, t.second.b});
    return out + B({0xFF});
}

// Roll-up in two rows at the bottom: the text, then a carriage return.
std::vector<CcPair> RollUp(const std::string& text)
{
    std::vector<std::pair<uint8_t, uint8_t>> raw{{0x14, 0x25}, {0x14, 0x25}, {0x14, 0x70}, {0x14, 0x70}};
    for (size_t i = 0; i < text.size(); i += 2)
        raw.push_back({static_cast<uint8_t>(text[i]), static_cast<uint8_t>(i + 1 < text.size() ? text[i + 1] : 0)});
    raw.push_back({0x14, 0x2D});
    raw.push_back({0x14, 0x2D});
    std::vector<CcPair> out;
    for (const auto& r : raw)
        out.push_back({WithParity(r.first), WithParity(r.second)});
    return out;
}

// Field 2's codes are those of field 1's first channel, sent in field 2.
// Each picture carries `perPicture` pairs of each field that has any left,
// each pair in a message of its own, the fields taking turns; field 2's
// pairs start `field2Lead` pictures before field 1's (negative: after).
std::vector<Bytes> Interleaved(Messages kind, const std::vector<CcPair>& f1, const std::vector<CcPair>& f2,
                               size_t perPicture, int field2Lead)
{
    std::vector<Bytes> pictures;
    const size_t lead1 = field2Lead > 0 ? static_cast<size_t>(field2Lead) : 0;
    const size_t lead2 = field2Lead < 0 ? static_cast<size_t>(-field2Lead) : 0;
    for (size_t pic = 0;; ++pic) {
        std::vector<Bytes> blocks;
        for (size_t k = 0; k < perPicture; ++k) {
            const size_t i1 = (pic - lead1) * perPicture + k, i2 = (pic - lead2) * perPicture + k;
            if (pic >= lead1 && i1 < f1.size())
                blocks.push_back(Ga94Of({{0, f1[i1]}}));
            if (pic >= lead2 && i2 < f2.size())
                blocks.push_back(Ga94Of({{1, f2[i2]}}));
        }
        if (blocks.empty() && pic > lead1 + lead2)
            break;
        pictures.push_back(PictureWithMessages(kind, blocks.empty() ? std::vector<Bytes>{Ga94Of({{0, kNull}})} : blocks));
    }
    return pictures;
}

bool Contains(const std::vector<std::string>& texts, const std::string& text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

} // namespace

// Every caption message of a picture reaches the caption decoder, in order,
// whichever way the pictures carry them; the first field is shown, the
// second only while the first has shown no text.
TEST(CaptionForms, EveryCaptionMessageOfAPictureIsRead)
{
    const std::vector<CcPair> english = RollUp("PERIOD, FOLKS."), french = RollUp("etre une periode");
    std::vector<CcPair> popOn = PopOn("WE ARE BACK");
    std::vector<CcPair> englishThenPopOn = english;
    englishThenPopOn.insert(englishThenPopOn.end(), popOn.begin(), popOn.end());
    const struct {
        const char* name;
        Messages kind;
    } kinds[] = {
        {"H.264, an SEI unit a message", Messages::kH264Units},
        {"H.264, the messages in one SEI unit", Messages::kH264OneUnit},
        {"MPEG-2, user data blocks after the picture header", Messages::kMpeg2Picture},
        {"MPEG-4, user data blocks after the group header", Messages::kMpeg4},
    };
    for (const auto& k : kinds) {
        const AVCodecID codec = k.kind == Messages::kMpeg2Picture ? AV_CODEC_ID_MPEG2VIDEO
                                : k.kind == Messages::kMpeg4      ? AV_CODEC_ID_MPEG4
                                                                  : AV_CODEC_ID_H264;
        {
            SCOPED_TRACE(std::string(k.name) + ": both fields, roll-up then pop-on in the first");
            CZMRef<IZMSubtitleDecoder> dec = CaptionDecoder(codec);
            const Fed fed = Feed(dec.get(), Interleaved(k.kind, englishThenPopOn, french, 4, 0));
            EXPECT_TRUE(Contains(fed.texts, "PERIOD, FOLKS.")) << ::testing::PrintToString(fed.texts);
            ASSERT_FALSE(fed.texts.empty());
            EXPECT_EQ(fed.texts.back(), "WE ARE BACK");
            for (const std::string& t : fed.texts)
                EXPECT_EQ(t.find("e"), std::string::npos) << "nothing of the second field: " << t;
            EXPECT_FALSE(fed.switchedField);
        }
        {
            SCOPED_TRACE(std::string(k.name) + ": the second field alone");
            CZMRef<IZMSubtitleDecoder> dec = CaptionDecoder(codec);
            const Fed fed = Feed(dec.get(), Interleaved(k.kind, {}, french, 3, 0));
            ASSERT_FALSE(fed.texts.empty());
            EXPECT_EQ(fed.texts.back(), "etre une periode");
            EXPECT_TRUE(fed.switchedField);
        }
        {
            SCOPED_TRACE(std::string(k.name) + ": the second field speaks first");
            CZMRef<IZMSubtitleDecoder> dec = CaptionDecoder(codec);
            std::vector<CcPair> longer = french;
            const std::vector<CcPair> more = RollUp(" et encore");
            longer.insert(longer.end(), more.begin(), more.end());
            const Fed fed = Feed(dec.get(), Interleaved(k.kind, english, longer, 2, 6));
            ASSERT_FALSE(fed.texts.empty());
            EXPECT_NE(fed.texts.front().find("et"), std::string::npos) << fed.texts.front();
            EXPECT_EQ(fed.texts.back(), "PERIOD, FOLKS.");
            EXPECT_TRUE(fed.switchedField);
        }
        {
            // A roll-up of spaces changes the first field's screen but shows
            // nothing: the second field still stands in.
            SCOPED_TRACE(std::string(k.name) + ": the first field's first change shows no text");
            CZMRef<IZMSubtitleDecoder> dec = CaptionDecoder(codec);
            const Fed fed = Feed(dec.get(), Interleaved(k.kind, RollUp("  "), french, 2, -4));
            EXPECT_TRUE(Contains(fed.texts, "etre une periode")) << ::testing::PrintToString(fed.texts);
            EXPECT_TRUE(fed.switchedField);
        }
    }
}
