#pragma once
// Runs the real ffprobe program on a file and returns its JSON answer, the
// oracle that media tests compare the engine against.
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <vector>

namespace testsupport {

// ffprobe -of json -show_format -show_streams <extraArgs> <path>.
// An empty object when ffprobe fails or prints no JSON.
QJsonObject ffprobe(const QString& path, const QStringList& extraArgs = {});

// The "streams" array of ffprobe(), and the first stream of a kind
// ("video", "audio", ...); an empty object when there is none.
QJsonArray probeStreams(const QString& path);
QJsonObject probeFirstStream(const QString& path, const QString& codecType);

// Presentation times (s) of the decoded pictures of a file's video, in
// the order ffprobe shows them.
std::vector<double> frameTimes(const QString& path);

// Runs a program with an argument vector; returns its exit code (-1 when it
// could not start) and fills what it printed.
int runProgram(const QString& program, const QStringList& args, QByteArray* out = nullptr,
               QByteArray* err = nullptr, int timeoutMs = 120000);

}  // namespace testsupport
