#pragma once
// Media files the player tests make with the ffmpeg program, once per process.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRect>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

#include "picture_clock.h"

namespace playertest {

inline QString mediaDir() {
  static QTemporaryDir dir;
  return dir.path();
}

// How long a wait for an event lasts before the test gives up: a busy
// machine with the sanitizers plays and draws many times slower than a quiet
// one, and only a hang comes near a minute.
constexpr int kPatienceMs = 60000;

inline bool ffmpeg(const QStringList& args) {
  QProcess p;
  p.start("ffmpeg", QStringList{"-nostdin", "-hide_banner", "-loglevel", "error", "-y"} + args);
  return p.waitForFinished(2 * kPatienceMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Red for `half` seconds, then blue as long, of `size`, with a tone; 25
// pictures a second; `keys` are the encoder's key-picture options.
inline QString redThenBlue(const QString& name, const QString& size, int half, const QStringList& keys) {
  const QString path = mediaDir() + "/" + name;
  if (!QFile::exists(path)) {
    const QString colour = QString("color=c=%1:s=" + size + ":r=25:d=%2");
    EXPECT_TRUE(ffmpeg(QStringList{"-f", "lavfi", "-i", colour.arg("red").arg(half), "-f", "lavfi", "-i",
                                   colour.arg("blue").arg(half), "-f", "lavfi", "-i",
                                   QString("sine=frequency=440:sample_rate=44100:duration=%1").arg(2 * half),
                                   "-filter_complex", "[0:v][1:v]concat=n=2:v=1:a=0[v]", "-map", "[v]", "-map",
                                   "2:a", "-c:v", "libx264", "-preset", "veryfast"} +
                       keys + QStringList{"-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", path}));
  }
  return path;
}

// 320x180, the first second red, the next blue, with a tone.
inline QString colourClip() { return redThenBlue("red then blue.mp4", "320x180", 1, {"-g", "5"}); }

// Six seconds, 160x120: three of red, then three of blue, with a tone; one key
// picture at the start, so a seek anywhere decodes from the beginning.
inline QString sixSecondClip() {
  return redThenBlue("six seconds.mp4", "160x120", 3, {"-x264-params", "keyint=300:scenecut=0"});
}

// A second of green, 160x120, no sound.
inline QString greenClip() {
  const QString path = mediaDir() + "/green.mp4";
  if (!QFile::exists(path)) {
    EXPECT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=c=green:s=160x120:r=25:d=1", "-c:v", "libx264", "-preset",
                        "veryfast", "-pix_fmt", "yuv420p", path}));
  }
  return path;
}

// Half a second of picture: shorter than fast's end margin.
inline QString shortClip() {
  const QString path = mediaDir() + "/short.mp4";
  if (!QFile::exists(path)) {
    EXPECT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=c=white:s=160x120:r=25:d=0.5", "-c:v", "libx264", "-preset",
                        "veryfast", "-pix_fmt", "yuv420p", path}));
  }
  return path;
}

// Two seconds of a white disc on black, stored at width x height with pixels
// sarNum:sarDen as wide as high, no sound. Shown in its shape (the pixels'
// aspect applied) the disc is round, its diameter 8/9 of the height.
inline QString discClip(const QString& name, int width, int height, int sarNum, int sarDen) {
  const QString path = mediaDir() + "/" + name;
  if (!QFile::exists(path)) {
    const int radius = height * 4 / 9;
    const QString disc = QString("color=c=black:s=%1x%2:r=25:d=2,format=yuv420p,"
                                 "geq=lum='if(lte(pow((X-W/2)*%3/%4,2)+pow(Y-H/2,2),%5),235,16)':cb=128:cr=128,"
                                 "setsar=%3/%4")
                             .arg(width).arg(height).arg(sarNum).arg(sarDen).arg(radius * radius);
    EXPECT_TRUE(ffmpeg({"-f", "lavfi", "-i", disc, "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
                        path}));
  }
  return path;
}

// The box around the bright pixels of a picture (grey above the middle);
// null when there are none.
inline QRect brightBox(const QImage& picture) {
  int left = picture.width(), right = -1, top = picture.height(), bottom = -1;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x)
      if (qGray(picture.pixel(x, y)) > 128) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
  return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// Width over height of the bright part: 1 for a round disc, 0 for none.
inline double brightShape(const QImage& picture) {
  const QRect box = brightBox(picture);
  return box.isNull() ? 0.0 : double(box.width()) / box.height();
}

// Two seconds of sound only.
inline QString toneFile() {
  const QString path = mediaDir() + "/tone.wav";
  if (!QFile::exists(path)) {
    EXPECT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2", "-c:a",
                        "pcm_s16le", path}));
  }
  return path;
}

// Writes `pieces` one after another into `path`, byte after byte as a
// download of segments joins them; the path, or empty when a step failed.
inline QString joinFiles(const QStringList& pieces, const QString& path) {
  QByteArray joined;
  for (const QString& piece : pieces) {
    QFile f(piece);
    if (!f.open(QIODevice::ReadOnly)) return {};
    joined += f.readAll();
  }
  QFile out(path);
  if (!out.open(QIODevice::WriteOnly) || out.write(joined) != joined.size()) return {};
  return path;
}

// Three MPEG-TS pieces of two seconds each (red, green, blue, with a tone),
// joined byte after byte as a download of segments can be: each piece's
// times start again where the one before began.
inline QString joinedPieces() {
  const QString path = mediaDir() + "/joined pieces.ts";
  if (QFile::exists(path)) return path;
  QStringList pieces;
  for (const char* colour : {"red", "green", "blue"}) {
    const QString piece = mediaDir() + "/piece " + colour + ".ts";
    EXPECT_TRUE(ffmpeg({"-f", "lavfi", "-i", QString("color=c=%1:s=160x120:r=25:d=2").arg(colour), "-f", "lavfi",
                        "-i", "sine=frequency=440:sample_rate=44100:duration=2", "-c:v", "libx264", "-preset",
                        "veryfast", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac", "-f", "mpegts", piece}));
    pieces << piece;
  }
  return joinFiles(pieces, path);
}

// Three MPEG-TS segments of two seconds each (red, green, blue, with a tone)
// joined byte after byte as HLS segments of a stream that changed its
// picture can be: the first 388x300 at 15 pictures a second, the others
// 864x480 at 29.97; the first two start their times at 1.4 s, the third
// near 59857 s.
inline QString hlsSegments() {
  const QString path = mediaDir() + "/hls segments.ts";
  if (QFile::exists(path)) return path;
  struct Segment {
    const char* colour;
    const char* size;
    const char* rate;
    const char* offset;
  };
  const Segment segments[] = {{"red", "388x300", "15", "0"},
                              {"green", "864x480", "30000/1001", "0"},
                              {"blue", "864x480", "30000/1001", "59855.6"}};
  QStringList pieces;
  for (const Segment& s : segments) {
    const QString piece = mediaDir() + "/segment " + s.colour + ".ts";
    EXPECT_TRUE(ffmpeg({"-f", "lavfi", "-i", QString("color=c=%1:s=%2:r=%3:d=2").arg(s.colour, s.size, s.rate), "-f",
                        "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2", "-c:v", "libx264",
                        "-preset", "veryfast", "-g", "30", "-pix_fmt", "yuv420p", "-c:a", "aac", "-output_ts_offset",
                        s.offset, "-f", "mpegts", piece}));
    pieces << piece;
  }
  return joinFiles(pieces, path);
}

// Four MPEG-TS segments joined byte after byte, 28 s, as a live stream that
// changed its picture writes them: 388x300 at 15 pictures a second, 864x480
// at 29.97, 640x360 at 25, 864x480; the last two start their times near
// 59857 s. Each picture carries its content time (tests/support/
// picture_clock.h, drawn small and enlarged), with a tone.
inline QString clockSegments() {
  const QString path = mediaDir() + "/clock segments.ts";
  if (QFile::exists(path)) return path;
  const QString clock = pictureclock::Filter();
  struct Segment {
    double from, seconds;
    const char* size;
    const char* rate;
    const char* offset;
  };
  const Segment segments[] = {{0, 6, "388x300", "15", "0"},
                              {6, 8, "864x480", "30000/1001", "0"},
                              {14, 6, "640x360", "25", "59855.6"},
                              {20, 8, "864x480", "30000/1001", "59861.6"}};
  QStringList pieces;
  for (const Segment& s : segments) {
    const QString piece = mediaDir() + QString("/clock segment %1.ts").arg(s.from);
    EXPECT_TRUE(ffmpeg({"-f", "lavfi", "-i", QString("color=black:s=128x96:r=%1:d=%2").arg(s.rate).arg(s.seconds),
                        "-f", "lavfi", "-i", QString("sine=frequency=440:sample_rate=44100:duration=%1").arg(s.seconds),
                        "-vf",
                        QString("setpts=PTS+%1/TB,%2,setpts=PTS-STARTPTS,scale=%3:flags=neighbor")
                            .arg(s.from)
                            .arg(clock, s.size),
                        "-c:v", "libx264", "-preset", "veryfast", "-g", "60", "-pix_fmt", "yuv420p", "-c:a", "aac",
                        "-output_ts_offset", s.offset, "-f", "mpegts", piece}));
    pieces << piece;
  }
  return joinFiles(pieces, path);
}

// Dominant channel of a BGRA pixel: 'r', 'g', 'b' or '?'.
inline char colourOf(int r, int g, int b) {
  if (r > 180 && g < 80 && b < 80) return 'r';
  if (g > 90 && r < 80 && b < 80) return 'g';
  if (b > 180 && r < 80 && g < 80) return 'b';
  return '?';
}

// Two seconds of testsrc2 in MPEG-TS, 320x240 with a tone: a file the
// engine reads whole for its length.
inline QString tsClip() {
  const QString path = mediaDir() + "/recording.ts";
  if (!QFile::exists(path)) {
    EXPECT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2", "-f", "lavfi", "-i",
                        "sine=frequency=440:sample_rate=44100:duration=2", "-c:v", "mpeg2video", "-q:v", "2", "-c:a",
                        "mp2", "-shortest", "-f", "mpegts", path}));
  }
  return path;
}

}  // namespace playertest
