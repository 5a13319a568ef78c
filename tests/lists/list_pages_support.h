#pragma once
// Shared pieces of the list page tests: the real pictures as resources, a
// prompter that records, an opener that records, and files to list.
#include <QDir>
#include <QFile>
#include <QUrl>

#include "Download/downloaded/listactions.h"
#include "Download/downloaded/medialistfile.h"
#include "Preferences/preferences.h"
#include "common/filechooser.h"
#include "common/messagebox.h"
#include "common/prompter.h"
#include "common/qianyutil.h"

namespace liststest {

// Also answers the file chooser while it lives.
class RecordingPrompter : public Prompter, public FileChooser {
 public:
  RecordingPrompter() : m_chooserBefore(setFileChooser(this)) {}
  ~RecordingPrompter() override { setFileChooser(m_chooserBefore); }
  void showMessage(const QString& text) override { messages << text; }
  QStringList openFileNames(QWidget*, const QString&, const QString&, const QString&) override { return files; }
  QStringList messages;
  QStringList files;

 private:
  FileChooser* m_chooserBefore;
};

// Records what the lists hand to the desktop and the player for its lifetime.
class RecordingDesktop {
 public:
  RecordingDesktop() {
    listactions::setUrlOpener([this](const QUrl& url) {
      opened << url;
      return canOpen;
    });
    listactions::setPlayHandler([this](const QString& path) { played << path; });
  }
  ~RecordingDesktop() {
    listactions::setUrlOpener(nullptr);
    listactions::setPlayHandler(nullptr);
  }
  QList<QUrl> opened;
  QStringList played;
  bool canOpen = true;  // false: a desktop without a handler for anything
};

// The real pictures as resources, and no message box that could wait for a
// person (the format chooser, for one, asks through the application's prompter).
inline void prepareListWindows() {
  QIAnyUtil::overrideResourcePath(QStringLiteral(REELWARDEN_RUNTIME_DIR));
  setAppPrompter(silentPrompter());
}

// Both lists start empty, deletions ask nothing, conversions go to
// <folder>/Convert.
inline void startEmptyLists(const QString& folder) {
  prepareListWindows();
  QFile::remove(MediaListFile::downloadedListPath());
  QFile::remove(MediaListFile::convertedListPath());
  Preferences::s_showDeleteWindow = false;
  Preferences::s_ConvertPath = folder + "/Convert";
}

inline QString writeFile(const QString& path, int bytes = 16) {
  QDir().mkpath(path.left(path.lastIndexOf('/')));
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(QByteArray(bytes, 'x'));
  return path;
}

}  // namespace liststest
