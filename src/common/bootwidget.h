#pragma once
// Start-up splash: a frameless, always-on-top picture with an animated bar
// that closes itself 5 s after it was created.
#include "qimagedialog.h"

class QLabel;
class QMovie;
class QTimer;

class BootWidget : public QImageDialog {
  Q_OBJECT
 public:
  static constexpr int kLifetimeMs = 5000;
  // How long the splashes made from now on stay: kLifetimeMs unless changed
  // (tests shorten it).
  static int lifetimeMs();
  static void setLifetimeMs(int ms);

  explicit BootWidget(QWidget* parent = nullptr);
  ~BootWidget() override;

  // The modal run; returns at once when the splash has already timed out.
  int exec() override;

  bool timedOut() const { return m_timedOut; }

 public slots:
  void TimeOut();

 private:
  QLabel* m_barLabel = nullptr;
  QMovie* m_barMovie = nullptr;
  QTimer* m_closeTimer = nullptr;
  bool m_timedOut = false;
  static int s_lifetimeMs;
};
