/*
 * Provides two plain widgets: a page that fills itself with a picture and offers a context menu,
 * and a container that takes dropped files. Both only report file paths through signals and leave
 * the adding to whoever is connected. The picture is kept as a path and loaded at each paint, so
 * changing the path and repainting is enough to switch it.
 */
#include "pasteurlwidget.h"

#include <QAction>
#include <QCursor>
#include <QDebug>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "common/qianyutil.h"

PasteURLWidget::PasteURLWidget(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("PasteURLWidget"));
  resize(792, 491);
  setMouseTracking(true);
  m_verticalLayout = new QVBoxLayout(this);
  m_verticalLayout->setContentsMargins(0, 0, 0, 0);
  m_verticalLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
  m_picture = QIAnyUtil::getResourcePath() + QStringLiteral("/image/1middle_BG.png");
  InitMenu();
}

// The menu and the actions are also children of this widget. Deleting them here is sound because a
// QObject leaves its parent's list when it dies, so the base destructor does not meet them again.
PasteURLWidget::~PasteURLWidget() {
  delete m_menu;
  qDeleteAll(m_actions);
}

void PasteURLWidget::InitMenu() {
  m_menu = new QMenu(this);
  const char* const names[] = {"Play", "Convert", "Rename", "Delete", "Delete ALL", "Copy URL",
                               "Go to Source Page", "Open the downloaded folder", "Import",
                               "Clear invalid files"};
  for (int i = 0; i < 10; ++i) {
    auto* action = new QAction(QLatin1String(names[i]), this);
    // Index 8 is Import, the one entry that works on this page; the rest are greyed.
    // importAction() and the connect below use the same index, so a reordering of the names must
    // change all of them.
    action->setEnabled(i == 8);
    m_actions << action;
    m_menu->addAction(action);
    if (i == 2 || i == 4 || i == 7 || i == 9) m_menu->addSeparator();
  }
  connect(m_actions[8], SIGNAL(triggered()), this, SLOT(OnACtionImport()));
}

// An empty name counts as "Downloading"; an unknown one leaves the present picture.
void PasteURLWidget::setBackgroundImage(QString name) {
  const QString base = QIAnyUtil::getResourcePath() + QStringLiteral("/image/");
  if (name.isEmpty() || name == QLatin1String("Downloading"))
    m_picture = base + QStringLiteral("1middle_BG.png");
  else if (name == QLatin1String("Downloaded"))
    m_picture = base + QStringLiteral("bg_downloaded.png");
  else if (name == QLatin1String("Converted"))
    m_picture = base + QStringLiteral("bg_Converted.png");
  repaint();
}

void PasteURLWidget::OnACtionImport() {
  const QStringList files = QFileDialog::getOpenFileNames(
      this, QString(), QStringLiteral("."), QStringLiteral("*.*"), nullptr,
      QFileDialog::DontUseNativeDialog);
  // A cancelled file dialog returns an empty list, and then nothing is sent.
  if (!files.isEmpty()) emit emitAddFiles(files);
}

void PasteURLWidget::paintEvent(QPaintEvent*) {
  QPixmap picture(m_picture);
  if (picture.isNull()) return;
  QPainter painter(this);
  painter.drawPixmap(QRect(0, 0, width(), height()), picture);
}

void PasteURLWidget::enterEvent(QEvent*) { setCursor(Qt::ArrowCursor); }

void PasteURLWidget::mousePressEvent(QMouseEvent* e) {
  // popup() returns at once, so the menu has to outlive this call, which it does as a member.
  if (e->button() == Qt::RightButton) m_menu->popup(QCursor::pos());
}

DownCentreWidget::DownCentreWidget(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("DownCentreWidget"));
  resize(400, 300);
  m_Layout = new QHBoxLayout(this);
  m_Layout->setSpacing(0);
  m_Layout->setContentsMargins(0, 0, 0, 0);
  m_Layout->addItem(new QSpacerItem(0, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
  setAcceptDrops(true);
}

void DownCentreWidget::enterEvent(QEvent*) { setCursor(Qt::ArrowCursor); }

void DownCentreWidget::dragEnterEvent(QDragEnterEvent* e) {
  if (e->mimeData()->hasFormat(QStringLiteral("text/uri-list"))) e->acceptProposedAction();
  e->accept();
}

void DownCentreWidget::dropEvent(QDropEvent* e) {
  const QList<QUrl> urls = e->mimeData()->urls();
  // A drag without addresses, such as plain text, can be dropped here too; it ends without a
  // signal.
  if (urls.isEmpty()) return;
  QStringList files;
  for (const QUrl& url : urls) {
    files << url.toLocalFile();
    qDebug() << url.toLocalFile();
  }
  emit emitDragFiles(files);
}
