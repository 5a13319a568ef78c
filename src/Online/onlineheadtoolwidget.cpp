/*
 * Builds and paints the one tool bar of the browser and turns its clicks into signals. It knows
 * nothing about the pages: whoever listens acts on them and reports back through setLineEditUrl
 * and the two enable setters. Go and the Return key share one path, which completes the typed text
 * before it is sent out.
 */
#include "onlineheadtoolwidget.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QSpacerItem>

#include "Online/addresscompletion.h"
#include "common/qianyutil.h"
#include "common/qimagebutton.h"

// A QPointer turns null by itself when the bar is deleted, for example with its parent, so
// GetToolWidget does not hand out a dangling pointer.
QPointer<OnlineHeadToolWidget> OnlineHeadToolWidget::s_toolWidget;

OnlineHeadToolWidget* OnlineHeadToolWidget::GetToolWidget(QWidget* parent) {
  if (!s_toolWidget) s_toolWidget = new OnlineHeadToolWidget(parent);
  return s_toolWidget;
}

OnlineHeadToolWidget::OnlineHeadToolWidget(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("OnlineHeadToolWidget"));
  resize(859, 25);
  setMinimumSize(0, 25);
  setMaximumSize(16777215, 25);
  setWindowTitle(QStringLiteral("Form"));
  m_layout = new QHBoxLayout(this);
  m_layout->setObjectName(QStringLiteral("m_layout"));
  m_layout->setContentsMargins(0, 0, 0, 0);

  const QString image = QIAnyUtil::getResourcePath() + "/image/";
  auto button = [&](QImageButton*& b, const char* name, const char* picture, const char* tip) {
    b = new QImageButton(this);
    b->setObjectName(QLatin1String(name));
    b->setBtnImage(image + QLatin1String(picture));
    b->setToolTip(QLatin1String(tip));
  };
  auto spacer = [&](int w, int h) {
    // The layout owns the spacers. They keep at least this size, and extra width goes to the
    // address line, whose horizontal policy is expanding.
    m_layout->addItem(new QSpacerItem(w, h, QSizePolicy::Minimum, QSizePolicy::Minimum));
  };
  button(m_btnHomePage, "m_btnHomePage", "web_btn_home.png", "Home");
  button(m_btnPrevPage, "m_btnPrevPage", "web_btn_left.png", "Prev");
  button(m_btnAfterPage, "m_btnAfterPage", "web_btn_right.png", "Next");
  button(m_btnRefreshPage, "m_btnRefreshPage", "web_btn_refresh.png", "Refresh");
  m_lineEdit = new QLineEdit(this);
  m_lineEdit->setObjectName(QStringLiteral("m_lineEdit"));
  m_lineEdit->setMinimumSize(0, 16);
  button(m_btnCopy, "m_btnCopy", "btn_copy.png", "Copy");
  button(m_btnGoUrl, "m_btnGoUrl", "btn_next.png", "Go");

  spacer(13, 20);
  m_layout->addWidget(m_btnHomePage);
  spacer(15, 20);
  m_layout->addWidget(m_btnPrevPage);
  spacer(15, 20);
  m_layout->addWidget(m_btnAfterPage);
  spacer(15, 20);
  m_layout->addWidget(m_btnRefreshPage);
  m_layout->addWidget(m_lineEdit);
  m_layout->addWidget(m_btnCopy);
  spacer(13, 13);
  m_layout->addWidget(m_btnGoUrl);
  // Go stands clear of the window's right edge, as Home of the left one.
  spacer(13, 20);

  connect(m_btnHomePage, SIGNAL(clicked()), this, SLOT(OnHomePage()));
  connect(m_btnPrevPage, SIGNAL(clicked()), this, SLOT(OnPrevPage()));
  connect(m_btnAfterPage, SIGNAL(clicked()), this, SLOT(OnAfterPage()));
  connect(m_btnRefreshPage, SIGNAL(clicked()), this, SLOT(OnRefreshPage()));
  connect(m_btnGoUrl, SIGNAL(clicked()), this, SLOT(OpenAddressRUL()));
  connect(m_btnCopy, SIGNAL(clicked()), this, SLOT(OnCopyUrl()));
  connect(m_lineEdit, SIGNAL(returnPressed()), this, SLOT(OpenAddressRUL()));

  setMouseTracking(true);
  // Nothing here follows the history, so both stay off until the enable setters are called.
  m_btnPrevPage->setEnabled(false);
  m_btnAfterPage->setEnabled(false);
}

OnlineHeadToolWidget::~OnlineHeadToolWidget() = default;

// Setting the text does not emit returnPressed, so showing an address does not load it.
void OnlineHeadToolWidget::setLineEditUrl(QString url) { m_lineEdit->setText(url); }
QString OnlineHeadToolWidget::GetLineEditUrl() const { return m_lineEdit->text(); }
void OnlineHeadToolWidget::setbBtnBackEnable(bool enable) { m_btnPrevPage->setEnabled(enable); }
void OnlineHeadToolWidget::setbBtnForwardEnable(bool enable) { m_btnAfterPage->setEnabled(enable); }

void OnlineHeadToolWidget::OnHomePage() { emit emitHomePage(); }
void OnlineHeadToolWidget::OnPrevPage() { emit emitPrevPage(); }
void OnlineHeadToolWidget::OnAfterPage() { emit emitAfterPage(); }
void OnlineHeadToolWidget::OnRefreshPage() { emit emitRefreshPage(); }

void OnlineHeadToolWidget::OpenAddressRUL() {
  // The completed address goes only into the signal; the line keeps what was typed until
  // setLineEditUrl replaces it.
  const QString address = addresscompletion::complete(m_lineEdit->text());
  if (!address.isEmpty()) emit emitLoadUrl(address);
}

void OnlineHeadToolWidget::OnCopyUrl() {
  // Takes the line as it stands, without completing it, and puts it on the ordinary clipboard
  // rather than the mouse selection of X11.
  QApplication::clipboard()->setText(m_lineEdit->text(), QClipboard::Clipboard);
}

void OnlineHeadToolWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(222, 241, 244));
  // A one pixel line along the bottom, one pixel in from each side: at 859 by 25 it covers x 1 to
  // 857 on row 24. Up to width 2 nothing would be left of it.
  if (width() > 2) painter.fillRect(QRect(1, height() - 1, width() - 2, 1), QColor(127, 157, 185));
}

void OnlineHeadToolWidget::enterEvent(QEvent* e) {
  setCursor(Qt::ArrowCursor);
  QWidget::enterEvent(e);
}
