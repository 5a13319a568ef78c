// Captions read from every message of a picture and put on the picture
// they belong to: sources made by FFmpeg's encoders (with and without B
// pictures) whose pictures are given several caption messages in both
// fields, read by the caption decoder, drawn by the converter and the
// player.
#include <gtest/gtest.h>

#include "api/vantrel.h"
#include "base/izmframeconfig.h"
#include "closedcaption/cc.h"
#include "decode/izmsubtitledecoder.h"
#include "decode/izmvideodecoder.h"
#include "pipeline/izmplayer.h"
#include "caption_clip.h"
#include "picture_clock.h"
#include "subtitle_support.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace subtest;

namespace {

uint8_t Parity(uint8_t c)
{
    c &= 0x7F;
    return __builtin_popcount(c) % 2 == 0 ? static_cast<uint8_t>(c | 0x80) : c;
}

using Pairs = std::vector<std::pair<uint8_t, uint8_t>>; // 7-bit, parity added when sent

Pairs Text(const std::string& s)
{
    Pairs out;
    for (size_t i = 0; i < s.size(); i += 2)
        out.push_back({static_cast<uint8_t>(s[i]), static_cast<uint8_t>(i + 1 < s.size() ? s[i + 1] : 0)});
    return out;
}

Pairs Join(std::initializer_list<Pairs> parts)
{
    Pairs out;
    for (const Pairs& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Control codes of the first channel, sent twice as broadcasters do.
const Pairs kRollUp2{{0x14, 0x25}, {0x14, 0x25}, {0x14, 0x70}, {0x14, 0x70}}; // RU2, row 15
const Pairs kReturn{{0x14, 0x2D}, {0x14, 0x2D}};
const Pairs kLoad{{0x14, 0x20}, {0x14, 0x20}, {0x14, 0x70}, {0x14, 0x70}}; // RCL, row 15
const Pairs kEnd{{0x14, 0x2F}, {0x14, 0x2F}};
const Pairs kErase{{0x14, 0x2C}, {0x14, 0x2C}};

// Per picture shown: the pairs of field 1 and of field 2.
struct Script {
    std::vector<Pairs> field[2];
};

// Lays `pairs` of a field on the pictures from `first` on, `perPicture` a picture.
void Lay(Script& s, int field, size_t first, const Pairs& pairs, size_t perPicture)
{
    for (size_t i = 0; i < pairs.size(); ++i) {
        const size_t pic = first + i / perPicture;
        for (auto& f : s.field)
            if (f.size() <= pic)
                f.resize(pic + 1);
        s.field[field][pic].push_back(pairs[i]);
    }
}

// Every pair a caption message of its own, the fields taking turns.
PictureUserData Messages(const Script& s)
{
    PictureUserData out(s.field[0].size());
    for (size_t pic = 0; pic < out.size(); ++pic) {
        const Pairs& one = s.field[0][pic];
        const Pairs& two = s.field[1][pic];
        for (size_t k = 0; k < std::max(one.size(), two.size()); ++k) {
            if (k < one.size())
                out[pic].push_back(Ga94UserData({{0, Parity(one[k].first), Parity(one[k].second)}}));
            if (k < two.size())
                out[pic].push_back(Ga94UserData({{1, Parity(two[k].first), Parity(two[k].second)}}));
        }
    }
    return out;
}

struct Caption {
    std::string text;
    int64_t time;
    bool operator==(const Caption& o) const { return text == o.text && time == o.time; }
};

void PrintTo(const Caption& c, std::ostream* os)
{
    *os << "{\"" << c.text << "\" at " << c.time << "}";
}

// What the captions of field 1 must give: the caption state after each
// picture's pairs, shown from that picture's time.
std::vector<Caption> Expected(const Script& s, const std::vector<int64_t>& pictureTimes)
{
    eia608_t e;
    Eia608Init(&e);
    std::vector<Caption> out;
    for (size_t pic = 0; pic < s.field[0].size() && pic < pictureTimes.size(); ++pic) {
        bool changed = false;
        for (const auto& p : s.field[0][pic]) {
            const uint8_t bytes[2] = {Parity(p.first), Parity(p.second)};
            changed = Eia608Parse(&e, 1, bytes) == 1 || changed;
        }
        if (!changed)
            continue;
        char* t = Eia608Text(&e, false);
        out.push_back({t ? t : "", pictureTimes[pic]});
        std::free(t);
    }
    return out;
}

// The times of the pictures as the engine's video decoder gives them, in
// the order they are shown.
std::vector<int64_t> PictureTimes(const std::string& path)
{
    std::vector<int64_t> times;
    CZMRef<IZMStream> file = OpenFile(path);
    CZMRef<IZMDemuxer> dmx(CZMBase::NewDemuxer(file.get()));
    if (!dmx)
        return times;
    CZMRef<IZMVideoDecoder> dec(CZMBase::NewVideoDecoder(dmx->GetVideoCodec()));
    if (!dec)
        return times;
    while (void* p = dmx->GetVideoPacket()) {
        PacketRef pkt = TakePacket(p);
        for (void* f = dec->Decode(pkt.get()); f; f = dec->Decode(nullptr))
            times.push_back(static_cast<int64_t>(CZMBase::GetFrameTime(f)));
    }
    while (void* f = dec->Flush())
        times.push_back(static_cast<int64_t>(CZMBase::GetFrameTime(f)));
    std::sort(times.begin(), times.end());
    return times;
}

// Every record the caption decoder gives for the file's video.
std::vector<Caption> DecodedCaptions(const std::string& path)
{
    std::vector<Caption> out;
    CZMRef<IZMStream> file = OpenFile(path);
    CZMRef<IZMDemuxer> dmx(CZMBase::NewDemuxer(file.get()));
    if (!dmx)
        return out;
    CZMRef<IZMSubtitleDecoder> dec(CZMBase::NewClosedCaptionDecoder(dmx->GetVideoCodec()));
    if (!dec)
        return out;
    auto take = [&](void* s) {
        auto* sub = static_cast<AVSubtitle*>(s);
        out.push_back({sub->num_rects ? sub->rects[0]->text : "", sub->pts});
    };
    while (void* p = dmx->GetVideoPacket()) {
        PacketRef pkt = TakePacket(p);
        for (void* s = dec->Decode(pkt.get()); s; s = dec->Decode(nullptr))
            take(s);
    }
    for (void* s = dec->Flush(); s; s = dec->Flush())
        take(s);
    return out;
}

// A first-field script of roll-up, then pop-on, then an erasure; the second
// field speaks too, its text coming two pictures after the first field's.
// Two pairs of each field a picture.
Script BothFields()
{
    Script s;
    Lay(s, 0, 3, Join({kRollUp2, Text("PERIOD, FOLKS."), kReturn, Text("WE'RE LOSING TIME"), kReturn}), 2);
    Lay(s, 0, 30, Join({kLoad, Text("QUESTION"), kEnd}), 2);
    Lay(s, 0, 50, kErase, 2);
    Lay(s, 1, 5, Join({kRollUp2, Text("etre une periode"), kReturn, Text("de questions")}), 2);
    return s;
}

} // namespace

// The decoder reads every message of every picture, shows the first field,
// and gives each change the time of the picture that brought it, in the
// order the pictures are shown, whatever order they are decoded in.
TEST(CaptionTiming, EveryMessageOnThePictureItCameWith)
{
    const struct {
        const char* name;
        QStringList encoder;
        const char* format;
        const char* extension;
    } cases[] = {
        {"H.264 without B pictures, MPEG-TS", {"-c:v", "libx264", "-bf", "0"}, "mpegts", "ts"},
        {"H.264 with B pictures, Matroska", {"-c:v", "libx264", "-bf", "3", "-b_strategy", "0"}, "matroska", "mkv"},
        {"H.264 with B pictures, MPEG-TS", {"-c:v", "libx264", "-bf", "3", "-b_strategy", "0"}, "mpegts", "ts"},
        {"MPEG-2 with B pictures, MPEG-TS", {"-c:v", "mpeg2video", "-bf", "2"}, "mpegts", "ts"},
        {"MPEG-2 with B pictures, program stream", {"-c:v", "mpeg2video", "-bf", "2"}, "mpeg", "mpg"},
        {"MPEG-4 with B pictures, Matroska", {"-c:v", "mpeg4", "-bf", "2"}, "matroska", "mkv"},
    };
    const Script script = BothFields();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = Scratch("timing_base" + std::to_string(n) + ".mkv");
        const std::string clip = Scratch("timing" + std::to_string(n++) + "." + c.extension);
        ASSERT_TRUE(RunFfmpeg(QStringList{"-f", "lavfi", "-i", "testsrc=s=64x48:r=25:d=3"} + c.encoder +
                              QStringList{"-g", "75", QString::fromStdString(base)}));
        ASSERT_TRUE(WriteWithUserData(base, clip, c.format, Messages(script)));
        const std::vector<int64_t> times = PictureTimes(clip);
        ASSERT_GE(times.size(), 60u);
        const std::vector<Caption> expected = Expected(script, times);
        const std::vector<Caption> decoded = DecodedCaptions(clip);
        EXPECT_EQ(decoded, expected);
        EXPECT_NE(std::find_if(decoded.begin(), decoded.end(), [](const Caption& k) { return k.text == "PERIOD, FOLKS."; }),
                  decoded.end());
    }
}

namespace {

constexpr int kWidth = 320, kHeight = 240;
// The caption's end-of-caption pair rides on picture kShown, the erasure on
// picture kErased (25 pictures a second).
constexpr int kShown = 14, kErased = 40;

// Three seconds of black pictures with the picture clock at the top, whose
// user data puts "CAPTION" on screen and erases it again, each pair a
// message of its own beside one of field 2: with or without B pictures, or
// without them but presented two pictures after they are decoded. Empty
// when it cannot be made.
enum class Stamps { kNoBPictures, kBPictures, kNoBPicturesShownLater };

std::string ClockedCaptionClip(Stamps stamps)
{
    const bool bPictures = stamps == Stamps::kBPictures;
    const std::string tag = std::to_string(static_cast<int>(stamps));
    const std::string base = Scratch("clocked_" + tag + ".mkv"), clip = Scratch("clocked_cc_" + tag + ".mp4");
    QStringList encoder{"-c:v", "libx264", "-bf", bPictures ? "3" : "0", "-g", "75"};
    if (bPictures)
        encoder << "-b_strategy" << "0";
    if (!RunFfmpeg(QStringList{"-f", "lavfi", "-i", QString("color=black:s=%1x%2:r=25:d=3").arg(kWidth).arg(kHeight),
                               "-vf", pictureclock::Filter("16")} +
                   encoder + QStringList{QString::fromStdString(base)}))
        return {};
    Script s;
    Lay(s, 0, 10, Join({kLoad, Text("CAPTION"), kEnd}), 2);
    Lay(s, 0, kErased, kErase, 2);
    Lay(s, 1, 10, Pairs(2 * (kErased - 10 + 1), {0, 0}), 2);
    if (s.field[0][kShown].front() != kEnd.front() || s.field[0][kShown - 1].back() == kEnd.front())
        return {}; // the script no longer ends the caption where the tests look
    if (!WriteWithUserData(base, clip, "mp4", Messages(s), stamps == Stamps::kNoBPicturesShownLater ? 80000 : 0))
        return {};
    return clip;
}

// The picture's place in the source, from its clock.
int SourcePicture(int hundredths)
{
    return (hundredths + 2) / 4;
}

bool CaptionDue(int picture)
{
    return picture >= kShown && picture < kErased;
}

// Whether anything bright is drawn in the lower half of a luma or BGRA picture.
bool Lit(const uint8_t* pixels, int stride, int bytesPerPixel)
{
    int brightest = 0;
    for (int y = kHeight / 2; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            brightest = std::max<int>(brightest, pixels[size_t(y) * stride + size_t(x) * bytesPerPixel + (bytesPerPixel == 4 ? 1 : 0)]);
    return brightest > 150;
}

} // namespace

// The converter draws a caption from the picture whose time it has, and
// takes it away from the picture of its erasure, with B pictures or without.
TEST(CaptionTiming, ConverterDrawsACaptionFromItsOwnPicture)
{
    PinFonts();
    for (const Stamps stamps : {Stamps::kNoBPictures, Stamps::kBPictures, Stamps::kNoBPicturesShownLater}) {
        SCOPED_TRACE(static_cast<int>(stamps));
        const std::string in = ClockedCaptionClip(stamps), out = Scratch("clocked_out.mp4");
        ASSERT_FALSE(in.empty());
        void* converter = Converter_Create(0x3B);
        void* config = Config_Create();
        Config_EnableClosedCaption(config, 1);
        Config_SetSubtlTextFont(config, "DejaVuSans");
        ASSERT_EQ(Converter_Open(converter, in.c_str(), out.c_str(), "mp4", config), 1u);
        Config_Release(config);
        ASSERT_EQ(Converter_Start(converter), 1u);
        for (int i = 0; i < 6000 && Converter_IsCompleted(converter) != 1; ++i)
            CZMBase::Sleep(10000);
        EXPECT_EQ(Converter_Stop(converter), 1u);
        Converter_Release(converter);
        const std::string gray = Scratch("clocked_out.gray");
        ASSERT_TRUE(RunFfmpeg({"-i", QString::fromStdString(out), "-f", "rawvideo", "-pix_fmt", "gray",
                               QString::fromStdString(gray)}));
        const std::string px = ReadBytes(gray);
        const size_t frame = size_t(kWidth) * kHeight;
        ASSERT_GE(px.size(), frame * 70);
        int seen = 0;
        for (size_t f = 0; f + 1 <= px.size() / frame; ++f) {
            const auto* p = reinterpret_cast<const uint8_t*>(px.data()) + f * frame;
            const std::optional<int> clock = pictureclock::ReadLuma(p, kWidth, kHeight, kWidth);
            ASSERT_TRUE(clock) << "output picture " << f;
            const int source = SourcePicture(*clock);
            EXPECT_EQ(Lit(p, kWidth, 1), CaptionDue(source)) << "source picture " << source;
            seen += source == kShown || source == kShown - 1 || source == kErased || source == kErased - 1;
        }
        EXPECT_EQ(seen, 4) << "the pictures either side of each change were converted";
    }
}

namespace {

// The clock and the lower half of the last BGRA picture a player delivered.
struct ShownPicture {
    std::atomic<int> clock{-1};
    std::atomic<int> lit{-1};
    static uint32_t OnFrame(void* user, void* frame)
    {
        auto* self = static_cast<ShownPicture*>(user);
        auto* f = static_cast<IZMFrameConfig*>(frame);
        if (f->GetVideoFormat() != AV_PIX_FMT_BGRA || !f->GetVideoData0() || f->GetVideoWidth() != uint32_t(kWidth) ||
            f->GetVideoHeight() != uint32_t(kHeight))
            return 1;
        const std::optional<int> c = pictureclock::ReadBgra(f->GetVideoData0(), kWidth, kHeight,
                                                            static_cast<int>(f->GetVideoStride0()));
        self->lit = Lit(f->GetVideoData0(), static_cast<int>(f->GetVideoStride0()), 4) ? 1 : 0;
        self->clock = c ? *c : -2;
        return 1;
    }
};

} // namespace

// The player shows the caption on the picture whose time it has, and not
// on the one before; the same for the erasure.
TEST(CaptionTiming, PlayerDrawsACaptionFromItsOwnPicture)
{
    PinFonts();
    for (const Stamps stamps : {Stamps::kNoBPictures, Stamps::kBPictures, Stamps::kNoBPicturesShownLater}) {
        SCOPED_TRACE(static_cast<int>(stamps));
        const std::string clip = ClockedCaptionClip(stamps);
        ASSERT_FALSE(clip.empty());
        const std::vector<int64_t> times = PictureTimes(clip);
        ASSERT_GT(times.size(), size_t(kErased));
        CZMRef<IZMPlayer2> player(CZMBase::NewPlayer(0xFFFFFFFF));
        ASSERT_TRUE(player);
        CZMRef<IZMStream> file(CZMBase::NewFile(clip.c_str(), 0));
        ASSERT_EQ(player->Open(file.get()), 1u);
        ShownPicture shown;
        ASSERT_EQ(player->SetVideoFrameHandle(&ShownPicture::OnFrame, &shown), 1u);
        ASSERT_EQ(player->EnableClosedCaption(1), 1u);
        ASSERT_EQ(player->Pause(), 1u);
        for (const int picture : {kShown - 1, kShown, kErased - 1, kErased}) {
            SCOPED_TRACE(picture);
            shown.clock = -1;
            ASSERT_EQ(player->Seek(uint64_t(times[picture])), 1u);
            ASSERT_EQ(player->ShowVideoFrame(), 1u);
            ASSERT_GE(shown.clock.load(), 0) << "a picture with its clock is delivered";
            EXPECT_EQ(SourcePicture(shown.clock), picture);
            EXPECT_EQ(shown.lit == 1, CaptionDue(picture));
        }
        EXPECT_EQ(player->Close(), 1u);
    }
}
