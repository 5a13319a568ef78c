/*
 * Shows one usual site as a picture with a title, or an add sign when the cell is empty. A press
 * opens the site or starts an add, which runs from the dialog through addSite to a page load in a
 * web view that is not shown; Finished then draws the page into a picture, saves it and records
 * the site. The load's signals count only while m_adding is set. A cell is empty exactly when its
 * picture widget is hidden, so showing or hiding that widget changes what a press does.
 */
#include "onlineusuallywebitem.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QPixmap>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>
#include <QWebView>

#include "Online/addnewwebdialog.h"
#include "Online/addresscompletion.h"
#include "Online/usualsites.h"
#include "common/qianyutil.h"
#include "common/qimagewidget.h"
#include "common/retractlabel.h"
#include "common/roundrectimagewidget.h"

namespace {

// A page picture is the page at its own size; very long pages are cut, as
// the cell shows only their top anyway.
constexpr int kMaxPictureSide = 4096;

QString resource(const char* path) { return QIAnyUtil::getResourcePath() + QLatin1String(path); }

}  // namespace

OnlineUsuallyWebItem::OnlineUsuallyWebItem(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("OnlineUsuallyWebItem"));
  setWindowTitle(QStringLiteral("Form"));
  setFixedSize(150, 130);

  m_webImage = new RoundRectImageWidget(this);
  m_webImage->setObjectName(QStringLiteral("m_webImage"));
  m_webImage->move(0, 0);
  m_webImage->setFixedSize(150, 106);
  m_labTitle = new RetractLabel(this);
  m_labTitle->setObjectName(QStringLiteral("m_labTitle"));
  m_labTitle->setFont(QFont(QStringLiteral("Arial"), 10));
  // At least one line of the font the system puts in Arial's place: a lower
  // label would shorten every title to "...".
  m_labTitle->setGeometry(0, 108, 150, qMax(20, QFontMetrics(m_labTitle->font()).height()));
  m_labTitle->setAlignment(Qt::AlignCenter);
  m_labTitle->setText(QStringLiteral("TextLabel"));
  m_smallLogo = new QImageWidget(this);
  m_smallLogo->setObjectName(QStringLiteral("m_smallLogo"));
  m_smallLogo->setGeometry(10, 120, 21, 16);
  m_webImage->hide();
  m_labTitle->hide();
  m_smallLogo->hide();

  m_addSign = new QPixmap(resource("/image/add_btn.png"));
  m_background = new QPixmap(resource("/image/bottom_selectbg.png"));
  m_hoverBackground = new QPixmap(resource("/image/selectbg.png"));

  // The picture widget covers the upper part of the cell, and presses on it arrive as a signal;
  // those elsewhere come through mousePressEvent. Both end in ItemPress.
  connect(m_webImage, SIGNAL(emitPress()), this, SLOT(ItemPress()));
  connect(m_webImage, SIGNAL(emitBtnClose()), this, SLOT(OnBtnClose()));
}

OnlineUsuallyWebItem::~OnlineUsuallyWebItem() {
  delete m_webView;  // made without parent
  delete m_loadingLabel;
  delete m_loadingMovie;
  delete m_addSign;
  delete m_background;
  delete m_hoverBackground;
  delete m_webImage;
}

// isHidden() reports an explicit hide only, so a filled cell in a window not yet shown still
// counts as filled.
bool OnlineUsuallyWebItem::isEmptyCell() const { return m_webImage->isHidden(); }

void OnlineUsuallyWebItem::setURLTitle(QString title) {
  m_title = title;
  m_labTitle->setText(title);
  m_labTitle->show();
}

void OnlineUsuallyWebItem::setWebImage(QString path) {
  m_picturePath = path;
  m_webImage->setImage(path);
  m_webImage->show();
}

void OnlineUsuallyWebItem::setLogoImage(QString path) {
  m_smallLogo->SetImageBackgroud(path, true);
  m_smallLogo->show();
}

void OnlineUsuallyWebItem::setUrl(QString url, QString title) {
  if (url.isEmpty()) return;
  m_url = url;
  setURLTitle(title);
  // Nothing is loaded here: the path follows from the title, as in Finished, so the same title
  // leads to the picture an earlier add saved.
  setWebImage(usualsites::thumbnailPath(title));
}

void OnlineUsuallyWebItem::ItemPress() {
  if (isEmptyCell()) {
    AddWeb();
    return;
  }
  if (!m_url.isEmpty()) emit emitOpenUrl(m_url);
}

void OnlineUsuallyWebItem::AddWeb() {
  AddNewWebDialog* dialog = AddNewWebDialog::Install(nullptr);
  dialog->exec();
  addSite(dialog->getUrl(), dialog->getTitle());
}

void OnlineUsuallyWebItem::stopLoading() {
  if (m_loadingMovie) m_loadingMovie->stop();
  if (m_loadingLabel) m_loadingLabel->hide();
}

void OnlineUsuallyWebItem::addSite(const QString& url, const QString& title) {
  m_url = url;
  setURLTitle(title);
  if (url.isEmpty()) return;
  const QString address = addresscompletion::complete(url);
  if (address.isEmpty()) {
    // Nothing that can be loaded: the cell goes back to empty instead of
    // waiting for a page that never comes.
    OnBtnClose();
    emit emitAddFinished(false);
    return;
  }
  if (!m_loadingLabel) {
    m_loadingLabel = new QLabel(this);
    m_loadingLabel->setObjectName(QStringLiteral("loadingLabel"));
    m_loadingMovie = new QMovie(resource("/image/web_loading.gif"));
    m_loadingLabel->setMovie(m_loadingMovie);
    m_loadingLabel->move(48, 32);
  }
  m_loadingMovie->start();
  // Done after start(), so the movie has a frame for the label to take its size from.
  m_loadingLabel->adjustSize();
  m_loadingLabel->show();
  if (!m_webView) {
    m_webView = new QWebView(nullptr);
    m_webView->settings()->setAttribute(QWebSettings::PluginsEnabled, false);
    connect(m_webView, SIGNAL(loadFinished(bool)), this, SLOT(Finished(bool)));
    connect(m_webView, SIGNAL(titleChanged(QString)), this, SLOT(GetTitle(QString)));
  }
  m_url = address;
  // Set before load(), so that signals sent during the call already count.
  m_adding = true;
  m_webView->load(QUrl(address));
  update();
}

void OnlineUsuallyWebItem::GetTitle(QString title) {
  // A title given by the user wins; otherwise the page's first non-empty title is taken.
  if (m_adding && m_title.isEmpty()) setURLTitle(title);
}

void OnlineUsuallyWebItem::Finished(bool ok) {
  // Only the load an add started counts; later loads the page makes by
  // itself change nothing.
  if (!m_adding) return;
  m_adding = false;
  stopLoading();
  if (!ok) {
    // A page that did not load is not kept as a usual site.
    setWebImage(resource("/image/web_icon_nothing.png"));
    emit emitAddFinished(false);
    return;
  }
  QWebFrame* frame = m_webView->page()->mainFrame();
  QSize size = frame->contentsSize();
  if (size.isEmpty()) size = m_webView->page()->viewportSize();
  // A page of 1200 by 9000 becomes a picture of 1200 by 4096, about 20 MB at four bytes a pixel.
  size = size.boundedTo(QSize(kMaxPictureSide, kMaxPictureSide));
  QImage picture(size, QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::transparent);
  // An image that could not be allocated is null, and painting on it is skipped.
  if (!picture.isNull()) {
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // render() paints only what lies in the viewport, so the viewport is opened to the whole page;
    // the picture's edge cuts off the rest.
    m_webView->page()->setViewportSize(frame->contentsSize());
    frame->render(&painter);
    painter.end();
  }
  if (m_title.isEmpty()) setURLTitle(m_webView->title());
  // The title has to be settled by now, since the path is made from it.
  const QString path = usualsites::thumbnailPath(m_title);
  // save() does not create missing folders.
  QDir().mkpath(QFileInfo(path).absolutePath());
  picture.save(path);
  setWebImage(path);
  // The cell's place in the sites file is read from its accessible name, which has to be set
  // beforehand. A negative index skips the record, and listeners get false though the picture
  // stays.
  const int cell = usualsites::cellIndex(accessibleName());
  const bool recorded =
      cell >= 0 && usualsites::record(m_sitesFile.isEmpty() ? usualsites::filePath() : m_sitesFile, cell,
                                      usualsites::Site{m_url, m_title});
  emit emitAddFinished(recorded);
}

// addSite also uses this to undo a start. Only the cell is emptied; the sites file and the saved
// picture are not touched here.
void OnlineUsuallyWebItem::OnBtnClose() {
  if (m_adding) {
    // Cleared before stop(), so a loadFinished that stop() sets off is ignored by Finished.
    m_adding = false;
    if (m_webView) m_webView->stop();
    stopLoading();
  }
  m_webImage->hide();
  m_smallLogo->hide();
  m_labTitle->hide();
  m_labTitle->setText(QString());
  m_title.clear();
  m_url.clear();
  update();
}

void OnlineUsuallyWebItem::mousePressEvent(QMouseEvent*) { ItemPress(); }

void OnlineUsuallyWebItem::enterEvent(QEvent*) {
  m_hover = true;
  update();
}

void OnlineUsuallyWebItem::leaveEvent(QEvent*) {
  m_hover = false;
  update();
}

void OnlineUsuallyWebItem::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect part(5, 4, 150, 110);
  const QRect target(0, 0, width(), 107);
  painter.drawPixmap(target, *m_background, part);
  if (m_loadingLabel && m_loadingLabel->isVisible()) return;
  if (m_addSign->isNull()) return;
  const int quarter = m_addSign->width() / 4;
  const int frame = m_hover ? 2 : 0;
  painter.drawPixmap(target, m_hover ? *m_hoverBackground : *m_background, part);
  // With a sign picture of 200 by 40 the frame is 50 wide and lands at (50, 33); under the
  // pointer, frame 2 is cut from x = 100.
  const QPoint at((width() - quarter) / 2, (106 - m_addSign->height()) / 2);
  painter.drawPixmap(at, *m_addSign, QRect(frame * quarter, 0, quarter, m_addSign->height()));
}
