/*
 * Runs external programs and turns ffprobe's output into JSON or frame times for tests to check.
 * The probing functions all go through runProgram, and the stream lookups narrow down the one JSON
 * object ffprobe returns. A failed JSON probe gives an empty object, hence an empty stream list.
 */
#include "ffprobe_json.h"

#include <QDebug>
#include <QJsonDocument>
#include <QProcess>

namespace testsupport {

int runProgram(const QString& program, const QStringList& args, QByteArray* out, QByteArray* err,
               int timeoutMs) {
  QProcess process;
  process.start(program, args);
  if (!process.waitForStarted()) return -1;
  // A child that reads its standard input sees the end at once instead of waiting until the
  // timeout.
  process.closeWriteChannel();
  if (!process.waitForFinished(timeoutMs)) {
    qWarning("%s did not finish within %d ms", qPrintable(program), timeoutMs);
    process.kill();
    process.waitForFinished();
    return -1;
  }
  if (out) *out = process.readAllStandardOutput();
  if (err) *err = process.readAllStandardError();
  // The exit code only means something after a normal exit, so a crash gives -1, like a failed
  // start or a timeout.
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QJsonObject ffprobe(const QString& path, const QStringList& extraArgs) {
  QStringList args{"-v", "error", "-of", "json", "-show_format", "-show_streams"};
  args << extraArgs << path;
  QByteArray out;
  if (runProgram("ffprobe", args, &out) != 0) return {};
  return QJsonDocument::fromJson(out).object();
}

QJsonArray probeStreams(const QString& path) { return ffprobe(path).value("streams").toArray(); }

QJsonObject probeFirstStream(const QString& path, const QString& codecType) {
  for (const auto& stream : probeStreams(path)) {
    const QJsonObject object = stream.toObject();
    if (object.value("codec_type").toString() == codecType) return object;
  }
  return {};
}

std::vector<double> frameTimes(const QString& path) {
  QByteArray out;
  runProgram("ffprobe", {"-v", "error", "-select_streams", "v", "-show_entries", "frame=best_effort_timestamp_time",
                         "-of", "csv=p=0", path},
             &out);
  std::vector<double> times;
  // The text after the last newline is an empty piece, which would otherwise be added as time 0.
  for (const QByteArray& line : out.split('\n'))
    if (!line.trimmed().isEmpty()) times.push_back(line.trimmed().toDouble());
  return times;
}

}  // namespace testsupport
