/*
 * Builds the band and turns clicks on it into signals. A paste click runs the clipboard text
 * through DownloadTaskList::addressesIn, emits emitAddDowningBar once per address and selects the
 * downloading tab. A tab click moves the selection and emits emitShowWindow, which carries no
 * argument, so a receiver learns the chosen tab from getNotEnableBtnName. The selection lives both
 * in m_selected and in the disabled state of the tab buttons, and the two have to change together.
 * Row counts are pushed in from outside through the setters and kept for getFileCount.
 */
#include "downloadheadwidget.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QSpacerItem>

#include "common/informationdialog.h"
#include "common/qianyutil.h"
#include "common/qimagebutton.h"
#include "common/qtextimagebutton.h"
#include "downloadtasklist.h"

namespace {

// Full path of a picture: "btn_bg.png" gives the resource path followed by /image/btn_bg.png.
QString image(const char* name) {
  return QIAnyUtil::getResourcePath() + QStringLiteral("/image/") + QLatin1String(name);
}

}  // namespace

DownloadHeadWidget::DownloadHeadWidget(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("DownloadHeadWidget"));
  resize(782, 199);
  setMinimumHeight(50);
  setMaximumHeight(500);
  m_gridLayout = new QGridLayout(this);
  m_gridLayout->setHorizontalSpacing(5);
  m_gridLayout->setVerticalSpacing(0);
  m_gridLayout->setContentsMargins(25, 0, 10, 0);
  m_btnPasteUrl = new QImageButton(this);
  m_btnDownLoading = new QTextImageButton(this);
  m_btnDownLoaded = new QTextImageButton(this);
  m_btnConverted = new QTextImageButton(this);
  m_laDandC = new QLabel(QStringLiteral("Download then Convert"), this);
  m_btnOnOFF = new QImageButton(this);
  // The controls share grid row 1. The expanding spacers in rows 0 and 2 keep them vertically
  // centred, and the one in column 8 pushes the label and switch to the right edge.
  m_gridLayout->addWidget(m_btnPasteUrl, 1, 0);
  m_gridLayout->addItem(new QSpacerItem(20, 20, QSizePolicy::Fixed, QSizePolicy::Minimum), 1, 1);
  m_gridLayout->addWidget(m_btnDownLoading, 1, 2);
  m_gridLayout->addItem(new QSpacerItem(20, 20, QSizePolicy::Fixed, QSizePolicy::Minimum), 1, 3);
  m_gridLayout->addWidget(m_btnDownLoaded, 1, 4);
  m_gridLayout->addItem(new QSpacerItem(20, 20, QSizePolicy::Fixed, QSizePolicy::Minimum), 1, 5);
  m_gridLayout->addWidget(m_btnConverted, 1, 6);
  m_gridLayout->addItem(new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), 0, 6);
  m_gridLayout->addItem(new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), 2, 6);
  m_gridLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 8);
  m_gridLayout->addWidget(m_laDandC, 1, 9);
  m_gridLayout->addWidget(m_btnOnOFF, 1, 10);
  m_laDandC->setFixedWidth(140);
  QFont font(QStringLiteral("Arial"));
  font.setWeight(75);
  m_laDandC->setFont(font);
  QPalette palette = m_laDandC->palette();
  palette.setColor(QPalette::Active, QPalette::WindowText, QColor(83, 98, 112));
  palette.setColor(QPalette::Inactive, QPalette::WindowText, QColor(83, 98, 112));
  palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(118, 116, 108));
  m_laDandC->setPalette(palette);
  setMouseTracking(true);
  m_background = new QPixmap(image("btn_bg.png"));
  // Needs all the buttons to exist, because it names them, sets their pictures and picks the first
  // selection.
  InitBtn();
  InitConncet();
  m_laDandC->hide();
  m_btnOnOFF->hide();
}

// The pixmap is no QObject, so no parent frees it. The dialog is a child of this widget; deleting
// it here takes it off the child list, so QWidget does not delete it again. It is still null if it
// was never shown, which delete accepts.
DownloadHeadWidget::~DownloadHeadWidget() {
  m_selected = nullptr;
  delete m_background;
  delete m_pasteInfo;
}

// The object names set here are keys: getFileCount compares against them and getNotEnableBtnName
// returns them, so changing one also changes what callers must pass and expect.
void DownloadHeadWidget::InitBtn() {
  struct Tab {
    QTextImageButton* button;
    const char* name;
    const char* picture;
    int x;
  } tabs[] = {
      {m_btnConverted, "Converted", "BTN_Converted.png", 100},
      {m_btnDownLoaded, "Downloaded", "BTN_Downloaded.png", 112},
      {m_btnDownLoading, "Downloading", "BTN_Downloading.png", 118},
  };
  for (const Tab& tab : tabs) {
    tab.button->setObjectName(QLatin1String(tab.name));
    tab.button->setBtnImageAndText(image(tab.picture), QStringLiteral("%1").arg(0));
    tab.button->setTextPOS(tab.x, -2);
  }
  m_btnDownLoading->setEnabled(false);
  m_selected = m_btnDownLoading;
  m_btnOnOFF->setBtnImage(image("OFF_btn.png"));
  m_btnPasteUrl->setBtnImage(image("BTN_Paste_URL.png"));
}

// These connections are matched by name at run time: a renamed slot still compiles, but its button
// stops working. A second call would make each click run its slot twice.
void DownloadHeadWidget::InitConncet() {
  connect(m_btnPasteUrl, SIGNAL(clicked()), this, SLOT(OnPasteURL()));
  connect(m_btnDownLoading, SIGNAL(clicked()), this, SLOT(OnDownloading()));
  connect(m_btnDownLoaded, SIGNAL(clicked()), this, SLOT(OnDownloaded()));
  connect(m_btnConverted, SIGNAL(clicked()), this, SLOT(OnConverted()));
  connect(m_btnOnOFF, SIGNAL(clicked()), this, SLOT(OnPasteONOFF()));
}

// Enables the old tab before disabling the new one. In the reverse order, selecting the current
// tab again, as a paste on the downloading tab does, would leave it enabled and no tab marked.
void DownloadHeadWidget::select(QTextImageButton* tab) {
  if (m_selected) m_selected->setEnabled(true);
  m_selected = tab;
  tab->setEnabled(false);
}

// Builds the dialog on first use and shows the same one afterwards.
void DownloadHeadWidget::showPasteInformation() {
  if (!m_pasteInfo) {
    m_pasteInfo = new InformationDialog(this);
    m_pasteInfo->setAttribute(Qt::WA_TranslucentBackground);
    m_pasteInfo->setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint);
    m_pasteInfo->SetImageBackgroud(QStringLiteral("/image/Clipboard_information.png"));
    m_pasteInfo->setBtnImage(image("OK_btn.png"), QString(), QString());
    // Worked out from the dialog's size at this point: 400 by 200 would put the button at 273,
    // 145.
    m_pasteInfo->setBtnOKPos(m_pasteInfo->width() - 127, m_pasteInfo->height() - 55);
  }
  m_pasteInfo->show();
}

void DownloadHeadWidget::OnPasteURL() {
  QClipboard* clipboard = QApplication::clipboard();
  const QString text = clipboard->text(QClipboard::Clipboard);
  // Only addresses reach the list, one per line, without the blanks around
  // them; text with none counts as nothing pasted.
  QStringList rejected;
  const QStringList addresses = DownloadTaskList::addressesIn(text, &rejected);
  if (addresses.isEmpty()) {
    showPasteInformation();
    return;
  }
  for (const QString& address : addresses) emit emitAddDowningBar(address);
  // Emptied only after the addresses were handed on, so a second click does not add them again.
  // When no address was found, the early return leaves both the clipboard and the selected tab
  // alone.
  clipboard->clear(QClipboard::Clipboard);
  select(m_btnDownLoading);
  emit emitShowWindow();
}

// The selection moves before the signal goes out, so a directly connected receiver already sees
// the new tab.
void DownloadHeadWidget::OnDownloading() {
  select(m_btnDownLoading);
  emit emitShowWindow();
}

void DownloadHeadWidget::OnDownloaded() {
  select(m_btnDownLoaded);
  emit emitShowWindow();
}

void DownloadHeadWidget::OnConverted() {
  select(m_btnConverted);
  emit emitShowWindow();
}

void DownloadHeadWidget::OnPasteONOFF() {
  // The picture is chosen from the state before the flip: with m_watch false it becomes
  // on_btn.png, and m_watch then turns true.
  m_btnOnOFF->setBtnImage(image(m_watch ? "OFF_btn.png" : "on_btn.png"));
  m_watch = !m_watch;
  m_btnOnOFF->update();
}

void DownloadHeadWidget::setDowningCount(int count) {
  m_downingCount = count;
  m_btnDownLoading->setText(QStringLiteral("%1").arg(count));
}

void DownloadHeadWidget::setDownedCount(int count) {
  m_downedCount = count;
  m_btnDownLoaded->setText(QStringLiteral("%1").arg(count));
}

void DownloadHeadWidget::setConvertCount(int count) {
  m_convertCount = count;
  m_btnConverted->setText(QStringLiteral("%1").arg(count));
}

// Gives -1 for a name that belongs to no tab, which keeps it apart from an empty list's 0.
int DownloadHeadWidget::getFileCount(QString name) const {
  if (name == m_btnDownLoaded->objectName()) return m_downedCount;
  if (name == m_btnDownLoading->objectName()) return m_downingCount;
  if (name == m_btnConverted->objectName()) return m_convertCount;
  return -1;
}

// Relies on select and setDownloadBtnEnable leaving one tab disabled. Qt also reports children of
// a disabled parent as disabled, so the answer means the selection only while this widget itself
// is enabled.
QString DownloadHeadWidget::getNotEnableBtnName() const {
  for (QTextImageButton* tab : {m_btnDownLoaded, m_btnDownLoading, m_btnConverted})
    if (!tab->isEnabled()) return tab->objectName();
  return QString();
}

// Selects the downloaded tab whatever the argument is. Unlike a click on that tab it does not emit
// emitShowWindow, so the caller has to switch the list itself.
void DownloadHeadWidget::setDownloadBtnEnable(bool) {
  if (m_selected && m_selected != m_btnDownLoaded) m_selected->setEnabled(true);
  m_selected = m_btnDownLoaded;
  m_btnDownLoaded->setEnabled(false);
}

void DownloadHeadWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // A picture that failed to load leaves a null pixmap, and nothing is drawn. Otherwise it is
  // stretched to the widget's current size without keeping its proportions.
  if (m_background && !m_background->isNull())
    painter.drawPixmap(QRect(0, 0, width(), height()), *m_background);
}

void DownloadHeadWidget::enterEvent(QEvent*) { setCursor(Qt::ArrowCursor); }
