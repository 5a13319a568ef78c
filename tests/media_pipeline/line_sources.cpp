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

const QStringList kMpeg2{"-c:v", "mpeg2video", "-q:v", "2", "-g", "10", "-bf", "2"};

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

// With sound: a tone burst at every multiple of kBeepEvery of content time,
// silence between; without: no sound stream.
QStringList Sound(bool sound, double seconds)
{
    if (!sound)
        return {};
    return {"-f", "lavfi", "-i",
            QString("aevalsrc='if(lt(mod(t,%1),%2),0.8*sin(2*PI*1000*t),0)':s=48000:d=%3")
                .arg(kBeepEvery / 1e6)
                .arg(kBeepLength / 1e6)
                .arg(seconds)};
}

QStringList SoundCodec(bool sound)
{
    return sound ? QStringList{"-c:a", "aac", "-b:a", "96k"} : QStringList{"-an"};
}

QString Named(const char* stem, bool sound, const char* ext)
{
    return QString("%1%2.%3").arg(stem).arg(sound ? "_sound" : "").arg(ext);
}

std::vector<int64_t> Steady(int64_t from, int count, int64_t step)
{
    std::vector<int64_t> v;
    for (int i = 0; i < count; ++i)
        v.push_back(from + i * step);
    return v;
}

} // namespace

QString JoinedDifferentStarts(bool sound)
{
    const QString first = pipetest::MakeMedia(
        Named("line_start14_a", sound, "ts"),
        ClockSource(4, 25) + Sound(sound, 4) + QStringList{"-vf", pictureclock::Filter(), "-t", "2"} +
            SoundCodec(sound) + kH264 + QStringList{"-f", "mpegts"});
    // The second half: its clock goes on from 2 s, its file times start at 0.
    const QString second = pipetest::MakeMedia(
        Named("line_start14_b", sound, "ts"),
        ClockSource(4, 25) + Sound(sound, 4) + QStringList{"-vf", pictureclock::Filter(), "-ss", "2"} +
            SoundCodec(sound) + kH264 + QStringList{"-muxdelay", "0", "-muxpreload", "0", "-f", "mpegts"});
    if (first.isEmpty() || second.isEmpty())
        return {};
    return joinedtest::Joined(Named("line_start14", sound, "ts"), {first, second});
}

std::vector<int64_t> JoinedDifferentStartsPictures()
{
    return Steady(0, 100, kFrame25);
}

QString CodecChange(bool sound)
{
    struct Cut {
        const char* stem;
        QStringList range;
        const QStringList& codec;
    };
    const Cut cuts[] = {{"line_codec_a", {"-t", "2"}, kH264},
                        {"line_codec_b", {"-ss", "2", "-t", "2"}, kMpeg2},
                        {"line_codec_c", {"-ss", "4"}, kH264}};
    QStringList pieces;
    for (const Cut& c : cuts) {
        const QString piece = pipetest::MakeMedia(
            Named(c.stem, sound, "ts"), ClockSource(6, 25) + Sound(sound, 6) +
                                            QStringList{"-vf", pictureclock::Filter()} + c.range + SoundCodec(sound) +
                                            c.codec + QStringList{"-f", "mpegts"});
        if (piece.isEmpty())
            return {};
        pieces << piece;
    }
    return joinedtest::Joined(Named("line_codec", sound, "ts"), pieces);
}

std::vector<int64_t> CodecChangePictures()
{
    return Steady(0, 150, kFrame25);
}

QString MissedPause(bool sound)
{
    QStringList args = ClockSource(4, 25) + Sound(sound, 4) +
                       QStringList{"-vf", pictureclock::Filter() + ",setpts='PTS+if(gte(N,50),10.4/TB,0)'",
                                   "-fps_mode", "passthrough"};
    if (sound)
        args << "-af" << "asetpts='PTS+if(gte(T,2),10.4/TB,0)'";
    return pipetest::MakeMedia(Named("line_missed_pause", sound, "ts"),
                               args + SoundCodec(sound) + kH264 + QStringList{"-f", "mpegts"});
}

std::vector<int64_t> MissedPausePictures()
{
    return Steady(0, 100, kFrame25);
}

QString HiddenPause(bool sound)
{
    QStringList args = ClockSource(10, 25) + Sound(sound, 10) +
                       QStringList{"-vf",
                                   pictureclock::Filter("if(between(T,4,6),16+random(1)*219,128)") +
                                       ",setpts='PTS+if(gte(N,125),10.2/TB,0)'",
                                   "-fps_mode", "passthrough"};
    if (sound)
        args << "-af" << "asetpts='PTS+if(gte(T,5),10.2/TB,0)'";
    return pipetest::MakeMedia(Named("line_hidden_pause", sound, "ts"),
                               args + SoundCodec(sound) + kH264 + QStringList{"-f", "mpegts"});
}

std::vector<int64_t> HiddenPausePictures()
{
    return Steady(0, 250, kFrame25);
}

QString StillPeriods(bool sound)
{
    return pipetest::MakeMedia(Named("line_still", sound, "mp4"),
                               ClockSource(5, 60) + Sound(sound, 5) +
                                   QStringList{"-vf", pictureclock::Filter() + ",select='lt(t,1)+gte(t,4)'",
                                               "-fps_mode", "passthrough"} +
                                   SoundCodec(sound) + kH264 + QStringList{"-video_track_timescale", "60000"});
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
        {"joined TS, the middle piece in MPEG-2 under the same stream id", &CodecChange, &CodecChangePictures,
         {2500000, 4500000, 1000000, 3960000, 2000000, 4000000}, {3600000, 990000}, kFrame25},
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
