// A seek made at once after opening a large file, against `ffmpeg -ss` on
// the same file, each side a whole process, side by side. The file is 600 s
// of 1280x720 H.264 at 8 Mb/s without sound (60 s made by ffmpeg with the
// picture clock drawn into its top rows, copied ten times over with
// -stream_loop), as MPEG-TS (622 MB) and FLV. Both are made anew in a
// folder of this run's own and removed at its end.
//
// The same TS with a stereo AAC track beside the pictures (a sine, 128 kb/s)
// is timed too, as recordings have one: its start is the sound's, so at
// 500 s the first picture at or after the time is the last before a key
// picture, decoded from the key picture 1.9 s before it.
//
// For each file and target: the engine's driver process opens the file,
// seeks while parked, plays and ends at its first picture (open_seek_driver);
// ffmpeg runs `ffmpeg -nostdin -ss T -i file -frames:v 1 -f null -` at its
// defaults. The side that goes first turns round by round; wall time of each
// process, and engine / ffmpeg pair by pair, min / median / max. Every run
// of the engine is checked to show the first picture at or after T from the
// file's start, as ffmpeg finds it decoding through with the file's own
// times (the clock read from the picture; it repeats every 60 s); where
// `ffmpeg -ss T` shows another, that is printed.
//
// Usage: media_player_open_seek_bench [rounds, default 5] [ts|flv|both] [driver]
// (ts: both TS files; driver: another build's, to compare before and after a change)

#include "bench_programs.h"
#include "picture_clock.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "ffprobe_json.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr double kBaseSeconds = 60;
constexpr int kCopies = 10;

bool Ffmpeg(const QStringList& args)
{
    QByteArray err;
    const QStringList all = QStringList{"-nostdin", "-hide_banner", "-loglevel", "error", "-y"} + args;
    const int rc = testsupport::runProgram("ffmpeg", all, nullptr, &err, 30 * 60 * 1000);
    if (rc != 0)
        std::fprintf(stderr, "ffmpeg failed: %s\n", err.constData());
    return rc == 0;
}

// The 60 s with the clock in a strip over its top rows (drawn without
// alpha: with one, overlay would take the strip for transparent), then the
// 600 s; with `tsSound`, the TS also with sound.
bool MakeSources(const QString& dir, QString* ts, QString* flv, bool wantFlv, QString* tsSound)
{
    const QString base = dir + "/base.ts";
    const QString graph =
        QString("color=black:size=%1x%2:rate=25:duration=%3,format=yuv420p,%4[clock];"
                "[0:v][clock]overlay=0:0:shortest=1")
            .arg(kWidth)
            .arg(pictureclock::kClockRows)
            .arg(kBaseSeconds)
            .arg(pictureclock::Filter());
    const QString picture =
        QString("testsrc2=size=%1x%2:rate=25:duration=%3").arg(kWidth).arg(kHeight).arg(kBaseSeconds);
    if (!Ffmpeg({"-f", "lavfi", "-i", picture,
                 "-filter_complex", graph, "-c:v", "libx264", "-preset", "veryfast", "-b:v", "8M", "-maxrate", "8M",
                 "-bufsize", "16M", "-g", "50", "-pix_fmt", "yuv420p", "-an", "-f", "mpegts", base}))
        return false;
    *ts = dir + "/long.ts";
    if (!Ffmpeg({"-stream_loop", QString::number(kCopies - 1), "-i", base, "-c", "copy", "-f", "mpegts", *ts}))
        return false;
    if (tsSound) {
        const QString baseSound = dir + "/base_sound.ts";
        *tsSound = dir + "/long_sound.ts";
        if (!Ffmpeg({"-i", base, "-f", "lavfi", "-i", QString("sine=frequency=1000:sample_rate=48000:duration=%1")
                                                          .arg(kBaseSeconds),
                     "-map", "0:v", "-map", "1:a", "-c:v", "copy", "-c:a", "aac", "-ac", "2", "-b:a", "128k", "-f",
                     "mpegts", baseSound}) ||
            !Ffmpeg({"-stream_loop", QString::number(kCopies - 1), "-i", baseSound, "-c", "copy", "-f", "mpegts",
                     *tsSound}))
            return false;
    }
    if (wantFlv) {
        *flv = dir + "/long.flv";
        if (!Ffmpeg({"-stream_loop", QString::number(kCopies - 1), "-i", base, "-c", "copy", "-f", "flv", *flv}))
            return false;
    }
    return true;
}

// The clock of the picture `ffmpeg -ss` shows at `seconds`.
int FfmpegClock(const QString& file, const QString& seconds)
{
    QByteArray out;
    testsupport::runProgram("ffmpeg", {"-nostdin", "-hide_banner", "-loglevel", "error", "-ss", seconds, "-i", file,
                                       "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "bgra", "-"},
                            &out);
    if (out.size() < kWidth * kHeight * 4)
        return -1;
    return pictureclock::ReadBgra(reinterpret_cast<const uint8_t*>(out.constData()), kWidth, kHeight, kWidth * 4)
        .value_or(-1);
}

// The clock of the first picture at or after `seconds` from the file's
// start (libavformat's start time: its first picture or sound), decoded
// through from ten seconds before with the file's own times. In a TS,
// `ffmpeg -ss` alone can land on the key picture after the time.
int FileTimesClock(const QString& file, double seconds)
{
    const QJsonObject format = testsupport::ffprobe(file).value("format").toObject();
    const double start = format.value("start_time").toString().toDouble();
    const QString from = QString::number(std::max(0.0, seconds - 10), 'f', 3);
    const QString select = QString("select='gte(pts*TB\\,%1)'").arg(start + seconds, 0, 'f', 6);
    QByteArray out;
    testsupport::runProgram("ffmpeg", {"-nostdin", "-hide_banner", "-loglevel", "error", "-ss", from, "-copyts", "-i",
                                       file, "-vf", select, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "bgra",
                                       "-"},
                            &out);
    if (out.size() < kWidth * kHeight * 4)
        return -1;
    return pictureclock::ReadBgra(reinterpret_cast<const uint8_t*>(out.constData()), kWidth, kHeight, kWidth * 4)
        .value_or(-1);
}

// The clock in the rows the driver wrote.
int DriverClock(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    uint32_t head[3] = {};
    if (!in.read(reinterpret_cast<char*>(head), sizeof head) || head[2] < head[0] * 4)
        return -1;
    std::vector<uint8_t> rows(size_t(head[2]) * pictureclock::kClockRows);
    if (!in.read(reinterpret_cast<char*>(rows.data()), std::streamsize(rows.size())))
        return -1;
    return pictureclock::ReadBgra(rows.data(), int(head[0]), pictureclock::kClockRows, int(head[2])).value_or(-1);
}

void MinMedMax(const char* what, std::vector<double> v)
{
    if (v.empty())
        return;
    std::sort(v.begin(), v.end());
    std::printf("    %s: %.3f / %.3f / %.3f\n", what, v.front(), v[v.size() / 2], v.back());
}

std::string g_driver = OPEN_SEEK_DRIVER;

void SideBySide(const char* name, const QString& file, double seconds, int rounds, const QString& dir)
{
    const QString at = QString::number(seconds, 'f', 3);
    const int expected = FileTimesClock(file, seconds);
    const int ffmpegShows = FfmpegClock(file, at);
    if (expected < 0 || ffmpegShows < 0) {
        std::printf("  %s at %s s: ffmpeg's picture carries no clock\n", name, qPrintable(at));
        return;
    }
    if (ffmpegShows != expected)
        std::printf("  %s at %s s: `ffmpeg -ss` shows clock %.2f s, the first picture at or after the time is %.2f s\n",
                    name, qPrintable(at), pictureclock::Seconds(ffmpegShows), pictureclock::Seconds(expected));
    const std::string rowsFile = (dir + "/rows").toStdString();
    const std::vector<std::string> ours{g_driver, file.toStdString(), at.toStdString(), rowsFile};
    const std::vector<std::string> theirs{"ffmpeg", "-nostdin", "-ss", at.toStdString(), "-i", file.toStdString(),
                                          "-frames:v", "1", "-f", "null", "-"};
    std::vector<double> engine, ffmpeg, ratio;
    int otherPicture = 0;
    // One pair not counted: the file into the page cache, the programs' libraries loaded.
    benchprograms::TimeRun(ours);
    benchprograms::TimeRun(theirs);
    for (int round = 0; round < rounds; ++round) {
        std::remove(rowsFile.c_str());
        double a = 0, b = 0;
        if (round % 2 == 0) {
            a = benchprograms::TimeRun(ours);
            b = benchprograms::TimeRun(theirs);
        } else {
            b = benchprograms::TimeRun(theirs);
            a = benchprograms::TimeRun(ours);
        }
        const int clock = DriverClock(rowsFile);
        if (a < 0 || b <= 0 || clock != expected) {
            if (clock != expected)
                ++otherPicture;
            std::printf("  %s at %s s, round %d: a run failed or showed clock %d (expected %d)\n", name,
                        qPrintable(at), round, clock, expected);
            continue;
        }
        engine.push_back(a);
        ffmpeg.push_back(b);
        ratio.push_back(a / b);
    }
    std::printf("  %s, seek to %s s at once after opening, whole process, %zu pairs, the engine showing clock %.2f s"
                " (min / median / max):\n",
                name, qPrintable(at), ratio.size(), pictureclock::Seconds(expected));
    for (double& v : engine)
        v /= 1000.0;
    for (double& v : ffmpeg)
        v /= 1000.0;
    MinMedMax("engine s", engine);
    MinMedMax("ffmpeg -ss s", ffmpeg);
    MinMedMax("engine / ffmpeg", ratio);
    if (otherPicture > 0)
        std::printf("    %d runs showed another picture than the first at or after the time\n", otherPicture);
}

} // namespace

int main(int argc, char** argv)
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string which = argc > 2 ? argv[2] : "both";
    if (argc > 3)
        g_driver = argv[3];
    QTemporaryDir dir(QDir::tempPath() + "/reelwarden_open_seek_XXXXXX");
    if (!dir.isValid())
        return 1;
    QString ts, flv, tsSound;
    std::printf("making the sources in %s\n", qPrintable(dir.path()));
    if (!MakeSources(dir.path(), &ts, &flv, which != "ts", which != "flv" ? &tsSound : nullptr))
        return 1;
    std::printf("TS %.1f MB%s\n", QFileInfo(ts).size() / 1e6,
                flv.isEmpty() ? "" : qPrintable(QString(", FLV %1 MB").arg(QFileInfo(flv).size() / 1e6, 0, 'f', 1)));
    for (const double seconds : {500.0, 30.0}) {
        if (which != "flv") {
            SideBySide("600 s TS at 8 Mb/s", ts, seconds, rounds, dir.path());
            SideBySide("the same TS with sound", tsSound, seconds, rounds, dir.path());
        }
        if (which != "ts")
            SideBySide("the same as FLV", flv, seconds, rounds, dir.path());
    }
    return 0;
}
