#pragma once
// Helpers of the list tests: small media files made by ffmpeg at test time,
// waiting on conversion jobs with the event loop running, and reading the
// list files back.
#include <QCoreApplication>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QThread>
#include <QStringList>
#include <QVector>
#include <functional>
#include <ostream>

#include "ffprobe_json.h"
#include "made_once.h"

// Readable failure messages for Qt strings.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace liststest {

// A clip with video (testsrc2, 176x144: a size every table codec takes) and
// a stereo tone, `seconds` long.
inline bool makeClip(const QString& path, double seconds = 1.0, const QString& size = "176x144") {
  const QString d = QString::number(seconds);
  return testsupport::ffmpegOnce(path, {"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25:duration=" + d, "-f",
                                       "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=" + d, "-ac", "2",
                                       "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac",
                                       "-shortest"});
}

inline bool makeTone(const QString& path, double seconds = 1.0) {
  return testsupport::ffmpegOnce(
      path, {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=" + QString::number(seconds), "-c:a",
             "libmp3lame"});
}

// Runs the event loop until `done` holds or the limit passes; true when it held.
inline bool waitFor(const std::function<bool()>& done, int limitMs = 60000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > limitMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // A pause, not a spin: what is waited for runs on other threads, which a
    // small machine's cores are wanted for.
    QThread::msleep(2);
  }
  return true;
}

// Runs until a conversion job has left Converting, polling it here: the
// job's own timer looks twice a second, longer than a small run takes.
template <class Job>
bool waitForJob(Job& job, int limitMs = 240000) {
  return waitFor(
      [&] {
        job.poll();
        return job.state() != decltype(job.state())::Converting;
      },
      limitMs);
}

// A clip in MPEG-TS (MPEG-2 video at a high rate, MP2 sound): a file the
// engine reads whole for its length, in many reads.
inline bool makeTsClip(const QString& path, double seconds = 2.0, const QString& size = "320x240") {
  const QString d = QString::number(seconds);
  return testsupport::ffmpegOnce(path, {"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25:duration=" + d, "-f",
                                       "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=" + d, "-c:v",
                                       "mpeg2video", "-q:v", "2", "-c:a", "mp2", "-shortest", "-f", "mpegts"});
}

// Runs the event loop until every row of `page` shows its facts: they are
// read on a worker and handed over through the event loop.
template <class Page>
bool waitForFacts(const Page& page, int limitMs = 300000) {
  return waitFor([&] { return page.rowsWaitingForFacts() == 0; }, limitMs);
}

struct FileItem {
  QString tag;
  QString filepath;
  QString url;
  bool operator==(const FileItem& o) const { return tag == o.tag && filepath == o.filepath && url == o.url; }
};

// The child elements of the list file's root, in order; empty when the file is missing.
inline QVector<FileItem> readListFile(const QString& path, QString* rootName = nullptr) {
  QVector<FileItem> items;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return items;
  QDomDocument doc;
  if (!doc.setContent(&file)) return items;
  if (rootName) *rootName = doc.documentElement().tagName();
  for (QDomElement e = doc.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
    items.push_back({e.tagName(), e.attribute("filepath"), e.attribute("url")});
  return items;
}

inline QStringList pathsIn(const QString& listFile) {
  QStringList paths;
  for (const FileItem& item : readListFile(listFile))
    if (item.tag == "item") paths << item.filepath;
  return paths;
}

}  // namespace liststest
