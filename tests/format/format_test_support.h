#pragma once
// Tiny catalogue files for the format chooser's tests.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <ostream>

#include "Download/format/formatchooser.h"
#include "common/prompter.h"

// Readable failure messages for Qt strings.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace formattest {

inline void writeFile(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  file.open(QIODevice::WriteOnly | QIODevice::Truncate);
  file.write(content);
}

inline QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One format entry: icon path, name, flag.
inline QByteArray entry(const char* icon, const char* name, const char* flag) {
  return QByteArray("<i>") + icon + "</i><n>" + name + "</n><f>" + flag + "</f>";
}

// A small catalogue: two entries in each of the five categories, the ones
// starred also listed under Favorite, which agrees with the flags.
inline QByteArray smallCatalogue() {
  return "<?xml version='1.0' encoding='UTF-8'?>\n<Format>"
         "<Video>" + entry("/v/mp4.png", "MP4---mp4", "true") + entry("/v/avi.png", "AVI---avi", "false") +
         "</Video><Audio>" + entry("/a/mp3.png", "MP3---mp3", "false") + entry("/a/wav.png", "WAV---wav", "false") +
         "</Audio><HD>" + entry("/h/mkv.png", "HD MKV---mkv", "false") + entry("/h/ts.png", "HD TS---ts", "true") +
         "</HD><Web>" + entry("/w/flv.png", "FLV---flv", "false") + entry("/w/webm.png", "WebM---webm", "false") +
         "</Web><Device>" + entry("/d/ipad.png", "iPad---m4v", "false") +
         entry("/d/lumia.png", "Lumia---wmv", "false") +
         "</Device><Favorite><p>/v/mp4.png</p><n>MP4---mp4</n><p>/h/ts.png</p><n>HD TS---ts</n></Favorite>"
         "</Format>\n";
}

// Records what the logic would have told the user.
class RecordingPrompter : public Prompter {
 public:
  void showMessage(const QString& text) override { messages << text; }
  void showTitledMessage(const QString&, const QString& text) override { messages << text; }
  QStringList messages;
};

}  // namespace formattest
