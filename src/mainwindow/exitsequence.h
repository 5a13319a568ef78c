#pragma once
// The paced end of the program: the downloads are stopped and their list
// written first, then the browser pages go one per tick, newest first, and
// only then is the end announced, so the window can close for good.
#include <QObject>

class QTimer;

// What the exit sequence drives; the page host answers it.
class ExitSteps {
 public:
  virtual ~ExitSteps();
  // Cancels running analyses, pauses transfers and writes the unfinished
  // downloads, and writes again any list whose last save failed; returns
  // when that is done.
  virtual void stopDownloads() = 0;
  virtual int openPageCount() const = 0;
  // Deletes the newest open page.
  virtual void deleteLastPage() = 0;
};

class ExitSequence : public QObject {
  Q_OBJECT
 public:
  static constexpr int kPageIntervalMs = 200;

  explicit ExitSequence(ExitSteps* steps, QObject* parent = nullptr);
  ~ExitSequence() override;

  // Starts the exit: stops the downloads at once, then either announces the
  // end inside this call (no pages) or paces the page deletions. A second
  // call while one runs, or after the end, does nothing and returns false.
  bool MainWindowExit();

  bool running() const { return m_running; }
  bool finished() const { return m_finished; }

 signals:
  // Every page is gone.
  void emitWebviewCloseOK();

 public slots:
  // One tick: deletes the newest page, or, with none left, ends the sequence.
  void closeWebView();

 private:
  void finish();

  ExitSteps* m_steps;
  QTimer* m_closeTimer = nullptr;
  bool m_running = false;
  bool m_finished = false;
};
