#include "downtipdialog.h"

#include <QApplication>
#include <QDesktopWidget>
#include <QScreen>

#include "Online/addresscompletion.h"
#include "common/qianyutil.h"
#include "common/qimagebutton.h"
#include "common/qimagedialog.h"

DownTipDialog::DownTipDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("DownTipDialog"));
  resize(200, 31);
  setAttribute(Qt::WA_TranslucentBackground, true);
  // The frameless hint alone: a child of the page, moved over the player.
  setWindowFlags(Qt::FramelessWindowHint);
  m_btnDown = new QImageButton(this);
  m_btnDown->setObjectName(QStringLiteral("m_btnDown"));
  m_btnDown->setBtnImage(QIAnyUtil::getResourcePath() + "/image/Download_button.png");
  m_btnDown->move(0, 0);
  connect(m_btnDown, SIGNAL(clicked()), this, SLOT(OnBtnDown()));
}

DownTipDialog::~DownTipDialog() = default;

void DownTipDialog::OnBtnDown() {
  if (m_url.isEmpty() || !addresscompletion::isWebAddress(m_url)) return;
  emit emitUrl(m_url);

  // The notice belongs to the main window, not to this page: a page closed
  // while it fades takes nothing with it.
  QImageDialog* notice = QImageDialog::GetSingle(window());
  notice->setWindowFlags(Qt::Dialog);
  notice->SetImageBackgroud(QIAnyUtil::getResourcePath() + QIAnyUtil::Update() + "/image/add_information_bg.png");
  notice->show();
  const int desktopWidth = QApplication::desktop()->width();
  const QScreen* screen = QGuiApplication::primaryScreen();
  const int availableHeight = screen ? screen->availableGeometry().height() : notice->height();
  notice->move(desktopWidth - notice->width(), availableHeight - notice->height());
  notice->setTranslucentStart();
}

void DownTipDialog::OnBtnClose() {
  hide();
  emit emitClose();
}
