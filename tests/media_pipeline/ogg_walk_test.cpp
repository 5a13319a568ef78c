// An Ogg's open walks every page and reads each page's granule of the
// pictures and the sound beside them as a time, by the rule of each codec
// libavformat's Ogg reader times (Theora, Vorbis, Opus, FLAC, VP8, Speex,
// OGM), skipping the pages whose checksum fails as that reader does: it
// finds every jump a reading through finds, and the length at open is the
// line's.
#include "base/izmstream.h"
#include "demux/izmdemuxer.h"
#include "demux/zmoggtimes.h"
#include "demux/zmpiecelist.h"
#include "demux/zmpiecescan.h"
#include "header_walk_check.h"
#include "joined_media.h"
#include "line_sources.h"
#include "picture_clock.h"
#include "pipeline_support.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/crc.h>
}

using namespace linesources;
using namespace walkcheck;

namespace {

const QStringList kTheora{"-c:v", "libtheora", "-q:v", "7", "-g", "25"};
const QStringList kVp8{"-c:v", "libvpx", "-crf", "10", "-b:v", "1M", "-g", "25"};

// A steady Ogg of `seconds` with the clock drawn in `video` pictures, its
// sound in `codec` (or, with `soundAlone`, that sound and no pictures);
// `extra` is added to the picture filter (or, sound alone, is its filter).
QString SteadyOgg(const QString& name, double seconds, bool sound, const QStringList& codec, bool soundAlone = false,
                  const QString& extra = {}, const QStringList& video = kTheora, int rate = 48000)
{
    QStringList args;
    if (!soundAlone)
        args << "-f" << "lavfi" << "-i" << QString("color=black:size=64x48:rate=25:duration=%1").arg(seconds);
    if (sound || soundAlone)
        args << "-f" << "lavfi" << "-i"
             << QString("sine=frequency=1000:sample_rate=%1:duration=%2").arg(rate).arg(seconds);
    if (!soundAlone) {
        args << "-vf" << pictureclock::Filter() + extra << video;
        if (!extra.isEmpty())
            args << "-fps_mode" << "passthrough";
    } else if (!extra.isEmpty()) {
        args << "-af" << extra;
    }
    args << (sound || soundAlone ? codec : QStringList{"-an"});
    return pipetest::MakeMedia(name, args + QStringList{"-f", "ogg"});
}

QString SteadyTheoraVorbis(bool sound)
{
    return SteadyOgg(QString("scout_steady%1.ogg").arg(sound ? "_vorbis" : ""), 6, sound, {"-c:a", "libvorbis"});
}

QString SteadyTheoraOpus(bool)
{
    return SteadyOgg("scout_steady_opus.ogg", 6, true, {"-c:a", "libopus"});
}

QString SteadyFlacAlone(bool)
{
    return SteadyOgg("scout_steady_flac.oga", 6, false, {"-c:a", "flac"}, true);
}

// From the 50th picture on, 11 s late.
QString PausedOgg(bool)
{
    return SteadyOgg("scout_paused.ogg", 4, false, {}, false, ",setpts='PTS+if(gte(N,50),11/TB,0)'");
}

QString ShortBurstOgg(bool)
{
    return PauseInShortBurst("ogg");
}

QString SteadyVp8(bool sound)
{
    return SteadyOgg(QString("ogg_walk_vp8%1.ogg").arg(sound ? "_vorbis" : ""), 6, sound, {"-c:a", "libvorbis"},
                     false, {}, kVp8);
}

// From the 50th picture on, 11 s late.
QString PausedVp8(bool sound)
{
    return SteadyOgg(QString("ogg_walk_vp8_paused%1.ogg").arg(sound ? "_vorbis" : ""), 4, sound,
                     {"-c:a", "libvorbis"}, false, ",setpts='PTS+if(gte(N,50),11/TB,0)'", kVp8);
}

QString ShortBurstVp8(bool)
{
    return PauseInShortBurst("ogg-vp8");
}

const QStringList kSpeex{"-c:a", "libspeex"};

QString SteadySpeex(bool)
{
    return SteadyOgg("ogg_walk_speex.spx", 6, false, kSpeex, true, {}, {}, 16000);
}

// From 2 s on, 11 s late.
QString PausedSpeex(bool)
{
    return SteadyOgg("ogg_walk_speex_paused.spx", 4, false, kSpeex, true, "asetpts='PTS+if(gte(T,2),11/TB,0)'", {},
                     16000);
}

// Speex beside VP8 pictures.
QString Vp8AndSpeex(bool)
{
    return SteadyOgg("ogg_walk_vp8_speex.ogg", 6, true, kSpeex, false, {}, kVp8, 16000);
}

// Two Ogg files of one stream each joined byte after byte: a chain whose
// second link libavformat reads in the first's place, its times starting
// again.
QString ChainedVorbis(bool)
{
    const QString first = SteadyOgg("scout_vorbis_a.oga", 2, false, {"-c:a", "libvorbis"}, true);
    const QString second = SteadyOgg("scout_vorbis_b.oga", 3, false, {"-c:a", "libvorbis"}, true);
    if (first.isEmpty() || second.isEmpty())
        return {};
    return joinedtest::Joined("scout_vorbis_chained.oga", {first, second});
}

QString ChainedSpeex(bool)
{
    const QString first = SteadyOgg("ogg_walk_speex_a.spx", 2, false, kSpeex, true, {}, {}, 16000);
    const QString second = SteadyOgg("ogg_walk_speex_b.spx", 3, false, kSpeex, true, {}, {}, 16000);
    if (first.isEmpty() || second.isEmpty())
        return {};
    return joinedtest::Joined("ogg_walk_speex_chained.spx", {first, second});
}

// The same of two files with pictures and sound: libavformat reads no
// further than the first link.
QString ChainedTheoraVorbis(bool)
{
    const QString first = SteadyOgg("scout_ogg_a.ogg", 2, true, {"-c:a", "libvorbis"});
    const QString second = SteadyOgg("scout_ogg_b.ogg", 3, true, {"-c:a", "libvorbis"});
    if (first.isEmpty() || second.isEmpty())
        return {};
    return joinedtest::Joined("scout_ogg_chained.ogg", {first, second});
}

// One Ogg page holding one whole packet (of under 64 KiB), its checksum
// filled in unless `badChecksum`.
std::string OggPage(uint8_t flags, uint64_t granule, uint32_t serial, uint32_t sequence, const std::string& packet,
                    bool badChecksum = false)
{
    std::string page("OggS", 4);
    page += char(0);
    page += char(flags);
    for (int i = 0; i < 8; ++i)
        page += char(granule >> (8 * i));
    for (const uint32_t v : {serial, sequence, 0u})
        for (int i = 0; i < 4; ++i)
            page += char(v >> (8 * i));
    const size_t full = packet.size() / 255;
    page += char(full + 1);
    page += std::string(full, char(255));
    page += char(packet.size() % 255);
    page += packet;
    uint32_t crc = av_crc(av_crc_get_table(AV_CRC_32_IEEE), 0, reinterpret_cast<const uint8_t*>(page.data()),
                          page.size());
    if (badChecksum)
        crc ^= 1;
    for (int i = 0; i < 4; ++i)
        page[22 + i] = char(crc >> (8 * (3 - i)));
    return page;
}

bool WriteFile(const QString& path, const std::string& bytes)
{
    QFile out(path);
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           out.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
}

std::string Le(uint64_t v, int bytes)
{
    std::string s;
    for (int i = 0; i < bytes; ++i)
        s += char(v >> (8 * i));
    return s;
}

// An OGM file of 16-bit sound at 8 kHz (the ffmpeg program writes no OGM),
// 4 s in pages of 25 ms; from `at` s on, its granules move by `shift` s.
// The page `odd` (of 160) alone says a time 11 s on, its checksum failing
// where `oddFails`.
QString Ogm(const QString& name, double at, double shift, int odd = -1, bool oddFails = false)
{
    constexpr int kRate = 8000;
    constexpr int kPerPage = kRate / 40;
    // Stream type, sub-type (PCM), header size, time unit (100 ns ticks:
    // one second) and samples a unit, default length, buffer size, bits a
    // sample and padding, then channels, block align and bytes a second.
    const std::string header = std::string("\x01" "audio\0\0\0", 9) + "0001" + Le(52, 4) + Le(10000000, 8) +
                               Le(kRate, 8) + Le(0, 4) + Le(0, 4) + Le(16, 2) + Le(0, 2) + Le(1, 2) + Le(2, 2) +
                               Le(2 * kRate, 4);
    const std::string comment = std::string("\x03" "vorbis", 7) + Le(0, 4) + Le(0, 4) + char(1);
    std::string bytes = OggPage(0x02, 0, 9, 0, header) + OggPage(0x00, 0, 9, 1, comment);
    uint32_t sequence = 2;
    for (int k = 0; k < 160; ++k) {
        int64_t granule = int64_t(k) * kPerPage;
        if (k * kPerPage >= at * kRate)
            granule += int64_t(shift * kRate);
        if (k == odd)
            granule += 11 * kRate;
        bytes += OggPage(k == 159 ? 0x04 : 0x00, uint64_t(granule), 9, sequence++,
                         std::string(1, '\0') + std::string(2 * kPerPage, '\0'), k == odd && oddFails);
    }
    const QString path = pipetest::ScratchPath(name);
    return WriteFile(path, bytes) ? path : QString();
}

QString SteadyOgm(bool)
{
    return Ogm("ogg_walk_steady.ogm", 10, 0);
}

QString LeapingOgm(bool)
{
    return Ogm("ogg_walk_leap.ogm", 2, 11);
}

QString RestartingOgm(bool)
{
    return Ogm("ogg_walk_restart.ogm", 2, -2);
}

} // namespace

// An Ogg's open walks every page and reads each page's granule of the
// pictures and the sound beside them as a time: where a reading through
// finds a jump (a pause, a new link of the chain whose times start again)
// the open has mapped the pieces, whatever the bit rate around it; where it
// finds none the open maps nothing. A chain of several streams ends the
// reading at its second link, and the walk with it. Split in stretches
// anywhere, on the jump's page too, the walk tells the same.
TEST(LineOpenWalk, AnOggOpenFindsEveryJumpTheFullReadingFinds)
{
    const struct : WalkCase {
        bool jumps; // what a reading through finds
    } cases[] = {
        {{"steady Theora, Vorbis beside", &SteadyTheoraVorbis}, false},
        {{"steady Theora and Opus", &SteadyTheoraOpus, false}, false},
        {{"steady FLAC alone", &SteadyFlacAlone, false}, false},
        {{"Theora with a pause of 11 s", &PausedOgg, false}, true},
        {{"Theora with a pause of 11 s in a short burst of noise", &ShortBurstOgg, false}, true},
        {{"two Vorbis files chained, the second's times starting again", &ChainedVorbis, false}, true},
        {{"two Theora and Vorbis files chained", &ChainedTheoraVorbis, false}, false},
        {{"steady VP8, Vorbis beside", &SteadyVp8}, false},
        {{"VP8 with a pause of 11 s", &PausedVp8}, true},
        {{"VP8 with a pause of 11 s in a short burst of noise", &ShortBurstVp8, false}, true},
        {{"steady VP8 and Speex", &Vp8AndSpeex, false}, false},
        {{"steady Speex alone", &SteadySpeex, false}, false},
        {{"Speex with a pause of 11 s", &PausedSpeex, false}, true},
        {{"two Speex files chained, the second's times starting again", &ChainedSpeex, false}, true},
        {{"steady OGM sound", &SteadyOgm, false}, false},
        {{"OGM sound with a leap of 11 s", &LeapingOgm, false}, true},
        {{"OGM sound whose times start again", &RestartingOgm, false}, true},
    };
    WalkTellsWhatReadingFinds(cases, {"ogg", &ZMWalkOggTimes, &ZMWalkOggTimesSplit, 27, {1, 60, 200}, false});
}

// A page whose checksum fails is skipped by libavformat's reader, which
// searches on for the next page: its granule tells the walk no time either,
// while the same page with its checksum right is read as any other.
TEST(LineOpenWalk, AnOggPageWhoseChecksumFailsTellsNoTime)
{
    const struct {
        const char* name;
        bool fails;
        ZMTimesWalk expected;
    } cases[] = {
        {"a page 11 s on, its checksum failing", true, ZMTimesWalk::kSteady},
        {"a page 11 s on, its checksum right", false, ZMTimesWalk::kJumps},
    };
    const AVInputFormat* ogg = av_find_input_format("ogg");
    ASSERT_TRUE(ogg);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = Ogm(QString("ogg_walk_odd_page_%1.ogm").arg(c.fails ? "failing" : "right"), 10, 0, 80,
                                 c.fails);
        ASSERT_FALSE(file.isEmpty());
        Mapped mapped;
        ASSERT_TRUE(MappedIn(file, &mapped));
        CZMRef<IZMStream> stream(CZMBase::NewFile(file.toUtf8().constData(), 0));
        ASSERT_TRUE(stream);
        CZMPieceList whole;
        const bool jumps = ZMReadPieces(stream.get(), ogg, mapped.stream, mapped.origin, &whole);
        ASSERT_EQ(jumps, c.expected == ZMTimesWalk::kJumps) << "libavformat's reader is not as meant";
        EXPECT_EQ(ZMWalkOggTimes(stream.get(), mapped.stream), c.expected);
        const int64_t length = int64_t(stream->GetLength());
        for (const int64_t edge : {length / 4, length / 2, length * 3 / 4})
            EXPECT_EQ(ZMWalkOggTimesSplit(stream.get(), mapped.stream, {edge}), c.expected) << "edge at " << edge;
    }
}

// A granule position read as a time from a file's own bytes: one that no
// stream can hold (negative, past any clock) tells no time, and turning
// it into one never overflows, whatever the codec's offset.
TEST(LineOpenWalk, AnOggGranuleNoTimeCanHoldTellsNone)
{
    // An Opus head: version 1, one channel, a pre-skip of 312, 48 kHz.
    const std::string head = std::string("OpusHead", 8) + std::string("\x01\x01\x38\x01\x80\xbb\x00\x00\x00\x00\x00", 11);
    const struct {
        const char* name;
        uint64_t granule;
    } cases[] = {
        {"the lowest negative", uint64_t(1) << 63},
        {"a negative near -1", uint64_t(-2)},
        {"the highest", uint64_t(std::numeric_limits<int64_t>::max())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = OggPage(0x02, 0, 7, 0, head) + OggPage(0x00, 0, 7, 1, std::string("OpusTags\0\0\0\0\0\0\0\0", 16));
        uint32_t sequence = 2;
        for (const uint64_t granule : {uint64_t(48000), uint64_t(96000), c.granule, uint64_t(144000), uint64_t(192000)})
            bytes += OggPage(0x00, granule, 7, sequence++, std::string(40, '\x08'));
        const QString file = pipetest::ScratchPath("ogg_granule_no_time.ogg");
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(out.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
        out.close();
        CZMRef<IZMStream> stream(CZMBase::NewFile(file.toUtf8().constData(), 0));
        ASSERT_TRUE(stream);
        ZMMappedStream opus;
        opus.type = AVMEDIA_TYPE_AUDIO;
        opus.id = 0;
        const ZMTimesWalk walked = ZMWalkOggTimes(stream.get(), opus);
        // The highest granule is a time, far on: a leap. The others are none.
        EXPECT_EQ(walked, c.granule == uint64_t(std::numeric_limits<int64_t>::max()) ? ZMTimesWalk::kJumps
                                                                                      : ZMTimesWalk::kSteady);
    }
}
