// EIA-608 captions: the state machine as byte-pair scripts, and the decoder
// on caption tracks and on H.264 pictures with A/53 user data, with
// FFmpeg's own caption decoder as the oracle for the text.
#include <gtest/gtest.h>

#include "base/zmstreamparams.h"
#include "closedcaption/cc.h"
#include "closedcaption/zmcaptionorder.h"
#include "closedcaption/zmclosedcaptiondecoder.h"
#include "decode/izmsubtitledecoder.h"
#include "subtitle/zmsubtitletext.h"
#include "subtitle_support.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <atomic>
#include <functional>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace subtest;

namespace {

// The low seven bits are kept and bit 7 is set when their count of ones is even, so that each byte
// has odd parity. 0x14 has two ones and becomes 0x94, 0x20 has one and stays 0x20, and the padding
// byte 0 becomes 0x80.
uint8_t Parity(uint8_t c)
{
    c &= 0x7F;
    return __builtin_popcount(c) % 2 == 0 ? static_cast<uint8_t>(c | 0x80) : c;
}

// A script step: a control or character pair (7-bit; parity is added), or
// raw bytes with raw = true.
struct Pair {
    uint8_t a, b;
    // Raw bytes skip Parity in Play, which is how a script sends a parity error: 0x41 and 0x42
    // have two ones each, an even count.
    bool raw = false;
};

// Pairs for printable text, two characters a pair.
std::vector<Pair> Chars(const std::string& s)
{
    std::vector<Pair> out;
    // An odd length is filled up with 0: "abc" gives {a, b} and {c, 0}. The backspace script
    // relies on this, since its two text pairs and the backspace make three changes.
    for (size_t i = 0; i < s.size(); i += 2)
        out.push_back({static_cast<uint8_t>(s[i]), static_cast<uint8_t>(i + 1 < s.size() ? s[i + 1] : 0)});
    return out;
}

// Each code stands here once. A script that wants the doubled form must list the code twice, and a
// script that wants it to act twice must put other data between.
const Pair RCL{0x14, 0x20}, EOC{0x14, 0x2F}, EDM{0x14, 0x2C}, ENM{0x14, 0x2E}, CR{0x14, 0x2D}, RU2{0x14, 0x25},
    RU3{0x14, 0x26}, RU4{0x14, 0x27}, RDC{0x14, 0x29}, RTD{0x14, 0x2B}, BS{0x14, 0x21}, DER{0x14, 0x24};
// Preamble address of row r (1..15) at column 0, white.
Pair Pac(int row)
{
    // Indexed by row, with entry 0 as a filler, so the row must be 1 to 15. Neighbouring rows
    // share a first byte, except row 11, which has its own; the second byte tells the two apart.
    // Row 14 gives {0x14, 0x40} and row 15 gives {0x14, 0x60}.
    static const uint8_t first[16] = {0, 0x11, 0x11, 0x12, 0x12, 0x15, 0x15, 0x16, 0x16, 0x17, 0x17, 0x10, 0x13, 0x13, 0x14, 0x14};
    const bool second = row != 11 && (row == 2 || row == 4 || row == 6 || row == 8 || row == 10 || row == 13 || row == 15);
    return {first[row], static_cast<uint8_t>(second ? 0x60 : 0x40)};
}

// What a script led to: one result for each pair sent, in order, and the text on screen after the
// last pair.
struct Script {
    std::vector<int> changes; // results of each pair
    std::string text;
};

// Sends the parts one after another as a single run of pairs; the split into parts only makes
// scripts easier to write. Without `e` the run starts from a fresh state. With `e` it goes on from
// the caller's state, which must already have been through Eia608Init, and the caller can still
// query it afterwards.
Script Play(const std::vector<std::vector<Pair>>& parts, eia608_t* e = nullptr)
{
    eia608_t local;
    if (!e) {
        e = &local;
        Eia608Init(e);
    }
    Script r;
    for (const auto& part : parts)
        for (const Pair& p : part) {
            const uint8_t bytes[2] = {p.raw ? p.a : Parity(p.a), p.raw ? p.b : Parity(p.b)};
            r.changes.push_back(Eia608Parse(e, 1, bytes));
        }
    char* t = Eia608Text(e, false);
    // A null text is given a spelling of its own, so that a case expecting an empty screen fails
    // on null instead of passing.
    r.text = t ? t : "(null)";
    // The text is a C allocation handed to the caller, hence free and not delete.
    std::free(t);
    return r;
}

// Each pair that changes the screen counts 1, so the sum is the number of visible changes in a
// script.
int Sum(const std::vector<int>& v)
{
    int s = 0;
    for (int x : v)
        s += x;
    return s;
}

} // namespace

// The change counts are as telling as the texts. In "roll-up 2" three texts and two returns each
// alter the screen, giving 5. In "doubled codes act once" a second EOC that acted would swap the
// empty memory back on screen. In "column held at the end" 16 pairs fill the 32 columns, the next
// four write x over the x in the last column and change nothing, and "yz" leaves z there: 16 + 1 =
// 17 changes.
TEST(Eia608, Scripts)
{
    const struct {
        const char* name;
        std::vector<std::vector<Pair>> script;
        std::string text;
        // How many pairs of the script must change what is on screen. Loading a pop-on caption
        // adds nothing; the EOC that shows it adds 1.
        int changes;
    } cases[] = {
        {"pop-on shows at EOC", {{RCL, Pac(15)}, Chars("Hi there"), {EOC}}, "Hi there", 1},
        {"pop-on two rows", {{RCL, Pac(14)}, Chars("top"), {Pac(15)}, Chars("bottom"), {EOC}}, "top\nbottom", 1},
        {"doubled codes act once", {{RCL, RCL, Pac(15), Pac(15)}, Chars("ab"), {EOC, EOC}}, "ab", 1},
        {"a repeat after other data acts again", {{RCL, Pac(15)}, Chars("ab"), {EOC}, {RCL}, Chars("cd"), {EOC}}, "cd", 2},
        {"roll-up 2", {{RU2, Pac(15)}, Chars("AA"), {CR}, Chars("BB"), {CR}, Chars("CC")}, "BB\nCC", 5},
        {"roll-up 3", {{RU3, Pac(15)}, Chars("AA"), {CR}, Chars("BB"), {CR}, Chars("CC")}, "AA\nBB\nCC", 5},
        {"roll-up 4", {{RU4, Pac(15)}, Chars("AA"), {CR}, Chars("BB"), {CR}, Chars("CC"), {CR}, Chars("DD"), {CR}, Chars("EE")},
         "BB\nCC\nDD\nEE", 9},
        {"paint-on writes on screen", {{RDC, Pac(1)}, Chars("Pa")}, "Pa", 1},
        {"text mode shows nothing", {{RTD}, Chars("zz")}, "", 0},
        {"erase displayed", {{RCL, Pac(15)}, Chars("gone"), {EOC, EDM}}, "", 2},
        {"erase off-screen", {{RCL, Pac(15)}, Chars("old"), {ENM, Pac(15)}, Chars("new"), {EOC}}, "new", 1},
        {"backspace", {{RDC, Pac(3)}, Chars("abc"), {BS}}, "ab", 3},
        {"delete to end of row", {{RDC, Pac(3)}, Chars("abcd"), {Pac(3), {0x17, 0x22}, DER}}, "ab", 3},
        {"special and basic differences", {{RDC, Pac(2), {0x11, 0x37}, {0x2A, 0x7E}}}, "\xE2\x99\xAA\xC3\xA1\xC3\xB1", 2},
        {"extended replaces its fallback", {{RDC, Pac(2)}, Chars("eA"), {{0x12, 0x30}}}, "e\xC3\x80", 2},
        {"tab offsets", {{RDC, Pac(2)}, Chars("a"), {{0x17, 0x23}}, Chars("b")}, "a   b", 2},
        {"indent preamble", {{RDC, {0x11, 0x54}}, Chars("x")}, "x", 1},
        {"channel 2 is ignored", {{{0x1C, 0x29}, {0x19, 0x40}}, Chars("no")}, "", 0},
        {"back to channel 1", {{{0x1C, 0x29}}, Chars("no"), {RDC, Pac(1)}, Chars("yes")}, "yes", 2},
        {"parity error drops the channel", {{RDC, Pac(1)}, Chars("ok"), {{0x41, 0x42, true}}, Chars("zz")}, "ok", 1},
        {"null pairs do nothing", {{RDC, Pac(1), {0, 0}, {0, 0}}}, "", 0},
        {"column held at the end", {{RDC, Pac(1)}, Chars(std::string(40, 'x') + "yz")}, std::string(31, 'x') + "z", 17},
    };
    for (const auto& c : cases) {
        // Names the case in a failure message, since all the cases fail on the same two lines.
        SCOPED_TRACE(c.name);
        const Script r = Play(c.script);
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(Sum(r.changes), c.changes);
    }
}

TEST(Eia608, PopOnChangesOnlyAtEndOfCaption)
{
    const Script r = Play({{RCL, Pac(15)}, Chars("Hello"), {EOC}});
    // back() below needs at least one element.
    ASSERT_FALSE(r.changes.empty());
    // Every pair but the last builds the caption off screen and must report no change, or a
    // half-written caption would be given out.
    for (size_t i = 0; i + 1 < r.changes.size(); ++i)
        EXPECT_EQ(r.changes[i], 0) << i;
    EXPECT_EQ(r.changes.back(), 1);
}

// Fills the whole screen with three-byte characters: 15 rows of 32 make 1440 bytes before line
// breaks, enough to reach the limit. One or two single-byte letters in the last row then shift
// where the cut falls inside a character, so all three offsets are tried.
TEST(Eia608, TextStaysWithinTheLimitOnWholeCharacters)
{
    for (int shift = 0; shift < 3; ++shift) {
        std::vector<std::vector<Pair>> script{{RCL}};
        for (int row = 1; row <= 15; ++row) {
            script.push_back({Pac(row)});
            // Fourteen rows of 32 three-byte notes, the last row starting
            // with a few one-byte letters so the limit falls at each offset.
            std::vector<Pair> notes;
            // One letter a pair, and only in row 15, so that each letter moves the following bytes
            // by exactly one.
            for (int k = 0; row == 15 && k < shift; ++k)
                notes.push_back({'a', 0});
            // The letters take columns from the notes, which keeps the last row at 32 characters.
            // Two different notes take turns because an identical special pair sent twice running
            // would count as the repeat of a doubled code and be dropped.
            for (int k = 0; k < 32 - (row == 15 ? shift : 0); ++k)
                notes.push_back({0x11, static_cast<uint8_t>(k % 2 ? 0x37 : 0x34)}); // ♪ ™, never repeated
            script.push_back(notes);
        }
        // Until this code the rows are only in off-screen memory and the text would be empty.
        script.push_back({EOC});
        const Script r = Play(script);
        SCOPED_TRACE(shift);
        EXPECT_LE(r.text.size(), EIA608_TEXT_LIMIT);
        // The lower bound matters as much as the upper one: cutting at a whole character may cost
        // up to three bytes, but text that stops much earlier has lost characters that would fit.
        EXPECT_GT(r.text.size(), EIA608_TEXT_LIMIT - 4);
        EXPECT_TRUE(ZMIsValidUtf8(reinterpret_cast<const uint8_t*>(r.text.data()), r.text.size()));
    }
}

// A style code takes up a column itself, which is the space in front of b and c, already in the
// new style. The preamble for row 2 goes back to plain white, so the italics close after the line
// break and d has no tag.
TEST(Eia608, HtmlText)
{
    eia608_t e;
    Eia608Init(&e);
    // The state is passed in so that it outlives Play and can be asked for its text again, this
    // time as HTML.
    Play({{RDC, Pac(1)}, Chars("a"), {{0x11, 0x28}}, Chars("b"), {{0x11, 0x2E}}, Chars("c"), {Pac(2)}, Chars("d")}, &e);
    char* html = Eia608Text(&e, true);
    ASSERT_NE(html, nullptr);
    EXPECT_STREQ(html, "<text>a<font color=#ff0000> b</font><i> c<br /></i>d</text>");
    std::free(html);
}

namespace {

// FFmpeg's own reading of captions as plain text (tags and styles dropped).
std::vector<std::string> OracleTexts(const QStringList& input)
{
    // The captions go through an SRT file, which is then split at blank lines into one block a
    // caption. An FFmpeg failure gives an empty list, so callers must check the size before they
    // compare.
    const std::string srt = Scratch("oracle.srt");
    if (!RunFfmpeg(input + QStringList{"-map", "0:s:0", QString::fromStdString(srt)}))
        return {};
    std::vector<std::string> texts;
    const QStringList blocks = QString::fromStdString(ReadBytes(srt)).split(QRegularExpression("\r?\n\r?\n"), Qt::SkipEmptyParts);
    for (const QString& block : blocks) {
        QStringList lines = block.split(QRegularExpression("\r?\n"));
        // A block holds its number, its time line and then the text. With fewer than three lines
        // there is no text to compare.
        if (lines.size() < 3)
            continue;
        // Drops the number and the time line and keeps the line breaks of a caption with several
        // rows.
        QString text = lines.mid(2).join("\n");
        text.remove(QRegularExpression("<[^>]*>"));
        // Override blocks in braces, such as a position, can remain in the SRT text and are no
        // part of the words.
        text.remove(QRegularExpression("\\{[^}]*\\}"));
        texts.push_back(text.trimmed().toStdString());
    }
    return texts;
}

// Decodes every caption of the chosen subtitle (or, with video = true, the
// video) stream; texts of the records that carry text.
std::vector<std::string> EngineTexts(const std::string& path, bool video, std::vector<int64_t>* times = nullptr)
{
    // One path serves both sources: caption tracks are read from subtitle packets with the
    // subtitle decoder, captions inside pictures from video packets with the closed caption
    // decoder. A file that cannot be opened as either gives an empty list.
    std::vector<std::string> texts;
    CZMRef<IZMStream> file = OpenFile(path);
    CZMRef<IZMDemuxer> dmx(CZMBase::NewDemuxer(file.get()));
    if (!dmx)
        return texts;
    CZMRef<IZMSubtitleDecoder> dec(video ? CZMBase::NewClosedCaptionDecoder(dmx->GetVideoCodec())
                                         : CZMBase::NewSubtitleDecoder(dmx->GetSubtlCodec()));
    if (!dec)
        return texts;
    EXPECT_STREQ(dec->GetName(), "CC");
    EXPECT_EQ(dec->GetCodecID(), 0x43432020u);
    // Flushing before the first packet must give nothing and must not disturb the decoding that
    // follows.
    EXPECT_EQ(dec->Flush(), nullptr);
    while (void* p = video ? dmx->GetVideoPacket() : dmx->GetSubtlPacket()) {
        PacketRef pkt = TakePacket(p);
        auto* sub = static_cast<AVSubtitle*>(dec->Decode(pkt.get()));
        // The tests run from left to right: the record must exist and have a rectangle before its
        // text is looked at.
        if (!sub || sub->num_rects == 0 || !*sub->rects[0]->text)
            continue; // a cleared screen
        texts.push_back(sub->rects[0]->text);
        // Added together with the text, so that times[i] belongs to texts[i].
        if (times)
            times->push_back(sub->pts);
    }
    return texts;
}

} // namespace

// Caption bytes leave in the order their pictures are shown; pictures of
// one time (one moved to the time already let go, one placed late) keep the
// order they came in, behind those of that time still held.
TEST(CaptionOrder, PicturesOfOneTimeKeepTheirArrivalOrder)
{
    // One call on the order under test. For a take, `tag` is no picture but a switch: 0 takes
    // pictures up to and including `time`, 1 only those before it.
    struct Step {
        char op;      // 'a': add, 'u': add untimed, 'p': place, 't': take until
        int64_t time;
        char tag;     // the picture's one byte ('a', 'u')
    };
    // In "decoding order" B and D share time 100 and leave in the order they came, then C at 200
    // and A at 300. In "moved to the time let go" 100 has already been taken when C arrives with
    // 50, so C counts as 100 and stays between B and D. In "placed at a held time" A gets its time
    // only after B was added at 200, so it leaves behind B but ahead of C.
    const struct {
        const char* name;
        std::vector<Step> steps;
        std::string taken; // tags in the order they left, '|' after each take
    } cases[] = {
        {"three of one time", {{'a', 100, 'A'}, {'a', 100, 'B'}, {'a', 100, 'C'}, {'t', 100, 0}}, "ABC|"},
        {"decoding order", {{'a', 300, 'A'}, {'a', 100, 'B'}, {'a', 200, 'C'}, {'a', 100, 'D'}, {'t', 300, 0}},
         "BDCA|"},
        {"moved to the time let go",
         {{'a', 100, 'A'}, {'t', 100, 0}, {'a', 100, 'B'}, {'a', 50, 'C'}, {'a', 100, 'D'}, {'t', 100, 0}},
         "A|BCD|"},
        {"placed at a held time",
         {{'u', 0, 'A'}, {'a', 200, 'B'}, {'p', 200, 0}, {'a', 200, 'C'}, {'t', 200, 0}},
         "BAC|"},
        {"before the time only", {{'a', 100, 'A'}, {'a', 200, 'B'}, {'t', 200, 1}, {'a', 200, 'C'}, {'t', 200, 0}},
         "A|BC|"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CZMCaptionOrder order;
        std::string taken;
        for (const Step& s : c.steps) {
            // The tag travels as the first caption byte and is read back from b0, which shows
            // which picture left when.
            const std::vector<ZMCaptionPair> pairs{{0, static_cast<uint8_t>(s.tag), 0}};
            switch (s.op) {
            case 'a':
                order.Add(s.time, pairs);
                break;
            case 'u':
                order.AddUntimed(pairs);
                break;
            case 'p':
                order.Place(s.time);
                break;
            default:
                // tag 1: the pictures before the time only
                for (const CZMCaptionOrder::Picture& p : order.TakeUntil(s.time, s.tag != 1))
                    for (const ZMCaptionPair& q : p.pairs)
                        taken += static_cast<char>(q.b0);
                // Written even when a take gives no picture, so the expected string also pins down
                // which take each picture left in.
                taken += '|';
                break;
            }
        }
        EXPECT_EQ(taken, c.taken);
        // Each script ends with a take that reaches its last time, so a picture still held here
        // was lost to the order.
        EXPECT_TRUE(order.Empty());
    }
}

TEST(ClosedCaptionDecoder, CaptionTrackMatchesFfmpeg)
{
    const std::string scc = Scratch("cc.scc");
    // The words already carry their parity bits and need no Parity. The last entry only erases the
    // screen; it gives no text, which is why two times are expected below and not three.
    WriteBytes(scc, "Scenarist_SCC V1.0\n\n"
                    "00:00:00:10\t9420 9420 94ae 94ae 9452 9452 c8e5 ecec ef80 942f 942f\n\n"
                    "00:00:01:10\t9420 9420 94ae 94ae 94d0 94d0 54f7 ef80 9470 9470 c180 942f 942f\n\n"
                    "00:00:02:20\t942c 942c\n\n");
    const std::string video = Scratch("ccbase.mp4");
    const std::string mov = Scratch("cc.mov");
    ASSERT_TRUE(RunFfmpeg({"-f", "lavfi", "-i", "color=black:s=64x48:d=4", "-c:v", "libx264", QString::fromStdString(video)}));
    // Stream copy puts the caption bytes into a track of their own unchanged, so the subtitle path
    // is tested and not the one through video packets.
    ASSERT_TRUE(RunFfmpeg({"-i", QString::fromStdString(video), "-i", QString::fromStdString(scc), "-map", "0", "-map", "1",
                           "-c", "copy", QString::fromStdString(mov)}));
    const auto oracle = OracleTexts({"-i", QString::fromStdString(scc)});
    // Without this check a failed FFmpeg run would leave nothing to compare against.
    ASSERT_FALSE(oracle.empty());
    std::vector<int64_t> times;
    const auto ours = EngineTexts(mov, false, &times);
    ASSERT_EQ(ours.size(), oracle.size());
    for (size_t i = 0; i < ours.size(); ++i)
        EXPECT_EQ(ours[i], oracle[i]) << i;
    ASSERT_EQ(times.size(), 2u);
    // The first entry starts at frame 10, which at about 30 frames a second is 0.33 s. The margin
    // is 40000 microseconds either way.
    EXPECT_NEAR(times[0], 330000, 40000);
}

// Builds track samples by hand, since the case needs captions in the second field alone, a foreign
// atom in the same sample and packets without a time.
TEST(ClosedCaptionDecoder, TrackAtomsAndFieldSwitch)
{
    ZMStreamParams p;
    p.codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
    p.codecpar->codec_id = AV_CODEC_ID_EIA_608;
    CZMRef<IZMSubtitleDecoder> dec(CZMBase::NewSubtitleDecoder(&p));
    ASSERT_TRUE(dec);
    EXPECT_STREQ(dec->GetName(), "CC");
    // Atoms: field 2 only ("cdt2"), pop-on "Hi".
    auto atom = [](const char* type, const std::vector<Pair>& pairs) {
        std::string body;
        for (const Pair& q : pairs) {
            body += static_cast<char>(Parity(q.a));
            body += static_cast<char>(Parity(q.b));
        }
        // The size counts its own four bytes and the four of the type. The "Hi" script has four
        // pairs, so 8 bytes of body give a size of 16.
        const uint32_t size = static_cast<uint32_t>(body.size() + 8);
        // Big-endian, as atoms need. The braces build the string from single characters, so the
        // leading zero bytes are kept.
        std::string out{static_cast<char>(size >> 24), static_cast<char>(size >> 16), static_cast<char>(size >> 8),
                        static_cast<char>(size)};
        return out + type + body;
    };
    std::vector<Pair> script{RCL, Pac(15)};
    for (const Pair& q : Chars("Hi"))
        script.push_back(q);
    script.push_back(EOC);
    // The second atom is not a caption atom; the decoder has to step over it by its size and still
    // give the caption from the first.
    std::string sample = atom("cdt2", script) + atom("free", {{0, 0}});
    ZMPacketPtr pkt = ZMMakePacket();
    av_new_packet(pkt.get(), static_cast<int>(sample.size()));
    std::memcpy(pkt->data, sample.data(), sample.size());
    pkt->pts = pkt->dts = 2000000;
    CZMBase::EnablePrintLog(1);
    // Capture and logging surround this one call, so the log searched below holds only what
    // decoding this sample printed.
    testing::internal::CaptureStdout();
    auto* sub = static_cast<AVSubtitle*>(dec->Decode(pkt.get()));
    const std::string log = testing::internal::GetCapturedStdout();
    CZMBase::EnablePrintLog(0);
    ASSERT_NE(sub, nullptr);
    ASSERT_EQ(sub->num_rects, 1u);
    EXPECT_STREQ(sub->rects[0]->text, "Hi");
    EXPECT_EQ(sub->pts, 2000000);
    // The record sets no end of its own: a caption stays until a later record replaces or clears
    // it.
    EXPECT_EQ(sub->end_display_time, 0u);
    EXPECT_NE(log.find("CC auto changed to next field!"), std::string::npos) << log;
    // A packet without any time is not decoded.
    pkt->pts = pkt->dts = AV_NOPTS_VALUE;
    EXPECT_EQ(dec->Decode(pkt.get()), nullptr);
    // With no packet and nothing left to give, the answer is null and not the earlier caption
    // again.
    EXPECT_EQ(dec->Decode(nullptr), nullptr);
    // Erasing the screen gives a record whose one text is empty, which
    // clears the caption.
    std::string erase = atom("cdt2", {EDM});
    ZMPacketPtr e = ZMMakePacket();
    av_new_packet(e.get(), static_cast<int>(erase.size()));
    std::memcpy(e->data, erase.data(), erase.size());
    e->pts = e->dts = 3000000;
    sub = static_cast<AVSubtitle*>(dec->Decode(e.get()));
    ASSERT_NE(sub, nullptr);
    ASSERT_EQ(sub->num_rects, 1u);
    EXPECT_EQ(sub->rects[0]->type, SUBTITLE_TEXT);
    ASSERT_NE(sub->rects[0]->text, nullptr);
    EXPECT_STREQ(sub->rects[0]->text, "");
    EXPECT_EQ(sub->format, 0);
    EXPECT_EQ(sub->pts, 3000000);
}

namespace {

// Rewrites an Annex B H.264 stream with an SEI of A/53 caption triplets
// before the first slice of each picture: picture n carries pairs[n].
std::string InjectCaptions(const std::string& es, const std::vector<std::vector<Pair>>& perPicture)
{
    // Walks the stream one NAL unit at a time and copies each behind a new start code, with the
    // caption SEI put before slices. Every slice unit counts as one picture, in coded order. The
    // source must therefore have one slice a picture and no B pictures, or pairs[n] would not land
    // on the nth picture shown.
    std::string out;
    size_t picture = 0;
    size_t i = 0;
    // Gives the index of the next 00 00 01 at or after `from`, or the size of the stream when
    // there is none, which also ends the loop below.
    auto next = [&](size_t from) {
        for (size_t k = from; k + 3 <= es.size(); ++k)
            if (es[k] == 0 && es[k + 1] == 0 && es[k + 2] == 1)
                return k;
        return es.size();
    };
    i = next(0);
    while (i < es.size()) {
        const size_t start = i + 3;
        size_t end = next(start);
        const size_t following = end;
        // A four-byte start code is found at its second zero, so its first zero looks like the end
        // of the unit before it and is cut off here. The last unit has no start code behind it and
        // keeps its bytes.
        while (end > start && es[end - 1] == 0 && end < es.size())
            --end;
        // The low five bits of the header byte are the unit type: 1 is a slice of an ordinary
        // picture, 5 one of an IDR picture. Parameter sets and other units are copied without
        // captions.
        const int type = es[start] & 0x1F;
        if ((type == 1 || type == 5) && picture < perPicture.size()) {
            // The A/53 header for caption data. Its length is given because the second byte is
            // zero and would end a C string.
            std::string payload = std::string("\xB5\x00\x31GA94\x03", 8);
            const auto& pairs = perPicture[picture];
            // The count has the low five bits, so a picture can carry at most 31 pairs; more would
            // spill into the flag above them.
            payload += static_cast<char>(0x40 | pairs.size());
            payload += static_cast<char>(0xFF);
            for (const Pair& q : pairs) {
                // Marks the triplet as valid and as belonging to the first field.
                payload += static_cast<char>(0xFC);
                payload += static_cast<char>(Parity(q.a));
                payload += static_cast<char>(Parity(q.b));
            }
            payload += static_cast<char>(0xFF);
            // Start code, SEI unit, and the payload type for registered user data; the explicit
            // length again protects the zero bytes.
            std::string sei = std::string("\x00\x00\x01\x06\x04", 5);
            // One byte is enough while the payload is below 255 bytes. It has 11 bytes plus 3 a
            // pair, so two pairs give 17. The size is that before escaping, so it has to be
            // written ahead of the loop that adds bytes.
            sei += static_cast<char>(payload.size());
            // Emulation prevention inside the payload.
            int zeros = 0;
            for (char ch : payload) {
                const uint8_t b = static_cast<uint8_t>(ch);
                // Two zeros followed by a byte of 0 to 3 could be read as a start code or an
                // escape, so a 3 goes in between: 00 00 01 becomes 00 00 03 01. The count starts
                // again after it.
                if (zeros >= 2 && b <= 3) {
                    sei += '\x03';
                    zeros = 0;
                }
                sei += ch;
                zeros = b == 0 ? zeros + 1 : 0;
            }
            // The stop bit and the alignment zeros that close an SEI unit.
            sei += '\x80';
            out += sei;
            ++picture;
        }
        out += std::string("\x00\x00\x01", 3) + es.substr(start, end - start);
        // Goes on from the start code itself and not from the trimmed end, so the zeros cut off
        // above are not looked at again.
        i = following;
    }
    return out;
}

} // namespace

TEST(ClosedCaptionDecoder, H264PicturesWithA53UserDataMatchFfmpeg)
{
    const std::string raw = Scratch("plain.h264");
    // Three seconds at 25 pictures a second give the 75 entries of `pics`. Without B pictures,
    // coded order is display order, as InjectCaptions needs.
    ASSERT_TRUE(RunFfmpeg({"-f", "lavfi", "-i", "testsrc=s=64x48:r=25:d=3", "-c:v", "libx264", "-bf", "0", "-g", "25",
                           "-bsf:v", "h264_mp4toannexb", "-f", "h264", QString::fromStdString(raw)}));
    std::vector<std::vector<Pair>> pics(75);
    // Lays two pairs on each picture from `at` on. The 11 pairs of the first caption cover
    // pictures 5 to 10, the 15 of the second 40 to 47, so they do not overlap and end well before
    // picture 75.
    auto put = [&](size_t at, std::vector<Pair> pairs) {
        for (size_t k = 0; k < pairs.size(); ++k)
            pics[at + k / 2].push_back(pairs[k]);
    };
    std::vector<Pair> first{RCL, RCL, Pac(15), Pac(15)};
    for (const Pair& q : Chars("First line"))
        first.push_back(q);
    first.push_back(EOC);
    first.push_back(EOC);
    put(5, first);
    std::vector<Pair> second{RCL, RCL, Pac(14), Pac(14)};
    for (const Pair& q : Chars("Second"))
        second.push_back(q);
    second.push_back(Pac(15));
    second.push_back(Pac(15));
    for (const Pair& q : Chars("caption"))
        second.push_back(q);
    second.push_back(EOC);
    second.push_back(EOC);
    put(40, second);
    const std::string injected = Scratch("cc.h264");
    WriteBytes(injected, InjectCaptions(ReadBytes(raw), pics));
    const std::string mp4 = Scratch("cc264.mp4");
    // A raw stream has no times; the input rate supplies them before the pictures are copied into
    // MP4.
    ASSERT_TRUE(RunFfmpeg({"-r", "25", "-i", QString::fromStdString(injected), "-c", "copy", QString::fromStdString(mp4)}));
    // The subcc output of the movie source offers the captions inside the video as a subtitle
    // stream, which OracleTexts can then map.
    const auto oracle = OracleTexts({"-f", "lavfi", "-i", QString("movie=%1[out0+subcc]").arg(QString::fromStdString(mp4))});
    ASSERT_EQ(oracle.size(), 2u);
    std::vector<int64_t> times;
    const auto ours = EngineTexts(mp4, true, &times);
    ASSERT_EQ(ours.size(), oracle.size());
    for (size_t i = 0; i < ours.size(); ++i)
        EXPECT_EQ(ours[i], oracle[i]) << i;
    EXPECT_EQ(ours[1], "Second\ncaption");

    // The same captions carried into MPEG-2 user data by FFmpeg's encoder,
    // with B pictures, so the user data comes in decoding order.
    const std::string mpg = Scratch("cc.mpg");
    ASSERT_TRUE(RunFfmpeg({"-i", QString::fromStdString(mp4), "-c:v", "mpeg2video", "-bf", "2", "-g", "12", "-a53cc", "1",
                           "-f", "mpeg", QString::fromStdString(mpg)}));
    const auto mpegOracle = OracleTexts({"-f", "lavfi", "-i", QString("movie=%1[out0+subcc]").arg(QString::fromStdString(mpg))});
    const auto mpegOurs = EngineTexts(mpg, true);
    ASSERT_EQ(mpegOracle.size(), 2u);
    EXPECT_EQ(mpegOurs, mpegOracle);
}

// With B pictures a packet's decoding and presentation times differ, and
// pictures come in another order than they are shown. A caption takes the
// presentation time of the picture whose bytes completed it, whether the
// packets carry decoding times or not.
TEST(ClosedCaptionDecoder, CaptionTimeIsThatOfThePictureThatCompletedIt)
{
    const std::string raw = Scratch("times_plain.h264");
    ASSERT_TRUE(RunFfmpeg({"-f", "lavfi", "-i", "testsrc=s=64x48:r=25:d=3", "-c:v", "libx264", "-bf", "0", "-g", "25",
                           "-bsf:v", "h264_mp4toannexb", "-f", "h264", QString::fromStdString(raw)}));
    std::vector<std::vector<Pair>> pics(75);
    // Three letters make 2 pairs and five make 3, so the first EOC is pair 6 or 7 counted from 0.
    // At two pairs a picture both fall on picture at + 3.
    auto put = [&](size_t at, const std::string& text) {
        std::vector<Pair> pairs{RCL, RCL, Pac(15), Pac(15)};
        for (const Pair& q : Chars(text))
            pairs.push_back(q);
        pairs.push_back(EOC);
        pairs.push_back(EOC);
        for (size_t k = 0; k < pairs.size(); ++k)
            pics[at + k / 2].push_back(pairs[k]);
    };
    // Each caption's first end-of-caption pair rides on picture at + 3.
    put(5, "One");
    put(30, "Two");
    put(55, "Three");
    // Pictures 8, 33 and 58 at 40000 microseconds each. The second EOC may ride on a later
    // picture, but as a repeat it must not move the time.
    const std::vector<int64_t> shownFrom{8 * 40000, 33 * 40000, 58 * 40000};
    WriteBytes(Scratch("times_cc.h264"), InjectCaptions(ReadBytes(raw), pics));
    const std::string plain = Scratch("times_cc.mp4");
    ASSERT_TRUE(RunFfmpeg({"-r", "25", "-i", QString::fromStdString(Scratch("times_cc.h264")), "-c", "copy",
                           QString::fromStdString(plain)}));
    // FFmpeg's encoder carries the captions into a stream with B pictures.
    const std::string clip = Scratch("times_cc_b.mp4");
    // The fixed B picture strategy makes the encoder use B pictures even on a source where it
    // might choose fewer.
    ASSERT_TRUE(RunFfmpeg({"-i", QString::fromStdString(plain), "-c:v", "libx264", "-bf", "3", "-b_strategy", "0",
                           "-g", "25", "-a53cc", "1", QString::fromStdString(clip)}));

    for (const bool withDts : {true, false}) {
        SCOPED_TRACE(withDts ? "decoding times" : "presentation times only");
        CZMRef<IZMStream> file = OpenFile(clip);
        CZMRef<IZMDemuxer> dmx(CZMBase::NewDemuxer(file.get()));
        ASSERT_TRUE(dmx);
        CZMRef<IZMSubtitleDecoder> dec(CZMBase::NewClosedCaptionDecoder(dmx->GetVideoCodec()));
        ASSERT_TRUE(dec);
        std::vector<std::string> texts;
        std::vector<int64_t> times;
        int timesDiffer = 0;
        auto take = [&](void* s) {
            auto* sub = static_cast<AVSubtitle*>(s);
            if (sub->num_rects == 0 || !*sub->rects[0]->text)
                return;
            texts.push_back(sub->rects[0]->text);
            times.push_back(sub->pts);
        };
        while (void* p = dmx->GetVideoPacket()) {
            PacketRef pkt = TakePacket(p);
            // Takes away the decoding time, so the decoder has to find the display order from
            // presentation times alone.
            if (!withDts)
                pkt->dts = AV_NOPTS_VALUE;
            else if (pkt->pts != pkt->dts)
                ++timesDiffer;
            // One packet can let several held pictures go, so the decoder is asked with null until
            // it has no more records. Stopping after the first could leave captions behind.
            for (void* sub = dec->Decode(pkt.get()); sub; sub = dec->Decode(nullptr))
                take(sub);
        }
        // Pictures still held for reordering when the packets end come out only by flushing.
        for (void* sub = dec->Flush(); sub; sub = dec->Flush())
            take(sub);
        EXPECT_EQ(texts, (std::vector<std::string>{"One", "Two", "Three"}));
        EXPECT_EQ(times, shownFrom);
        if (withDts) {
            // If the times never differed, the clip would have no reordering and the checks above
            // would prove little.
            EXPECT_GT(timesDiffer, 0) << "the clip's packets should carry different times";
        }
    }
}

// Refusal means a null decoder, both for a codec whose captions are not read and for missing
// parameters. The same parameters with only the codec changed must then be accepted, so the codec
// alone decides.
TEST(ClosedCaptionDecoder, OpenRefusals)
{
    ZMStreamParams p;
    p.codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    p.codecpar->codec_id = AV_CODEC_ID_VP8;
    EXPECT_EQ(CZMBase::NewClosedCaptionDecoder(&p), nullptr);
    EXPECT_EQ(CZMBase::NewClosedCaptionDecoder(nullptr), nullptr);
    for (AVCodecID id : {AV_CODEC_ID_H264, AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_MPEG4}) {
        p.codecpar->codec_id = id;
        CZMRef<IZMSubtitleDecoder> d(CZMBase::NewClosedCaptionDecoder(&p));
        EXPECT_TRUE(d);
    }
}

#include "api/vantrel.h"
#include "base/izmframeconfig.h"
#include "base/zmclock.h"
#include "pipeline/izmplayer.h"

namespace {

// Three seconds of black 320x240 pictures at 25 fps whose A/53 user data
// puts "CAPTION" on screen at about 0.6 s and erases it at 2 s.
// Empty when the clip cannot be made.
std::string CaptionedClip()
{
    const std::string raw = Scratch("black.h264");
    if (!RunFfmpeg({"-f", "lavfi", "-i", "color=black:s=320x240:r=25:d=3", "-c:v", "libx264", "-bf", "0", "-bsf:v",
                    "h264_mp4toannexb", "-f", "h264", QString::fromStdString(raw)}))
        return {};
    // The 10 pairs of the caption lie on pictures 10 to 14 and both EOC pairs on picture 14, so it
    // shows from 0.56 s. Picture 50 is at 2 s.
    std::vector<std::vector<Pair>> pics(75);
    std::vector<Pair> caption{RCL, RCL, Pac(15), Pac(15)};
    for (const Pair& q : Chars("CAPTION"))
        caption.push_back(q);
    caption.push_back(EOC);
    caption.push_back(EOC);
    for (size_t k = 0; k < caption.size(); ++k)
        pics[10 + k / 2].push_back(caption[k]);
    // Erased at picture 50.
    pics[50] = {EDM, EDM};
    WriteBytes(Scratch("black_cc.h264"), InjectCaptions(ReadBytes(raw), pics));
    const std::string clip = Scratch("black_cc.mp4");
    if (!RunFfmpeg({"-r", "25", "-i", QString::fromStdString(Scratch("black_cc.h264")), "-c", "copy",
                    QString::fromStdString(clip)}))
        return {};
    return clip;
}

} // namespace

TEST(ClosedCaptionDecoder, ConversionBurnsInTheCaptionsOfTheVideo)
{
    PinFonts();
    const std::string in = CaptionedClip(), out = Scratch("black_cc_out.mp4");
    ASSERT_FALSE(in.empty());
    // The two values differ only in bit 0x20. The configuration asks for captions both times, so
    // the second run shows that without this flag they stay out of the output.
    for (uint32_t flags : {0x3Bu, 0x1Bu}) {
        SCOPED_TRACE(flags);
        void* converter = Converter_Create(flags);
        void* config = Config_Create();
        Config_EnableClosedCaption(config, 1);
        Config_SetSubtlTextFont(config, "DejaVuSans");
        ASSERT_EQ(Converter_Open(converter, in.c_str(), out.c_str(), "mp4", config), 1u);
        Config_Release(config);
        ASSERT_EQ(Converter_Start(converter), 1u);
        // The wait is bounded, so a conversion that never completes fails the checks below instead
        // of hanging the test.
        for (int i = 0; i < 6000 && Converter_IsCompleted(converter) != 1; ++i)
            CZMBase::Sleep(10000);
        EXPECT_EQ(Converter_Stop(converter), 1u);
        Converter_Release(converter);
        const std::string gray = Scratch("black_cc.gray");
        ASSERT_TRUE(RunFfmpeg({"-i", QString::fromStdString(out), "-f", "rawvideo", "-pix_fmt", "gray",
                               QString::fromStdString(gray)}));
        const std::string px = ReadBytes(gray);
        const size_t frame = 320 * 240;
        // One byte a pixel. Seventy pictures allow for a few missing at the end and make sure that
        // pictures 5, 30 and 60 can be read.
        ASSERT_GE(px.size(), frame * 70);
        auto brightest = [&](size_t f) {
            int m = 0;
            for (size_t i = f * frame; i < (f + 1) * frame; ++i)
                m = std::max<int>(m, static_cast<uint8_t>(px[i]));
            return m;
        };
        const bool captions = flags & 0x20;
        // The pictures looked at are at 0.2, 1.2 and 2.4 s, well clear of the changes at pictures
        // 14 and 50. The gap between 60 and 150 leaves room for coding noise on black and for
        // softened text edges.
        EXPECT_LT(brightest(5), 60) << "before the caption";
        EXPECT_EQ(brightest(30) > 150, captions) << "the caption, only with its flag";
        EXPECT_LT(brightest(60), 60) << "erased";
    }
}

namespace {

// The brightest green value of the last BGRA picture a player delivered,
// its time and how many pictures came.
struct BrightestPicture {
    // -1 stands for no picture yet, or one that is not BGRA. The members are atomic because
    // pictures may arrive on another thread than the one that reads them.
    std::atomic<int> value{-1};
    std::atomic<int> count{0};
    std::atomic<uint64_t> time{0};
    static uint32_t OnFrame(void* user, void* frame)
    {
        auto* self = static_cast<BrightestPicture*>(user);
        auto* f = static_cast<IZMFrameConfig*>(frame);
        int m = -1;
        if (f->GetVideoFormat() == AV_PIX_FMT_BGRA && f->GetVideoData0()) {
            m = 0;
            for (uint32_t y = 0; y < f->GetVideoHeight(); ++y) {
                // Rows are found by the stride, which may be larger than four bytes times the
                // width.
                const uint8_t* row = f->GetVideoData0() + size_t(y) * f->GetVideoStride0();
                for (uint32_t x = 0; x < f->GetVideoWidth(); ++x)
                    m = std::max<int>(m, row[x * 4 + 1]);
            }
        }
        // The time and the count go last: a reader that sees them sees the value too.
        self->value = m;
        self->time = f->GetFrameTime();
        ++self->count;
        return 1;
    }
};

} // namespace

// The player reads the captions from the picture packets it decodes: a
// picture shown while the caption is up carries it, one after its erasure
// does not, and switching the captions off takes them away.
TEST(ClosedCaptionDecoder, PlayerDrawsTheCaptionsOfTheVideo)
{
    PinFonts();
    const std::string clip = CaptionedClip();
    ASSERT_FALSE(clip.empty());
    CZMRef<IZMPlayer2> player(CZMBase::NewPlayer(0xFFFFFFFF));
    ASSERT_TRUE(player);
    CZMRef<IZMStream> file(CZMBase::NewFile(clip.c_str(), 0));
    ASSERT_TRUE(file);
    ASSERT_EQ(player->Open(file.get()), 1u);
    BrightestPicture shown;
    ASSERT_EQ(player->SetVideoFrameHandle(&BrightestPicture::OnFrame, &shown), 1u);
    // While paused, the player shows the pictures the test asks for, and playback does not replace
    // them.
    ASSERT_EQ(player->Pause(), 1u);
    // The value is reset first, so that a picture that never arrives leaves -1 and is not mistaken
    // for the one before.
    auto brightestAt = [&](uint64_t time) {
        shown.value = -1;
        EXPECT_EQ(player->Seek(time), 1u);
        EXPECT_EQ(player->ShowVideoFrame(), 1u);
        return shown.value.load();
    };
    // The cases share one player and their order matters. At 400000 the codes have begun but no
    // EOC has come. The seek back to 1600000 follows a picture after the erasure, so the caption
    // state must be rebuilt for the new position. The last case repeats a time at which the
    // caption was lit, now switched off.
    const struct {
        const char* what;
        uint32_t captions; // EnableClosedCaption before the seek
        uint64_t time;
        bool lit;
    } cases[] = {
        {"no captions chosen", 0, 1200000, false},
        {"before the caption", 1, 400000, false},
        {"while the caption is up", 1, 1200000, true},
        {"after it is erased", 1, 2400000, false},
        {"up again after a seek back", 1, 1600000, true},
        {"switched off", 0, 1200000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(player->EnableClosedCaption(c.captions), 1u);
        const int brightest = brightestAt(c.time);
        ASSERT_GE(brightest, 0) << "a BGRA picture is delivered";
        EXPECT_EQ(brightest > 150, c.lit) << brightest;
    }
    EXPECT_EQ(player->Close(), 1u);
}

// Captions switched off while a captioned picture waits to be shown: the
// engine clock stands still, so after the first picture the next one waits
// (capturing it makes sure it does); the pictures shown once the clock moves
// on carry no caption.
TEST(ClosedCaptionDecoder, SwitchedOffWhileACaptionedPictureWaits)
{
    PinFonts();
    const std::string clip = CaptionedClip();
    ASSERT_FALSE(clip.empty());
    // The clock and its scope come before the player, so they are destroyed after it and the
    // player does not outlive the clock it runs on.
    ZMManualClock clock(1000000000);
    ZMScopedClock still(&clock);
    CZMRef<IZMPlayer2> player(CZMBase::NewPlayer(0xFFFFFFFF));
    ASSERT_TRUE(player);
    CZMRef<IZMStream> file(CZMBase::NewFile(clip.c_str(), 0));
    ASSERT_EQ(player->Open(file.get()), 1u);
    BrightestPicture shown;
    ASSERT_EQ(player->SetVideoFrameHandle(&BrightestPicture::OnFrame, &shown), 1u);
    ASSERT_EQ(player->EnableClosedCaption(1), 1u);
    ASSERT_EQ(player->Pause(), 1u);
    ASSERT_EQ(player->Seek(1200000), 1u);
    ASSERT_EQ(player->Play(), 1u);
    // Sleeps on real time, since the engine clock moves only when the test advances it. The
    // condition is tried once more at the end, so a late success still counts.
    auto until = [](const std::function<bool()>& done) {
        for (int i = 0; i < 30000 && !done(); ++i) // a minute: only a stall takes that long
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return done();
    };
    ASSERT_TRUE(until([&] { return shown.count >= 1; }));
    EXPECT_GT(shown.value, 150) << "the first picture carries the caption";
    uint8_t* bmp = player->CaptureVideoImage(0, 0);
    ASSERT_NE(bmp, nullptr);
    int brightest = 0;
    // The pixels follow a 54-byte BMP header, four bytes each; starting one byte further on reads
    // the green values.
    for (size_t i = 54 + 1; i < 54 + 320 * 240 * 4; i += 4)
        brightest = std::max<int>(brightest, bmp[i]);
    // The image belongs to the player's allocator and goes back to it.
    player->FreeVideoImage(bmp);
    ASSERT_GT(brightest, 150) << "the waiting picture carries the caption";

    ASSERT_EQ(player->EnableClosedCaption(0), 1u);
    // Read after the captions are off, so only pictures that came later are counted.
    const int before = shown.count;
    // Ten pictures of 40000 microseconds, from 1.2 s to about 1.6 s.
    clock.Advance(400000);
    // Stays short of the erasure at 2 s, so a dark picture here comes from the switch and not from
    // the end of the caption.
    ASSERT_TRUE(until([&] { return shown.time >= 1500000; }));
    EXPECT_GE(shown.count - before, 2);
    EXPECT_LT(shown.value, 60) << "no caption once they are off";
    EXPECT_EQ(player->Close(), 1u);
}
