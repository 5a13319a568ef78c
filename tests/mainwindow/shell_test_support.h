#pragma once
// Shared by the window tests: the built resources beside the program, the
// settings file read back, a prompter and a chooser that answer for a
// person, and the system URL handler recorded instead of opened.
#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDomDocument>
#include <QFile>
#include <QObject>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include "Preferences/preferences.h"
#include "common/bootwidget.h"
#include "common/filechooser.h"
#include "common/messagebox.h"
#include "common/qianyutil.h"

namespace shelltest {

// The program's real pictures and shipped files, and a splash that does
// not hold the tests up.
inline void useBuiltResources() {
  QIAnyUtil::overrideResourcePath(QStringLiteral(REELWARDEN_RUNTIME_DIR));
  BootWidget::setLifetimeMs(10);
  // The store loads its file on the first Instance() call, which the window
  // makes; made here, that load cannot undo what a test sets up.
  Preferences::Instance();
}

inline QString userValue(const QString& key) {
  QFile file(Preferences::FilePath());
  if (!file.open(QIODevice::ReadOnly)) return "<no file>";
  QDomDocument doc;
  if (!doc.setContent(&file)) return "<not xml>";
  return doc.documentElement().firstChildElement("User").firstChildElement(key).text();
}

// A fresh settings file from the shipped copy, loaded into the members.
inline void freshSettings() {
  // The store is made once per process; made here, the main window's own
  // Instance() call cannot reload the file over the values a test sets.
  Preferences::Instance();
  QFile::remove(Preferences::FilePath());
  Preferences::s_DownloadPath.clear();
  Preferences::s_ConvertPath.clear();
  Preferences::s_SanpshotPath.clear();
  Preferences::Init();
}

class RecordingPrompter : public Prompter {
 public:
  QStringList messages;
  void showMessage(const QString& text) override { messages << text; }
  void showTitledMessage(const QString& title, const QString& text) override { messages << title + ": " + text; }
};

class ScriptedChooser : public FileChooser {
 public:
  QStringList answers;  // one per question, in order; "" is a cancelled choice
  QStringList captions;
  QString existingDirectory(QWidget*, const QString& caption, const QString&, QFileDialog::Options) override {
    captions << caption;
    return answers.isEmpty() ? QString() : answers.takeFirst();
  }
};

// Puts the seams in place for one test and takes them away after it.
class Seams {
 public:
  Seams() : m_prompter(setAppPrompter(&prompter)), m_chooser(setFileChooser(&chooser)) {}
  ~Seams() {
    setAppPrompter(nullptr);
    setFileChooser(nullptr);
  }
  RecordingPrompter prompter;
  ScriptedChooser chooser;

 private:
  Prompter* m_prompter;
  FileChooser* m_chooser;
};

// Receives what would go to the desktop's browser or file handler.
class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  UrlRecorder() {
    for (const char* scheme : {"http", "https", "file"}) QDesktopServices::setUrlHandler(scheme, this, "open");
  }
  ~UrlRecorder() override {
    for (const char* scheme : {"http", "https", "file"}) QDesktopServices::unsetUrlHandler(scheme);
  }
  QList<QUrl> opened;
 public slots:
  void open(const QUrl& url) { opened << url; }
};

// Runs `act` once the next modal dialog of type T is up; the rescue ends a
// modal run nobody answered, so a failing test cannot hang.
template <typename T>
void whenModal(std::function<void(T*)> act) {
  auto* poll = new QTimer;
  poll->setInterval(5);
  auto tries = std::make_shared<int>(0);
  QObject::connect(poll, &QTimer::timeout, [poll, act, tries] {
    T* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
    if (dialog) {
      poll->stop();
      poll->deleteLater();
      act(dialog);
    } else if (++*tries > 1000) {
      poll->stop();
      poll->deleteLater();
      ADD_FAILURE() << "no modal dialog came up";
    }
  });
  poll->start();
}

}  // namespace shelltest
