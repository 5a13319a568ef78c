/*
 * Draws the row of browser tabs and keeps one of them selected. Selecting goes through a tab's
 * emitTabChange: OnTab catches it, puts the former tab back to normal, moves m_curTab, sets the
 * arrows and passes the page on to the host. Closing runs the same way through emitTabClose, with
 * the neighbour selected before the host hears of the closed page. The signals are delivered at
 * once, so the order of statements around an emit matters. Positions are worked out while
 * painting, so a change to the row has to end in update().
 */
#include "onlineheadtabwidget.h"

#include <QAction>
#include <QCursor>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include "Online/onlineheadtoolwidget.h"
#include "Online/onlinewebwidget.h"
#include "Online/tabtitle.h"
#include "common/qianyutil.h"
#include "common/qimagebutton.h"

namespace {

const QString kNewTabTitle = QStringLiteral("New Tab");
const QString kEmptiedTabTitle = QStringLiteral("new tab");
constexpr int kTabHeight = 28;
constexpr int kTabSpacing = 15;

// Left edge of a tab's close mark.
constexpr int kCloseLeft = 5;

// Used for measuring and for drawing alike; with two different fonts, a title that passed the fit
// test could still overflow its box.
QFont tabFont() {
  QFont font(QStringLiteral("Tahoma"), 10, 50, false);
  return font;
}

}  // namespace

// ---------------------------------------------------------------- one tab

OnlingTabButton::OnlingTabButton(QWidget* parent) : QPushButton(parent) {
  setMinimumHeight(kTabHeight);
  setMaximumHeight(kTabHeight);
  setMouseTracking(true);
}

OnlingTabButton::~OnlingTabButton() { delete m_sprite; }

// The picture holds four frames side by side, so 480 pixels give a tab 120 wide. That quarter is
// also the upper limit: the layout can narrow a tab but not stretch it.
bool OnlingTabButton::setButton(QString image, QString title, QWidget* page) {
  delete m_sprite;
  m_sprite = new QPixmap(image);
  m_title = title;
  m_page = page;
  const int quarter = m_sprite->width() / 4;
  resize(quarter, m_sprite->height());
  setMaximumWidth(quarter);
  return true;
}

QSize OnlingTabButton::sizeHint() const {
  return QSize(m_sprite ? m_sprite->width() / 4 : 0, kTabHeight);
}

// Zero width lets the layout squeeze the tabs once they no longer fit at full width.
QSize OnlingTabButton::minimumSizeHint() const { return QSize(0, kTabHeight); }

void OnlingTabButton::setbtnCloseImage(QString image) {
  if (!m_btnClose) {
    m_btnClose = new QImageButton(this);
    m_btnClose->setObjectName(QStringLiteral("tabClose"));
    connect(m_btnClose, SIGNAL(clicked()), this, SLOT(OnClose()));
  }
  m_btnClose->setBtnImage(image);
}

void OnlingTabButton::setBtnState(QlingTabBtnState state) {
  // Hover is refused here: only enterEvent sets state 1, and it spares a selected tab.
  if (state == 1) return;
  // Announced before it is stored, so the strip puts the previous tab back
  // to normal before this one shows as selected.
  if (state == 2) emit emitTabChange(m_page);
  m_state = state;
  update();
}

void OnlingTabButton::TitleChange(QString title) {
  m_title = title;
  setToolTip(title);
  update();
}

// The tab may already be out of the strip when the emit returns, but deleteLater keeps it alive
// for the next line. Clearing the page matters for a last tab that stays: a second press then
// sends null, which OnBtnClose ignores.
void OnlingTabButton::OnClose() {
  emit emitTabClose(m_page);
  m_page = nullptr;
}

QRect OnlingTabButton::textBox() const {
  const int w = width(), h = height();
  // The text starts clear of the close mark, whatever the mark's size.
  const int left = m_btnClose ? qMax(16, kCloseLeft + m_btnClose->width() + 4) : 16;
  // Without a close mark the text starts at 16; a mark 20 wide moves it to 5 + 20 + 4 = 29. At
  // height 28 the top is 27 / 3 = 9, and as the corners are inclusive the box is 19 high.
  return QRect(QPoint(left, (h - 1) / 3), QPoint(w - 16, h - 1));
}

QString OnlingTabButton::shownTitle() const {
  const QRect box = textBox();
  if (box.width() <= 0 || box.height() <= 0) return QString();
  const QFontMetrics metrics(tabFont());
  // The callback tells whether a candidate fits: wrapped to the box's width, with a practically
  // unlimited height to measure in, it must come out no taller than the box.
  return tabtitle::shorten(m_title, [&](const QString& text) {
    return metrics.boundingRect(QRect(0, 0, box.width(), 100000), Qt::TextWrapAnywhere, text).height() <=
           box.height();
  });
}

void OnlingTabButton::paintEvent(QPaintEvent*) {
  if (!m_sprite || m_sprite->isNull()) return;
  QPainter painter(this);
  const int w = width(), h = height();
  const int quarter = m_sprite->width() / 4;
  // The state doubles as the frame number; any other value falls back to frame 0, the normal look.
  const int frame = (m_state == 1 || m_state == 2) ? m_state : 0;
  painter.drawPixmap(QRect(0, 0, w, h), *m_sprite, QRect(frame * quarter, 0, quarter, m_sprite->height()));
  if (m_btnClose) {
    // Beside the title's first line, where it reads as the tab's own mark.
    const int line = QFontMetrics(tabFont()).height();
    m_btnClose->move(kCloseLeft, qMax(0, textBox().top() + (line - m_btnClose->height()) / 2));
  }
  painter.setFont(tabFont());
  painter.setPen(m_state == 2 ? QColor(70, 165, 185) : QColor(121, 142, 146));
  painter.drawText(textBox(), Qt::AlignLeft | Qt::TextWrapAnywhere, shownTitle());
}

void OnlingTabButton::mousePressEvent(QMouseEvent* e) {
  // Another button only asks for the menu and leaves the selection alone. A left press selects at
  // once, without waiting for the release.
  if (e->button() != Qt::LeftButton) {
    emit emitShowMenu();
    return;
  }
  if (m_state == 2) return;
  m_state = 2;
  update();
  emit emitTabChange(m_page);
}

void OnlingTabButton::mouseReleaseEvent(QMouseEvent* e) { e->accept(); }

void OnlingTabButton::enterEvent(QEvent*) {
  setCursor(Qt::ArrowCursor);
  if (m_state != 2) {
    m_state = 1;
    update();
  }
}

void OnlingTabButton::leaveEvent(QEvent*) {
  if (m_state == 1) {
    m_state = 0;
    update();
  }
}

// ---------------------------------------------------------------- the strip

OnlineHeadTabWidget::OnlineHeadTabWidget(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("OnlineHeadTabWidget"));
  resize(666, 30);
  setMinimumSize(0, 30);
  setMaximumSize(16777215, 30);
  setWindowTitle(QStringLiteral("Form"));
  setMouseTracking(true);

  const QString image = QIAnyUtil::getResourcePath() + "/image/";
  auto arrow = [&](QImageButton*& b, const char* name, const char* text, const char* picture) {
    b = new QImageButton(this);
    b->setObjectName(QLatin1String(name));
    b->setText(QLatin1String(text));
    b->setBtnImage(image + QLatin1String(picture));
  };
  arrow(m_btnLeft, "m_btnLeft", "<-", "web_left_btn.png");
  arrow(m_btnNewTab, "m_btnNewTab", "+", "tab_addNew.png");
  arrow(m_btnRight, "m_btnRight", "->", "web_right_btn.png");
  m_btnwidget = new QWidget(this);
  m_btnwidget->setObjectName(QStringLiteral("m_btnwidget"));
  m_btnwidget->setFixedHeight(kTabHeight);
  m_tabBtnLayout = new QHBoxLayout(m_btnwidget);
  m_tabBtnLayout->setObjectName(QStringLiteral("m_tabBtnLayout"));
  m_tabBtnLayout->setContentsMargins(0, 0, 0, 0);
  m_tabBtnLayout->setSpacing(kTabSpacing);

  m_background = new QPixmap(image + "btn_bg.png");
  m_tabSprite = new QPixmap(image + "tab_btn.png");

  connect(m_btnLeft, SIGNAL(clicked()), this, SLOT(OnBtnLeft()));
  connect(m_btnRight, SIGNAL(clicked()), this, SLOT(OnBtnRight()));
  connect(m_btnNewTab, SIGNAL(clicked()), this, SLOT(OnAddNewTab()));

  m_menu = new QMenu(this);
  m_actionClose = new QAction(QStringLiteral("Close"), this);
  m_actionRefresh = new QAction(QStringLiteral("Refresh"), this);
  m_menu->addAction(m_actionClose);
  m_menu->addAction(m_actionRefresh);
  connect(m_actionClose, SIGNAL(triggered()), this, SLOT(OnActionClose()));
  connect(m_actionRefresh, SIGNAL(triggered()), this, SLOT(OnActionRefresh()));

  OnAddNewTab();
}

OnlineHeadTabWidget::~OnlineHeadTabWidget() {
  delete m_background;
  delete m_tabSprite;
  // The tabs, menu and actions are children; the pages are the host's.
  qDeleteAll(m_tabList);
  m_tabList.clear();
}

// Deselects the former tab silently, as state 0 emits nothing. The new tab is connected before it
// is returned, because the callers then set state 2 and OnTab has to receive that signal.
OnlingTabButton* OnlineHeadTabWidget::makeTab(QWidget* page) {
  if (m_curTab) {
    m_curTab->setBtnState(0);
    m_curTab = nullptr;
  }
  auto* tab = new OnlingTabButton(this);
  m_lastTab = tab;
  m_curTab = tab;
  tab->setButton(QIAnyUtil::getResourcePath() + "/image/tab_btn.png", kNewTabTitle, page);
  if (page) connect(page, SIGNAL(emitWebTitle(QString)), tab, SLOT(TitleChange(QString)));
  tab->setbtnCloseImage(QIAnyUtil::getResourcePath() + "/image/tab_close.png");
  m_tabList.append(tab);
  m_tabBtnLayout->addWidget(tab);
  connect(tab, SIGNAL(emitTabChange(QWidget*)), this, SLOT(OnTab(QWidget*)));
  connect(tab, SIGNAL(emitTabClose(QWidget*)), this, SLOT(OnBtnClose(QWidget*)));
  connect(tab, SIGNAL(emitShowMenu()), this, SLOT(ShowMenu()));
  return tab;
}

void OnlineHeadTabWidget::OnAddNewTab() {
  OnlingTabButton* tab = makeTab(nullptr);
  tab->show();
  tab->setBtnState(2);
  // Cleared after the selection, so the line ends up empty whatever a listener wrote during the
  // signal. If no tool bar exists yet, this call creates one without a parent, so one meant for a
  // window has to be made earlier.
  OnlineHeadToolWidget::GetToolWidget(nullptr)->setLineEditUrl(QString());
  m_btnRight->setEnabled(false);
  m_btnLeft->setEnabled(m_tabList.size() >= 2);
  update();
}

void OnlineHeadTabWidget::addNewTab(const QUrl&, QWidget* page) {
  OnlingTabButton* tab = makeTab(page);
  tab->setBtnState(2);
  m_btnRight->setEnabled(false);
  m_btnLeft->setEnabled(m_tabList.size() >= 2);
  update();
}

void OnlineHeadTabWidget::OnTab(QWidget* page) {
  // The tab is known only through sender(), so this has to be reached by a tab's signal, not
  // called directly.
  auto* tab = qobject_cast<OnlingTabButton*>(sender());
  if (m_curTab && m_curTab != tab) m_curTab->setBtnState(0);
  if (tab) m_curTab = tab;
  setBtnLREnable();
  emit emitTabChange(page);
  update();
}

void OnlineHeadTabWidget::removeTab(OnlingTabButton* tab) {
  const int i = m_tabList.indexOf(tab);
  if (i < 0) return;
  // The left neighbour takes over, or the right one when the first tab goes: closing index 2
  // selects 1, closing 0 also selects 1. This happens while the tab is still in the list, so OnTab
  // sets the arrows for the old count and the callers run setBtnLREnable again afterwards.
  if (tab == m_curTab) {
    m_curTab = nullptr;
    if (i > 0)
      m_tabList.at(i - 1)->setBtnState(2);
    else if (m_tabList.size() >= 2)
      m_tabList.at(1)->setBtnState(2);
  }
  m_tabList.removeAt(i);
  if (m_lastTab == tab) m_lastTab = nullptr;
  if (m_menuTab == tab) m_menuTab = nullptr;
  m_tabBtnLayout->removeWidget(tab);
  tab->hide();
  // The tab may be inside its own close signal; it goes once that returns.
  tab->deleteLater();
  update();
}

void OnlineHeadTabWidget::OnBtnClose(QWidget* page) {
  auto* tab = qobject_cast<OnlingTabButton*>(sender());
  if (!tab) {
    for (OnlingTabButton* t : m_tabList)
      if (page && t->getWidget() == page) tab = t;
  }
  if (m_tabList.size() <= 1 && !page) return;
  if (m_tabList.size() == 1) {
    // The last tab stays, as an empty one.
    m_tabList.first()->TitleChange(kEmptiedTabTitle);
    emit emitTabClose(page);
    return;
  }
  if (tab) removeTab(tab);
  setBtnLREnable();
  emit emitTabClose(page);
}

void OnlineHeadTabWidget::OnBtnLeft() {
  const int i = m_tabList.indexOf(m_curTab);
  if (i < 0) return;
  setBtnLREnable();
  // Selecting through setBtnState makes OnTab deselect the old tab and refresh the arrows, just as
  // a click would.
  if (i > 0) m_tabList.at(i - 1)->setBtnState(2);
  update();
}

void OnlineHeadTabWidget::OnBtnRight() {
  const int i = m_tabList.indexOf(m_curTab);
  if (i < 0) return;
  setBtnLREnable();
  if (i + 1 < m_tabList.size()) m_tabList.at(i + 1)->setBtnState(2);
  update();
}

// The menu opens without blocking, so the clicked tab is remembered until an action fires. It need
// not be the selected one.
void OnlineHeadTabWidget::ShowMenu() {
  m_menuTab = qobject_cast<OnlingTabButton*>(sender());
  m_menu->popup(QCursor::pos());
}

void OnlineHeadTabWidget::OnActionRefresh() {
  if (!m_menuTab) return;
  // An empty tab has no page, so the cast gives null and nothing is refreshed.
  if (auto* page = qobject_cast<OnlineWebWidget*>(m_menuTab->getWidget())) page->refreshWeb();
}

void OnlineHeadTabWidget::OnActionClose() {
  if (!m_menuTab) return;
  // Read before removeTab, which clears m_menuTab.
  QWidget* page = m_menuTab->getWidget();
  removeTab(m_menuTab);
  m_menuTab = nullptr;
  setBtnLREnable();
  emit emitTabClose(page);
}

void OnlineHeadTabWidget::setBtnLREnable() {
  if (m_tabList.size() >= 2) {
    m_btnLeft->setEnabled(m_curTab != m_tabList.first());
    m_btnRight->setEnabled(m_curTab != m_tabList.last());
    m_btnLeft->show();
    m_btnRight->show();
  } else {
    m_btnLeft->setEnabled(false);
    m_btnRight->setEnabled(false);
    m_btnLeft->hide();
    m_btnRight->hide();
  }
}

void OnlineHeadTabWidget::setBtnWidgetWidth() {
  const int W = width(), H = height();
  const int count = m_tabList.size();
  m_btnLeft->move(1, 3);
  if (count < 2) {
    m_btnRight->hide();
    m_btnLeft->hide();
  }
  m_btnwidget->setVisible(count > 0);
  const int available = W - 1 - 2 * m_btnLeft->width() - m_btnNewTab->width();
  const int quarter = m_tabSprite->width() / 4;
  // Full-width tabs while they fit (with the gaps between them); narrower ones after that.
  const int full = quarter * count + kTabSpacing * qMax(0, count - 1) + 1;
  // With tabs 120 wide and 605 pixels free, three tabs take 360 + 30 + 1 = 391; five would need
  // 661, so the area stays at 605 and the layout narrows them to 109 each.
  m_btnwidget->resize(full < available ? full : qMax(0, available), m_btnwidget->height());
  // isHidden() tells whether hide() was called; isVisible() would also be false while the whole
  // window is not shown.
  if (m_btnLeft->isHidden()) {
    m_btnwidget->move(1, H - m_btnwidget->height());
    m_btnNewTab->move(m_btnwidget->geometry().right(), 2);
  } else {
    m_btnwidget->move(m_btnLeft->width() + 1, H - m_btnwidget->height());
    m_btnRight->move(m_btnwidget->geometry().right(), 3);
    m_btnNewTab->move(m_btnRight->geometry().right(), 2);
  }
}

void OnlineHeadTabWidget::setBackgroundImge(QString path) {
  delete m_background;
  m_background = new QPixmap(path);
  update();
}

void OnlineHeadTabWidget::paintEvent(QPaintEvent*) {
  setBtnWidgetWidth();
  QPainter painter(this);
  if (m_background && !m_background->isNull()) painter.drawPixmap(rect(), *m_background);
}

void OnlineHeadTabWidget::enterEvent(QEvent*) { setCursor(Qt::ArrowCursor); }
