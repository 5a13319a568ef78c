#pragma once
// Media files the player tests make with the ffmpeg program, once per process.
#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace playertest {

inline QString mediaDir() {
  static QTemporaryDir dir;
  return dir.path();
}

inline bool ffmpeg(const QStringList& args) {
  QProcess p;
  p.start("ffmpeg", QStringList{"-nostdin", "-hide_banner", "-loglevel", "error", "-y"} + args);
  return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// 320x180, the first second red, the next blue, with a tone; 25 pictures a second.
inline QString colourClip() {
  const QString path = mediaDir() + "/red then blue.mp4";
  if (!QFile::exists(path)) {
    EXPECT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=320x180:r=25:d=1", "-f", "lavfi", "-i",
                        "color=c=blue:s=320x180:r=25:d=1", "-f", "lavfi", "-i",
                        "sine=frequency=440:sample_rate=44100:duration=2", "-filter_complex",
                        "[0:v][1:v]concat=n=2:v=1:a=0[v]", "-map", "[v]", "-map", "2:a", "-c:v", "libx264",
                        "-preset", "veryfast", "-g", "5", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest",
                        path}));
  }
  return path;
}

// Six seconds, 160x120: three of red, then three of blue, with a tone; one key
// picture at the start, so a seek anywhere decodes from the beginning.
inline QString sixSecondClip() {
  const QString path = mediaDir() + "/six seconds.mp4";
  if (!QFile::exists(path)) {
    EXPECT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=160x120:r=25:d=3", "-f", "lavfi", "-i",
                        "color=c=blue:s=160x120:r=25:d=3", "-f", "lavfi", "-i",
                        "sine=frequency=440:sample_rate=44100:duration=6", "-filter_complex",
                        "[0:v][1:v]concat=n=2:v=1:a=0[v]", "-map", "[v]", "-map", "2:a", "-c:v", "libx264",
                        "-preset", "veryfast", "-x264-params", "keyint=300:scenecut=0", "-pix_fmt", "yuv420p",
                        "-c:a", "aac", "-shortest", path}));
  }
  return path;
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

// Two seconds of sound only.
inline QString toneFile() {
  const QString path = mediaDir() + "/tone.wav";
  if (!QFile::exists(path)) {
    EXPECT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2", "-c:a",
                        "pcm_s16le", path}));
  }
  return path;
}

// Dominant channel of a BGRA pixel: 'r', 'g', 'b' or '?'.
inline char colourOf(int r, int g, int b) {
  if (r > 180 && g < 80 && b < 80) return 'r';
  if (g > 90 && r < 80 && b < 80) return 'g';
  if (b > 180 && r < 80 && g < 80) return 'b';
  return '?';
}

}  // namespace playertest
