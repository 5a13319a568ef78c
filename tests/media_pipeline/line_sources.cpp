#include "line_sources.h"

#include "joined_media.h"
#include "picture_clock.h"
#include "pipeline_support.h"

#include <QStringList>

#include <algorithm>

namespace linesources {

namespace {

constexpr int64_t kSecond = 1000000;
constexpr int64_t kFrame25 = 40000;

// Small pictures keep long sources cheap; B pictures make the decoding and
// presentation orders differ as in real files.
const QStringList kH264{"-c:v", "libx264", "-qp", "10", "-x264-params",
                        "keyint=10:min-keyint=10:scenecut=0:bframes=3:b-adapt=0", "-pix_fmt", "yuv420p"};

QString Size()
{
    return QString("%1x%2").arg(kWidth).arg(kHeight);
}

// Content from `from` to `to` seconds at `rate`, the clock drawn before any
// cut, so each picture keeps the time it has in the whole.
QStringList ClockSource(double seconds, int rate)
{
    return {"-f", "lavfi", "-i", QString("color=black:size=%1:rate=%2:duration=%3").arg(Size()).arg(rate).arg(seconds)};
}

std::vector<int64_t> Steady(int64_t from, int count, int64_t step)
{
    std::vector<int64_t> v;
    for (int i = 0; i < count; ++i)
        v.push_back(from + i * step);
    return v;
}

} // namespace

QString JoinedDifferentStarts()
{
    const QString first = pipetest::MakeMedia(
        "line_start14_a.ts", ClockSource(4, 25) + QStringList{"-vf", pictureclock::Filter(), "-t", "2", "-an"} +
                                 kH264 + QStringList{"-f", "mpegts"});
    // The second half: its clock goes on from 2 s, its file times start at 0.
    const QString second = pipetest::MakeMedia(
        "line_start14_b.ts", ClockSource(4, 25) + QStringList{"-vf", pictureclock::Filter(), "-ss", "2", "-an"} +
                                 kH264 + QStringList{"-muxdelay", "0", "-muxpreload", "0", "-f", "mpegts"});
    if (first.isEmpty() || second.isEmpty())
        return {};
    return joinedtest::Joined("line_start14.ts", {first, second});
}

std::vector<int64_t> JoinedDifferentStartsPictures()
{
    return Steady(0, 100, kFrame25);
}

QString MissedPause()
{
    return pipetest::MakeMedia(
        "line_missed_pause.ts",
        ClockSource(4, 25) +
            QStringList{"-vf", pictureclock::Filter() + ",setpts='PTS+if(gte(N,50),10.4/TB,0)'", "-fps_mode",
                        "passthrough", "-an"} +
            kH264 + QStringList{"-f", "mpegts"});
}

std::vector<int64_t> MissedPausePictures()
{
    return Steady(0, 100, kFrame25);
}

QString HiddenPause()
{
    return pipetest::MakeMedia(
        "line_hidden_pause.ts",
        ClockSource(10, 25) +
            QStringList{"-vf", pictureclock::Filter("if(between(T,4,6),16+random(1)*219,128)") +
                                   ",setpts='PTS+if(gte(N,125),10.2/TB,0)'",
                        "-fps_mode", "passthrough", "-an"} +
            kH264 + QStringList{"-f", "mpegts"});
}

std::vector<int64_t> HiddenPausePictures()
{
    return Steady(0, 250, kFrame25);
}

QString StillPeriods()
{
    return pipetest::MakeMedia("line_still.mp4",
                               ClockSource(5, 60) +
                                   QStringList{"-vf", pictureclock::Filter() + ",select='lt(t,1)+gte(t,4)'",
                                               "-fps_mode", "passthrough", "-an"} +
                                   kH264 + QStringList{"-video_track_timescale", "60000"});
}

std::vector<int64_t> StillPeriodsPictures()
{
    std::vector<int64_t> v;
    for (int i = 0; i < 60; ++i)
        v.push_back(i * kSecond / 60);
    for (int i = 240; i < 300; ++i)
        v.push_back(i * kSecond / 60);
    return v;
}

const std::vector<SourceKind>& Kinds()
{
    static const std::vector<SourceKind> kinds{
        {"joined TS, the second piece starting before the first", &JoinedDifferentStarts,
         &JoinedDifferentStartsPictures, {2500000, 700000, 3900000, 2000000, 2020000}, {2200000, 990000}, kFrame25},
        {"TS with a pause of 10.4 s the samples miss", &MissedPause, &MissedPausePictures,
         {3000000, 2100000, 1000000, 3980000}, {2600000, 990000}, kFrame25},
        {"TS with a pause of 10.2 s among pictures of many bytes", &HiddenPause, &HiddenPausePictures,
         {6000000, 5020000, 4500000, 9000000}, {4800000, 990000}, kFrame25},
        {"VFR MP4 with a still period of 3 s", &StillPeriods, &StillPeriodsPictures,
         {2500000, 500000, 4200000, 1000000}, {2000000, 1000000}, kSecond / 60},
    };
    return kinds;
}

size_t ShownFor(const std::vector<int64_t>& pictures, int64_t t, int64_t frame)
{
    const auto next = std::lower_bound(pictures.begin(), pictures.end(), t);
    if (next == pictures.begin())
        return 0;
    if (next == pictures.end() || *next > t + frame)
        return size_t(next - pictures.begin() - 1);
    return size_t(next - pictures.begin());
}

size_t Before(const std::vector<int64_t>& pictures, int64_t t)
{
    return size_t(std::lower_bound(pictures.begin(), pictures.end(), t) - pictures.begin());
}

int ClockOf(int64_t lineTime)
{
    return int((lineTime + 5000) / 10000);
}

}  // namespace linesources
