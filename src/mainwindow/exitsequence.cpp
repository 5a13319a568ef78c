/*
 * Runs the exit once only, guarded by m_running and m_finished. Each timer tick deletes one page,
 * and the tick that finds none left ends the sequence.
 */
#include "exitsequence.h"

#include <QTimer>

ExitSteps::~ExitSteps() = default;

ExitSequence::ExitSequence(ExitSteps* steps, QObject* parent) : QObject(parent), m_steps(steps) {}

ExitSequence::~ExitSequence() = default;

bool ExitSequence::MainWindowExit() {
  if (m_running || m_finished) return false;
  m_running = true;
  m_steps->stopDownloads();
  if (m_steps->openPageCount() == 0) {
    finish();
    return true;
  }
  m_closeTimer = new QTimer(this);
  connect(m_closeTimer, SIGNAL(timeout()), this, SLOT(closeWebView()));
  m_closeTimer->start(kPageIntervalMs);
  return true;
}

void ExitSequence::closeWebView() {
  if (!m_running) return;
  if (m_steps->openPageCount() > 0) {
    m_steps->deleteLastPage();
    return;
  }
  m_closeTimer->stop();
  // This runs inside the timer's own signal.
  m_closeTimer->deleteLater();
  m_closeTimer = nullptr;
  finish();
}

void ExitSequence::finish() {
  // Both flags change before the signal, so a slot that reads finished() or calls MainWindowExit()
  // again finds the sequence over.
  m_running = false;
  m_finished = true;
  emit emitWebviewCloseOK();
}
