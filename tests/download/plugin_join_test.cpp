// Joining through the real site plug-in: once with a stand-in ffmpeg that
// records how it was started, once with the real ffmpeg program.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

#include "Download/downloading/downloadinganalythread.h"
#include "ffprobe_json.h"
#include "transfer_support.h"

namespace {

// Runs DownloadingAnalyThread::combineFiles with a real plug-in handle and checks the code it
// reports and the files it leaves. The fixture makes a fresh folder whose name holds a space and
// an apostrophe, so the segment and output paths exercise the quoting. Tests put segments there,
// by hand or with make(), pass them to join(), which turns the worker's signal into a return
// value, and then look at the output. Both tests depend on PATH to find ffmpeg, so the one that
// changes it must put it back.
class PluginJoinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    folder = dir.filePath(QStringLiteral("it's here"));
    ASSERT_TRUE(QDir().mkpath(folder));
  }

  // Blocks until the worker reports, for about two minutes at most, and returns its code: 0 for a
  // finished join, -1 for a refused one. 99 means no report came; no test expects it, so a
  // time-out cannot pass for a result. The size check after stop() also catches a second report.
  int join(const QString& out, const QStringList& files) {
    DownloadingAnalyThread worker(nullptr);
    worker.setDll_IOstrelle(CreateOstrelleHandle());
    std::vector<int> results;
    QObject::connect(&worker, &DownloadingAnalyThread::emitCombinFinish,
                     [&](int state) { results.push_back(state); });
    worker.combineFiles(out, files);
    EXPECT_TRUE(downloadtest::spinUntil([&] { return !results.empty(); }, 120000));
    worker.stop();  // the run has ended and what it posted is delivered
    EXPECT_EQ(results.size(), 1u);
    return results.empty() ? 99 : results.front();
  }

  QString make(const QString& name, const QStringList& encode) {
    const QString path = folder + QLatin1Char('/') + name;
    QStringList args{"-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
    args << encode << path;
    EXPECT_EQ(testsupport::runProgram(QStringLiteral("ffmpeg"), args), 0) << name.toStdString();
    return path;
  }

  static double duration(const QString& path) {
    return testsupport::ffprobe(path).value("format").toObject().value("duration").toString().toDouble();
  }

  QTemporaryDir dir;
  QString folder;
};

TEST_F(PluginJoinTest, StandInFfmpegSeesAnArgumentVectorAndAnEscapedList) {
  const QString bin = dir.filePath(QStringLiteral("bin"));
  ASSERT_TRUE(QDir().mkpath(bin));
  const QString log = dir.filePath(QStringLiteral("ffmpeg.log"));
  QFile script(bin + QStringLiteral("/ffmpeg"));
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  // The script logs each argument on its own line, then appends the file named after -i, which is
  // the list of segments. It writes to its last argument, where ffmpeg's output path stands, so
  // the join finds a result.
  script.write(
      "#!/bin/sh\n"
      "printf '%s\\n' \"$@\" > \"$STANDIN_LOG\"\n"
      "prev=; for a; do [ \"$prev\" = -i ] && cat \"$a\" >> \"$STANDIN_LOG\"; prev=$a; last=$a; done\n"
      "echo joined > \"$last\"\n");
  script.close();
  script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
  const QByteArray oldPath = qgetenv("PATH");
  qputenv("PATH", bin.toUtf8() + ":" + oldPath);
  qputenv("STANDIN_LOG", log.toUtf8());

  QStringList segments;
  for (int i = 1; i <= 3; ++i) {
    const QString path = folder + QStringLiteral("/KXtemp%1.flv").arg(i);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not really flv");
    segments << path;
  }
  const QString out = folder + QStringLiteral("/Clip.flv");
  const int result = join(out, segments);
  qputenv("PATH", oldPath);

  EXPECT_EQ(result, 0);
  QFile recorded(log);
  ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = recorded.readAll().split('\n');
  EXPECT_TRUE(lines.contains("-nostdin"));
  EXPECT_TRUE(lines.contains("-safe"));
  EXPECT_TRUE(lines.contains(out.toUtf8()));  // the path as one argument, spaces and quote included
  QByteArray escaped = folder.toUtf8();
  // A single-quoted string cannot hold a quote, so each one closes the string, adds an escaped
  // quote and opens it again: it's here becomes it'\''s here.
  escaped.replace("'", "'\\''");
  for (int i = 1; i <= 3; ++i) {
    const QByteArray line = "file '" + escaped + "/KXtemp" + QByteArray::number(i) + ".flv'";
    EXPECT_TRUE(lines.contains(line) || lines.contains(line + "\r")) << line.constData();
  }
  for (const QString& s : segments) EXPECT_FALSE(QFile::exists(s));
  EXPECT_TRUE(QFile::exists(out));
}

TEST_F(PluginJoinTest, RealFfmpegJoinsSegmentsAndMuxesStreams) {
  // Three FLV segments of one second each, concatenated.
  QStringList flv;
  for (int i = 1; i <= 3; ++i) {
    flv << make(QStringLiteral("KXtemp%1.flv").arg(i),
                {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-f", "lavfi", "-i",
                 "sine=duration=1", "-c:v", "flv1", "-c:a", "libmp3lame", "-ar", "44100"});
  }
  const QString joined = folder + QStringLiteral("/joined.flv");
  EXPECT_EQ(join(joined, flv), 0);
  // The tolerance allows for frame padding but not for a lost segment, which would give about 2
  // seconds against a lower bound of 2.65.
  EXPECT_NEAR(duration(joined), 3.0, 0.35);

  // An MP4 video and its audio, muxed into one file with both streams.
  const QString video = make(QStringLiteral("KXtemp4.mp4"),
                             {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-c:v",
                              "libx264", "-pix_fmt", "yuv420p"});
  const QString audio = make(QStringLiteral("KXtemp5.mp4"), {"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac"});
  const QString muxed = folder + QStringLiteral("/muxed.mp4");
  EXPECT_EQ(join(muxed, {video, audio}), 0);
  EXPECT_EQ(testsupport::probeStreams(muxed).size(), 2);

  // Three MP4 pieces are concatenated whole, not cut to two.
  QStringList pieces;
  for (int i = 6; i <= 8; ++i) {
    pieces << make(QStringLiteral("KXtemp%1.mp4").arg(i),
                   {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-c:v", "libx264",
                    "-pix_fmt", "yuv420p"});
  }
  const QString whole = folder + QStringLiteral("/whole.mp4");
  EXPECT_EQ(join(whole, pieces), 0);
  EXPECT_NEAR(duration(whole), 3.0, 0.35);

  // A join ffmpeg refuses keeps the segments and leaves no output behind.
  QStringList broken;
  for (int i = 9; i <= 10; ++i) {
    const QString path = folder + QStringLiteral("/KXtemp%1.flv").arg(i);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("garbage that is no media");
    broken << path;
  }
  const QString failed = folder + QStringLiteral("/failed.flv");
  EXPECT_EQ(join(failed, broken), -1);
  for (const QString& s : broken) EXPECT_TRUE(QFile::exists(s));
  EXPECT_FALSE(QFile::exists(failed));
  EXPECT_TRUE(QDir(folder).entryList({"*.tmp*"}, QDir::Files).isEmpty());
}

}  // namespace
