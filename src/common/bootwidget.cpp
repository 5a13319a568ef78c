#include "bootwidget.h"

#include <QLabel>
#include <QMovie>
#include <QTimer>

#include "qianyutil.h"

int BootWidget::s_lifetimeMs = BootWidget::kLifetimeMs;

int BootWidget::lifetimeMs() { return s_lifetimeMs; }
void BootWidget::setLifetimeMs(int ms) { s_lifetimeMs = ms; }

BootWidget::BootWidget(QWidget* parent) : QImageDialog(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  SetImageBackgroud(QIAnyUtil::getResourcePath() + QIAnyUtil::Update() + "/image/start_bg.png");

  m_barMovie = new QMovie(QIAnyUtil::getResourcePath() + "/image/start_bar.gif");
  m_barLabel = new QLabel(this);
  m_barLabel->setMovie(m_barMovie);
  m_barMovie->start();
  m_barLabel->adjustSize();  // take the bar's size rather than a label's default
  m_barLabel->move(108, 390);

  m_closeTimer = new QTimer(this);
  connect(m_closeTimer, SIGNAL(timeout()), this, SLOT(TimeOut()));
  m_closeTimer->start(s_lifetimeMs);
  setCanGrad(false);
}

BootWidget::~BootWidget() {
  m_barMovie->stop();
  delete m_barMovie;
  delete m_barLabel;
}

int BootWidget::exec() {
  // When the owner's set-up outlived the splash, the timer has already
  // fired; entering the modal loop now would never return.
  if (m_timedOut) return result();
  return QImageDialog::exec();
}

void BootWidget::TimeOut() {
  m_closeTimer->stop();
  m_timedOut = true;
  close();
}
