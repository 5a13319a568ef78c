// The open of a TS walks every packet header, that of an FLV (live_flv
// too) every tag header, that of an MPEG program stream every PES header
// and that of an Ogg every page header (ogg_walk_test.cpp), and finds every
// jump a reading through finds.
#include "api/vantrel.h"
#include "base/izmstream.h"
#include "demux/zmflvtimes.h"
#include "demux/zmoggtimes.h"
#include "demux/zmpiecescan.h"
#include "demux/zmpstimes.h"
#include "demux/zmtspmt.h"
#include "demux/zmtstimes.h"
#include "demux/izmdemuxer.h"
#include "forwarding_file.h"
#include "header_walk_check.h"
#include "joined_media.h"
#include "line_sources.h"
#include "picture_clock.h"
#include "pipeline_support.h"
#include "player_support.h"
#include "demux/zmpiecelist.h"
#include "ffprobe_json.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

using namespace linesources;
using namespace walkcheck;
using pipetest::InfoLength;
using pipetest::PlayerLength;

namespace {

// A steady TS of `seconds` with the clock drawn, made with `extra` muxer
// options; its times start at ffmpeg's 1.4 s unless `from` moves them.
QString SteadyTs(const QString& name, double seconds, bool sound, const QStringList& extra = {}, double from = 0,
                 const QString& pictures = {})
{
    QStringList args{"-f", "lavfi", "-i", QString("color=black:size=64x48:rate=25:duration=%1").arg(seconds)};
    if (sound)
        args << "-f" << "lavfi" << "-i" << QString("sine=frequency=1000:sample_rate=48000:duration=%1").arg(seconds);
    args << "-vf" << pictureclock::Filter() + pictures << "-c:v" << "libx264" << "-qp" << "10" << "-g" << "10" << "-pix_fmt"
         << "yuv420p";
    args << (sound ? QStringList{"-c:a", "aac"} : QStringList{"-an"});
    if (from > 0)
        args << "-output_ts_offset" << QString::number(from);
    return pipetest::MakeMedia(name, args + extra + QStringList{"-f", "mpegts"});
}

QString Steady(bool sound)
{
    return SteadyTs(QString("scout_steady%1.ts").arg(sound ? "_sound" : ""), 6, sound);
}

// 192-byte packets, a time code before each (as in M2TS).
QString SteadyM2ts(bool sound)
{
    return SteadyTs(QString("scout_steady%1.m2ts").arg(sound ? "_sound" : ""), 6, sound,
                    {"-mpegts_m2ts_mode", "1"});
}

// The same with a pause of 11 s from the 50th picture on.
QString PausedM2ts(bool sound)
{
    return SteadyTs(QString("walk_paused%1.m2ts").arg(sound ? "_sound" : ""), 4, sound,
                    {"-mpegts_m2ts_mode", "1", "-fps_mode", "passthrough"}, 0,
                    ",setpts='PTS+if(gte(N,50),11/TB,0)'");
}


QString SteadyFlv(bool sound)
{
    QStringList args{"-f", "lavfi", "-i", "color=black:size=64x48:rate=25:duration=6"};
    if (sound)
        args << "-f" << "lavfi" << "-i" << "sine=frequency=1000:sample_rate=44100:duration=6";
    args << "-vf" << pictureclock::Filter() << "-c:v" << "libx264" << "-qp" << "10" << "-g" << "10" << "-pix_fmt"
         << "yuv420p";
    args << (sound ? QStringList{"-c:a", "aac"} : QStringList{"-an"});
    return pipetest::MakeMedia(QString("scout_steady%1.flv").arg(sound ? "_sound" : ""),
                               args + QStringList{"-f", "flv"});
}

QString PausedFlv(bool)
{
    return joinedtest::Paused("scout_paused.flv", 100, 50, 11000000, "flv");
}

} // namespace

namespace {

QString ShortBurst(bool)
{
    return PauseInShortBurst();
}

QString ShortBurstFlv(bool)
{
    return PauseInShortBurst("flv");
}

} // namespace

// A TS's open walks every packet's header and reads each PES time of the
// pictures and the sound beside them: where a reading through finds a jump
// the open has mapped the pieces, whatever the bit rate around it; where it
// finds none the open maps nothing. The walk split in stretches reads each
// stretch's times and joins them at the edges: an edge anywhere, on the
// jump's packet too, tells the same.
TEST(LineOpenWalk, FindsEveryJumpTheFullReadingFinds)
{
    const WalkCase cases[] = {
        {"steady TS", &Steady},
        {"steady TS of 192-byte packets", &SteadyM2ts},
        {"TS of 192-byte packets with a pause of 11 s", &PausedM2ts},
        {"joined TS, the second piece starting before the first", &JoinedDifferentStarts},
        {"joined TS, the middle piece in MPEG-2", &CodecChange},
        {"TS with a pause of 10.4 s", &MissedPause},
        {"TS with a pause of 10.2 s among pictures of many bytes", &HiddenPause},
        {"TS with a pause of 11 s in a stretch of many bytes", &PauseInDenseStretch},
        {"TS with a pause of 11 s in a short burst of noise", &ShortBurst, false},
        {"joined TS, the middle piece without sound", &SoundDropsOut},
        {"HLS-like segments joined", &HlsSegments},
    };
    const AVInputFormat* ts = av_find_input_format("mpegts");
    ASSERT_TRUE(ts);
    for (const WalkCase& c : cases) {
        for (const bool sound : {false, true}) {
            if (sound && !c.withSound)
                continue;
            SCOPED_TRACE(std::string(c.name) + (sound ? ", with sound" : ""));
            const QString file = c.make(sound);
            ASSERT_FALSE(file.isEmpty());
            Mapped mapped;
            ASSERT_TRUE(MappedIn(file, &mapped));
            CZMRef<IZMStream> stream(CZMBase::NewFile(file.toUtf8().constData(), 0));
            ASSERT_TRUE(stream);
            CZMPieceList whole;
            const bool jumps = ZMReadPieces(stream.get(), ts, mapped.stream, mapped.origin, &whole);
            {
                CZMRef<IZMDemuxer> demuxer(CZMBase::NewDemuxer(stream.get()));
                ASSERT_TRUE(demuxer);
                EXPECT_EQ(demuxer->HasPieces(), jumps ? 1u : 0u) << "the open and a reading through disagree";
            }

            const int64_t length = int64_t(stream->GetLength());
            std::vector<std::vector<int64_t>> edgeSets{{}};
            for (int k = 1; k < 8; ++k)
                edgeSets.push_back({length * k / 8});
            if (jumps) {
                const int64_t at = whole.Pieces()[1].place.pos;
                for (const int64_t off : {-188, -1, 0, 1, 188})
                    edgeSets.push_back({at + off});
                edgeSets.push_back({at - 188, at, at + 188});
            }
            const int soundPid = mapped.stream.withSound ? mapped.stream.soundId : -1;
            for (const std::vector<int64_t>& edges : edgeSets) {
                CZMTsTimes times(mapped.stream.id, soundPid);
                ZMTsLayoutChangesSplit(stream.get(), length, edges, &times);
                EXPECT_TRUE(times.AnyTime());
                EXPECT_EQ(times.Jumped(), jumps) << "edge at " << (edges.empty() ? -1 : edges.front());
            }
        }
    }
}

// An FLV's open walks every tag header and reads each tag time of the
// pictures and the sound beside them: where a reading through finds a jump
// (a pause, times that restart, a joined file's header) the open has mapped
// the pieces, whatever the bit rate around it; where it finds none the open
// maps nothing. Split in stretches anywhere, the walk tells the same.
TEST(LineOpenWalk, AnFlvOpenFindsEveryJumpTheFullReadingFinds)
{
    const WalkCase cases[] = {
        {"steady FLV", &SteadyFlv},
        {"FLV with a pause of 11 s", &PausedFlv, false},
        {"FLV with a pause of 11 s in a short burst of noise", &ShortBurstFlv, false},
        {"two FLV files joined with their second header", &JoinedFlvWithHeader},
        {"two FLV files joined without their second header", &JoinedFlvWithoutHeader},
    };
    const AVInputFormat* flv = av_find_input_format("flv");
    ASSERT_TRUE(flv);
    for (const WalkCase& c : cases) {
        for (const bool sound : {false, true}) {
            if (sound && !c.withSound)
                continue;
            SCOPED_TRACE(std::string(c.name) + (sound ? ", with sound" : ""));
            const QString file = c.make(sound);
            ASSERT_FALSE(file.isEmpty());
            Mapped mapped;
            ASSERT_TRUE(MappedIn(file, &mapped));
            CZMRef<IZMStream> stream(CZMBase::NewFile(file.toUtf8().constData(), 0));
            ASSERT_TRUE(stream);
            CZMPieceList whole;
            const bool jumps = ZMReadPieces(stream.get(), flv, mapped.stream, mapped.origin, &whole);
            const ZMTimesWalk expected = jumps ? ZMTimesWalk::kJumps : ZMTimesWalk::kSteady;
            EXPECT_EQ(ZMWalkFlvTimes(stream.get(), mapped.stream), expected);
            // Split in stretches anywhere, at the jump's tag too, the walk
            // tells the same.
            const int64_t length = int64_t(stream->GetLength());
            std::vector<std::vector<int64_t>> edgeSets;
            for (int k = 1; k < 8; ++k)
                edgeSets.push_back({length * k / 8});
            edgeSets.push_back({length / 8, length / 4, length / 2, length * 3 / 4});
            if (jumps) {
                const int64_t at = whole.Pieces()[1].place.pos;
                for (const int64_t off : {-15, -11, -1, 0, 1, 11, 15})
                    edgeSets.push_back({at + off});
                edgeSets.push_back({at - 15, at, at + 15});
            }
            for (const std::vector<int64_t>& edges : edgeSets)
                EXPECT_EQ(ZMWalkFlvTimesSplit(stream.get(), mapped.stream, edges), expected)
                    << "edge at " << edges.front();
            CZMRef<IZMDemuxer> demuxer(CZMBase::NewDemuxer(stream.get()));
            ASSERT_TRUE(demuxer);
            EXPECT_EQ(demuxer->HasPieces(), jumps ? 1u : 0u) << "the open and a reading through disagree";
        }
    }
}

namespace {

// The FLV `flv` as an nginx RTMP recorder writes it: its metadata names the
// recorder where libavformat looks for it (40 bytes into the first tag),
// so libavformat reads it as live_flv; empty where it does not.
QString AsLive(const QString& flv, const QString& name)
{
    if (flv.isEmpty())
        return {};
    QFile in(flv);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = in.readAll();
    constexpr int kAt = 9 + 40;
    if (bytes.size() < kAt + 100)
        return {};
    bytes.replace(kAt, 10, "NGINX RTMP");
    const QString path = pipetest::ScratchPath(name);
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size())
        return {};
    out.close();
    AVFormatContext* probe = nullptr;
    if (avformat_open_input(&probe, path.toUtf8().constData(), nullptr, nullptr) != 0)
        return {};
    const bool live = std::strcmp(probe->iformat->name, "live_flv") == 0;
    avformat_close_input(&probe);
    return live ? path : QString();
}

QString LiveSteady(bool sound)
{
    return AsLive(SteadyFlv(sound), QString("live_steady%1.flv").arg(sound ? "_sound" : ""));
}

QString LivePaused(bool)
{
    return AsLive(PausedFlv(false), "live_paused.flv");
}

QString LiveShortBurst(bool)
{
    return AsLive(PauseInShortBurst("flv"), "live_burst_pause.flv");
}

} // namespace

// An FLV written by an RTMP recorder, which libavformat reads by its
// live_flv reader, is walked over every tag header at open as any FLV:
// where a reading through finds a jump the open has mapped the pieces,
// whatever the bit rate around it, and its length is the line's.
TEST(LineOpenWalk, ALiveFlvOpenFindsEveryJumpTheFullReadingFinds)
{
    const struct : WalkCase {
        bool jumps; // what a reading through finds
    } cases[] = {
        {{"steady live FLV", &LiveSteady}, false},
        {{"live FLV with a pause of 11 s", &LivePaused, false}, true},
        {{"live FLV with a pause of 11 s in a short burst of noise", &LiveShortBurst, false}, true},
    };
    WalkTellsWhatReadingFinds(cases, {"live_flv", &ZMWalkFlvTimes, &ZMWalkFlvTimesSplit, 11});
}

namespace {

// A steady MPEG program stream of `seconds` with the clock drawn in MPEG-2
// pictures (libavformat times each, where it times H.264 pictures packed
// several to a PES only now and then), in `format` ("mpeg": MPEG-1 packs
// and PES headers, "vob": MPEG-2 ones), its sound in `codec`; `from` moves
// its times, `extra` is added to the picture filter.
QString SteadyPs(const QString& name, double seconds, bool sound, const char* format, const QStringList& codec,
                 double from = 0, const QString& extra = {}, const QString& soundExtra = {},
                 const QStringList& pictureOptions = {})
{
    QStringList args{"-f", "lavfi", "-i", QString("color=black:size=64x48:rate=25:duration=%1").arg(seconds)};
    if (sound)
        args << "-f" << "lavfi" << "-i" << QString("sine=frequency=1000:sample_rate=48000:duration=%1").arg(seconds);
    args << "-vf" << pictureclock::Filter() + extra << "-c:v" << "mpeg2video" << "-q:v" << "2" << pictureOptions;
    if (!extra.isEmpty())
        args << "-fps_mode" << "passthrough";
    if (sound && !soundExtra.isEmpty())
        args << "-af" << soundExtra;
    args << (sound ? codec : QStringList{"-an"});
    if (from > 0)
        args << "-output_ts_offset" << QString::number(from);
    return pipetest::MakeMedia(name, args + QStringList{"-f", format});
}

QString SteadyMpeg1Ps(bool sound)
{
    return SteadyPs(QString("scout_steady%1.mpg").arg(sound ? "_sound" : ""), 6, sound, "mpeg", {"-c:a", "mp2"});
}

// MPEG-2 packs; AC-3 sound in the private stream, named by its sub-stream.
QString SteadyVob(bool sound)
{
    return SteadyPs(QString("scout_steady%1.vob").arg(sound ? "_sound" : ""), 6, sound, "vob", {"-c:a", "ac3"});
}

// Two B pictures between the others, shown before the one decoded ahead of
// them; MP2 sound.
QString SteadyVobB(bool sound)
{
    return SteadyPs(QString("scout_steady_b%1.vob").arg(sound ? "_sound" : ""), 6, sound, "vob", {"-c:a", "mp2"}, 0,
                    {}, {}, {"-bf", "2"});
}

// From the 50th picture on, 11 s late.
QString PausedPs(bool)
{
    return SteadyPs("scout_paused.mpg", 4, false, "mpeg", {}, 0, ",setpts='PTS+if(gte(N,50),11/TB,0)'");
}

// The same pause in MPEG-2 packs (a DVD's).
QString PausedVob(bool)
{
    return SteadyPs("scout_paused.vob", 4, false, "vob", {}, 0, ",setpts='PTS+if(gte(N,50),11/TB,0)'");
}

// The same pause with MP2 sound, which pauses from 2 s on too.
QString PausedPsSound(bool)
{
    return SteadyPs("scout_paused_sound.mpg", 4, true, "mpeg", {"-c:a", "mp2"}, 0,
                    ",setpts='PTS+if(gte(N,50),11/TB,0)'", "asetpts='PTS+if(gte(T,2),11/TB,0)'");
}

QString ShortBurstPs(bool)
{
    return PauseInShortBurst("mpeg");
}

// Two program streams joined byte after byte, each with its times from
// ffmpeg's own start: the second's go back.
QString JoinedPs(bool sound)
{
    const QString suffix = sound ? "_sound" : "";
    const QString first = SteadyPs("scout_ps_a" + suffix + ".vob", 2, sound, "vob", {"-c:a", "mp2"});
    const QString second = SteadyPs("scout_ps_b" + suffix + ".vob", 3, sound, "vob", {"-c:a", "mp2"});
    if (first.isEmpty() || second.isEmpty())
        return {};
    return joinedtest::Joined("scout_ps_joined" + suffix + ".vob", {first, second});
}

// The same, the second's times leaping 30 s past the first's end.
QString LeapingPs(bool sound)
{
    const QString suffix = sound ? "_sound" : "";
    const QString first = SteadyPs("scout_ps_a" + suffix + ".vob", 2, sound, "vob", {"-c:a", "mp2"});
    const QString second = SteadyPs("scout_ps_late" + suffix + ".vob", 3, sound, "vob", {"-c:a", "mp2"}, 32);
    if (first.isEmpty() || second.isEmpty())
        return {};
    return joinedtest::Joined("scout_ps_leap" + suffix + ".vob", {first, second});
}

// Two pieces of AC-3 sound alone in a DVD's private stream, joined: the
// second's times start again. The sound is the mapped stream, named by its
// sub-stream.
QString JoinedAc3Ps(bool)
{
    const auto piece = [](const char* name, double seconds) {
        return pipetest::MakeMedia(
            name, {"-f", "lavfi", "-i", QString("sine=frequency=1000:sample_rate=48000:duration=%1").arg(seconds),
                   "-c:a", "ac3", "-f", "vob"});
    };
    const QString first = piece("scout_ac3_a.vob", 2);
    const QString second = piece("scout_ac3_b.vob", 3);
    if (first.isEmpty() || second.isEmpty())
        return {};
    return joinedtest::Joined("scout_ac3_joined.vob", {first, second});
}

} // namespace

// An MPEG program stream's open walks every pack and PES header and reads
// each PES time of the pictures and the sound beside them: where a reading
// through finds a jump (a pause, times that restart or leap) the open has
// mapped the pieces, whatever the bit rate around it; where it finds none
// the open maps nothing. Split in stretches anywhere, on the jump's pack
// too, the walk tells the same.
TEST(LineOpenWalk, AProgramStreamOpenFindsEveryJumpTheFullReadingFinds)
{
    const struct : WalkCase {
        bool jumps; // what a reading through finds
    } cases[] = {
        {{"steady MPEG-1 PS", &SteadyMpeg1Ps}, false},
        {{"steady MPEG-2 PS, AC-3 in the private stream", &SteadyVob}, false},
        {{"PS with a pause of 11 s", &PausedPs, false}, true},
        {{"PS with a pause of 11 s in a short burst of noise", &ShortBurstPs, false}, true},
        {{"two PS joined, the second's times starting again", &JoinedPs}, true},
        {{"two PS joined, the second's times 30 s on", &LeapingPs}, true},
        {{"two PS of AC-3 sound alone joined, the second's times starting again", &JoinedAc3Ps, false}, true},
    };
    WalkTellsWhatReadingFinds(cases, {"mpeg", &ZMWalkPsTimes, &ZMWalkPsTimesSplit, 14});
}

namespace {

// Seconds from the first decoded picture's or sound frame's start to the
// last one's end, as ffprobe decodes a steady file of 25 pictures a second:
// the pictures counted on from the first (the decoder leaves the last
// untimed), the sound (48 kHz) by its samples.
double DecodedSpan(const QString& path)
{
    QByteArray out;
    testsupport::runProgram("ffprobe", {"-v", "error", "-show_entries",
                                        "frame=media_type,best_effort_timestamp_time,nb_samples", "-of", "csv=p=0",
                                        path},
                            &out);
    double start[2] = {-1, -1};
    double length[2] = {0, 0};
    for (const QByteArray& line : out.split('\n')) {
        const QList<QByteArray> f = line.trimmed().split(',');
        if (f.size() < 2 || (f[0] != "video" && f[0] != "audio"))
            continue;
        const int k = f[0] == "video" ? 0 : 1;
        bool ok = false;
        const double t = f[1].toDouble(&ok);
        if (ok && start[k] < 0)
            start[k] = t;
        length[k] += k == 0 ? 0.04 : (f.size() >= 3 ? f[2].toDouble() / 48000 : 0);
    }
    double first = 1e18, end = -1e18;
    for (int k = 0; k < 2; ++k) {
        if (start[k] < 0)
            continue;
        first = std::min(first, start[k]);
        end = std::max(end, start[k] + length[k]);
    }
    return end > first ? end - first : 0;
}

struct PsLengthCase {
    const char* name;
    QString (*make)(bool sound);
    bool sound;
    // The seconds playing through shows (a pause closed up, a join carried
    // on); 0: what ffprobe decodes, the file's times running on.
    double seconds;
    int pictures; // 0: not converted here
};

} // namespace

// A program stream lasts, for the media information and the player alike,
// from its first picture's (or sound's) start to its last one's end,
// whether its times run on, restart at a join or pause for 11 s; a pause
// inside a PES (a tiny file, one time for many pictures) is closed up after
// the pictures decoded before it, so a conversion keeps every picture, in
// order, and ends whole.
TEST(LineOpenWalk, AProgramStreamLastsWhatItsPicturesAndSoundSpan)
{
    const PsLengthCase cases[] = {
        {"steady MPEG-1 PS", &SteadyMpeg1Ps, false, 0, 0},
        {"steady MPEG-1 PS, MP2 sound", &SteadyMpeg1Ps, true, 0, 0},
        {"steady MPEG-2 PS", &SteadyVob, false, 0, 0},
        {"steady MPEG-2 PS, AC-3 sound", &SteadyVob, true, 0, 0},
        {"steady MPEG-2 PS, B pictures", &SteadyVobB, false, 0, 0},
        {"steady MPEG-2 PS, B pictures, MP2 sound", &SteadyVobB, true, 0, 0},
        {"two MPEG-2 PS joined, times starting again", &JoinedPs, false, 5.0, 0},
        {"two MPEG-2 PS joined, times starting again, MP2 sound", &JoinedPs, true, 5.0, 0},
        {"MPEG-1 PS with a pause of 11 s", &PausedPs, false, 4.0, 100},
        {"MPEG-2 PS with a pause of 11 s", &PausedVob, false, 4.0, 100},
        {"MPEG-1 PS with a pause of 11 s, MP2 sound", &PausedPsSound, true, 4.0, 100},
    };
    for (const PsLengthCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = c.make(c.sound);
        ASSERT_FALSE(file.isEmpty());
        const double expected = c.seconds > 0 ? c.seconds : DecodedSpan(file);
        ASSERT_GT(expected, 1.0);
        EXPECT_NEAR(InfoLength(file) / 1e6, expected, 0.03) << "media information";
        EXPECT_NEAR(PlayerLength(file) / 1e6, expected, 0.03) << "player";
        if (c.pictures == 0)
            continue;
        pipetest::Conversion whole;
        whole.container = "matroska";
        const QString out = pipetest::ScratchPath(QFileInfo(file).completeBaseName() + "_whole.mkv");
        const pipetest::ConversionResult r = pipetest::Convert(file, out, whole);
        ASSERT_EQ(r.opened, 1u);
        EXPECT_NEAR(r.duration / 1e6, expected, 0.03) << "converter";
        EXPECT_EQ(r.completed, 1u);
        EXPECT_EQ(r.stopped, 1u);
        EXPECT_EQ(r.lostPictures, 0u);
        std::vector<int> clocks;
        for (int k = 0; k < c.pictures; ++k)
            clocks.push_back(ClockOf(int64_t(k) * 40000));
        EXPECT_EQ(pictureclock::ReadFile(out, kWidth, kHeight), clocks);
    }
}
