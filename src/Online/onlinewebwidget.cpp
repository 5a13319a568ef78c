/*
 * Drives one web page. A clicked link is stopped in the page object and comes back as a signal,
 * which the widget turns into a load of its own or passes on as openUrl. Loads, refreshes and
 * history steps stop the view, start the navigation, then bring the tool bar and the hover timer
 * up to date. Title and load-end signals lead to the search for a media link, whose address goes
 * to the download tip. Meanwhile the timer keeps locating the player and has the tip shown or
 * hidden.
 */
#include "onlinewebwidget.h"

#include <QCursor>
#include <QDebug>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebElement>
#include <QWebFrame>
#include <QWebHistory>
#include <QWebSettings>

#include "Online/downtipdialog.h"
#include "Online/mediadetection.h"
#include "Online/onlineheadtoolwidget.h"
#include "Online/usualsites.h"

namespace mediadetection {

// Lets the searches in mediadetection walk live page elements. The specialisation has to sit in
// that namespace and come before the first findPlayerBox() or findMediaLink() call on a
// QWebElement, or those would be built on the general template.
template <>
struct ElementTraits<QWebElement> {
  static bool isNull(const QWebElement& e) { return e.isNull(); }
  static QWebElement firstChild(const QWebElement& e) { return e.firstChild(); }
  static QWebElement nextSibling(const QWebElement& e) { return e.nextSibling(); }
  static QWebElement parent(const QWebElement& e) { return e.parent(); }
  static QString tagName(const QWebElement& e) { return e.tagName(); }
  static QString attribute(const QWebElement& e, const QString& name) { return e.attribute(name); }
};

}  // namespace mediadetection

namespace {

OnlineHeadToolWidget* toolBar() { return OnlineHeadToolWidget::GetToolWidget(nullptr); }

void pluginsOff(QWebView* view) { view->settings()->setAttribute(QWebSettings::PluginsEnabled, false); }

}  // namespace

// ---------------------------------------------------------------- page object

OnlineWebPage::OnlineWebPage(QWidget* parent) : QWebPage(parent) {}

bool OnlineWebPage::acceptNavigationRequest(QWebFrame* frame, const QNetworkRequest& request,
                                            QWebPage::NavigationType type) {
  if (type == QWebPage::NavigationTypeLinkClicked) {
    // A null frame means the link asks for a new window, so it goes out as openLink, as does a
    // link inside a subframe.
    if (frame && frame == mainFrame())
      emit loadLink(request.url());
    else
      emit openLink(request.url());
    // False cancels the navigation the click began; the slot behind the signal does the loading.
    // That load comes back here with a type other than a click and passes through below, so it is
    // not caught twice.
    return false;
  }
  return QWebPage::acceptNavigationRequest(frame, request, type);
}

// ---------------------------------------------------------------- view

MyWebView::MyWebView(QWidget* parent) : QWebView(parent) {
  m_timer = new QTimer(this);
  m_timer->setInterval(kHoverIntervalMs);
  connect(m_timer, SIGNAL(timeout()), this, SLOT(UpdateTimer()));
  m_timer->start();
}

MyWebView::~MyWebView() {
  m_timer->stop();
  delete m_timer;
}

void MyWebView::GetPlayerRect() {
  // Cleared first, so that leaving a video page or losing the player box does not keep the tip at
  // an old place.
  m_playerRect = mediadetection::emptyPlayerRect();
  if (!mediadetection::isVideoSiteAddress(url().toString())) return;
  const QWebElement box = mediadetection::findPlayerBox(page()->mainFrame()->documentElement());
  if (!box.isNull()) m_playerRect = box.geometry();
}

void MyWebView::UpdateTimer() {
  // Looked up anew on each tick, since scripts and resizing can move the player without a new
  // load.
  GetPlayerRect();
  const QPoint cursor = mapFromGlobal(QCursor::pos());
  const QWebFrame* frame = page()->mainFrame();
  // The box is measured in the page's content and the cursor in the view, so both scroll offsets
  // are needed to compare them.
  const auto at = mediadetection::tipPoint(m_playerRect, cursor, frame->scrollBarValue(Qt::Horizontal),
                                           frame->scrollBarValue(Qt::Vertical));
  if (at)
    emit emitShowDownTip(true, *at);
  else
    emit emitShowDownTip(false, QPoint(0, 0));
}

void MyWebView::StopTimer() { m_timer->stop(); }

// Also revives the watch after the tip's close signal stopped it: load(), refreshWeb() and a
// successful history step call this.
void MyWebView::StartTimer() { m_timer->start(kHoverIntervalMs); }

// ---------------------------------------------------------------- page widget

OnlineWebWidget::OnlineWebWidget(QWidget* parent) : QWidget(parent) {
  if (objectName().isEmpty()) setObjectName(QStringLiteral("OnlineWebWidget"));
  resize(867, 559);
  setWindowTitle(QStringLiteral("Form"));
  // The page's own layout, without margins, so the view fills the page.
  m_webLayout = new QVBoxLayout(this);
  m_webLayout->setObjectName(QStringLiteral("m_webLayout"));
  m_webLayout->setContentsMargins(0, 0, 0, 0);

  setAttribute(Qt::WA_TranslucentBackground, false);
  setMouseTracking(true);

  m_page = new OnlineWebPage(this);
  m_view = new MyWebView(nullptr);
  // The page object stays owned by this widget, because a view deletes its page just when it is
  // the page's parent.
  m_view->setPage(m_page);
  // Has to follow setPage(): a view's settings are those of its current page, so set earlier they
  // would go to the page being replaced.
  pluginsOff(m_view);
  m_webLayout->addWidget(m_view);
  m_tip = new DownTipDialog(this);
  m_tip->hide();

  connect(m_page, SIGNAL(loadLink(QUrl)), this, SLOT(loadLink(QUrl)));
  connect(m_page, SIGNAL(openLink(QUrl)), this, SIGNAL(openUrl(QUrl)));
  connect(m_view, SIGNAL(loadFinished(bool)), this, SLOT(urlLoadFinished(bool)));
  connect(m_view, SIGNAL(titleChanged(QString)), this, SLOT(Title(QString)));
  connect(m_view, SIGNAL(loadProgress(int)), this, SLOT(Progress(int)));
  connect(m_view, SIGNAL(emitShowDownTip(bool,QPoint)), this, SLOT(ShowDownTip(bool,QPoint)));
  connect(m_tip, SIGNAL(emitClose()), m_view, SLOT(StopTimer()));
  connect(m_tip, SIGNAL(emitUrl(QString)), this, SIGNAL(emitDownUrl(QString)));
}

OnlineWebWidget::~OnlineWebWidget() {
  // The view goes before the page object it shows (a child of this widget).
  delete m_view;
  m_view = nullptr;
  delete m_tip;
}

QString OnlineWebWidget::homePageAddress() { return usualsites::homePage(); }

void OnlineWebWidget::putAddress(const QString& address) {
  if (address != toolBar()->GetLineEditUrl()) toolBar()->setLineEditUrl(address);
}

// With backAlwaysOn the back button is enabled without asking the history, which may not yet count
// the page being left when a load has just begun. If there turns out to be nothing to go back to,
// PrevPage() disables the button when pressed.
void OnlineWebWidget::syncHistoryButtons(bool backAlwaysOn) {
  QWebHistory* history = m_view->history();
  toolBar()->setbBtnForwardEnable(history->canGoForward());
  toolBar()->setbBtnBackEnable(backAlwaysOn || history->canGoBack());
}

void OnlineWebWidget::loadLink(const QUrl& url) { load(url, false); }

void OnlineWebWidget::load(const QUrl& url, bool forcedHome) {
  const QString home = homePageAddress();
  // The guard hears of the load before it starts, as Title() asks it later whether the home page
  // was sent elsewhere. The home address goes through QUrl so that both addresses are spelled by
  // the same rules.
  m_home.loading(url.toString(), home.isEmpty() ? QString() : QUrl(home).toString(), forcedHome);
  m_view->stop();
  if (url == m_view->url())
    m_view->reload();
  else
    m_view->load(url);
  // Taken from the argument, because the view may still report the old page at this point.
  putAddress(url.toString());
  syncHistoryButtons(true);
  m_view->StartTimer();
}

void OnlineWebWidget::refreshWeb() {
  m_view->stop();
  m_view->reload();
  m_view->StartTimer();
  syncHistoryButtons(false);
}

void OnlineWebWidget::NextPage() {
  if (!m_view->history()->canGoForward()) {
    toolBar()->setbBtnForwardEnable(false);
    return;
  }
  m_view->stop();
  m_view->forward();
  syncHistoryButtons(false);
  m_view->StartTimer();
}

bool OnlineWebWidget::PrevPage() {
  if (!m_view->history()->canGoBack()) {
    toolBar()->setbBtnBackEnable(false);
    return false;
  }
  m_view->stop();
  m_view->back();
  syncHistoryButtons(false);
  m_view->StartTimer();
  return true;
}

void OnlineWebWidget::Stop() { m_view->stop(); }

// QWidget::setHidden() is not virtual, so the tool bar follows just when the call is made through
// this class; a call through a QWidget pointer, or show(), skips it.
void OnlineWebWidget::setHidden(bool hidden) {
  QWidget::setHidden(hidden);
  if (hidden) return;
  putAddress(m_view->url().toString());
  syncHistoryButtons(false);
}

void OnlineWebWidget::MainWindowExit() {
  m_view->stop();
  // Comes before the hide, so that no later tick brings the tip back.
  m_view->StopTimer();
  m_tip->hide();
  pluginsOff(m_view);
}

void OnlineWebWidget::Title(QString title) {
  syncHistoryButtons(true);
  emit emitWebTitle(title);
  // A hidden page still passes its title on above, but the address field is left to the page on
  // show.
  if (isHidden()) return;
  const QString home = homePageAddress();
  if (!home.isEmpty() && m_home.titleChanged(m_view->url().toString(), QUrl(home).toString())) {
    // The site sent the home page elsewhere: back to it, once.
    load(QUrl(home), true);
    return;
  }
  putAddress(m_view->url().toString());
  // The title can arrive well before the load ends, so the media link is looked for already;
  // loadFinished repeats the search on the complete page.
  urlLoadFinished(true);
}

void OnlineWebWidget::urlLoadFinished(bool ok) {
  if (!ok) {
    emit emitWebTitle(QStringLiteral("error!"));
    return;
  }
  if (isHidden()) return;
  const QString address = m_view->url().toString();
  if (!mediadetection::isVideoSiteAddress(address)) return;
  const QString href = mediadetection::findMediaLink(m_page->mainFrame()->documentElement());
  if (href.isEmpty()) return;
  putAddress(href);
  m_tip->setUrl(mediadetection::downloadableAddress(href, m_view->url()));
}

void OnlineWebWidget::Progress(int percent) { qDebug() << "OnlineWebWidget::Progress" << percent; }

void OnlineWebWidget::ShowDownTip(bool show, QPoint at) {
  if (!show) {
    m_tip->hide();
    return;
  }
  // Moved before it is shown, so the tip does not appear at its previous place first.
  m_tip->move(at.x() - mediadetection::kTipShiftX, at.y() - mediadetection::kTipShiftY);
  m_tip->show();
  m_tip->raise();
}

void OnlineWebWidget::enterEvent(QEvent* e) {
  setCursor(Qt::ArrowCursor);
  QWidget::enterEvent(e);
}
