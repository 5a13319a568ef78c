/*
 * Shows the usual sites as a grid of cells in a panel of fixed size. The constructor creates the
 * cells first, then InitWebItemList() hands them the sites file and fills them from the loaded
 * list. An address opened in a cell leaves through this widget's own OpenUrl signal. Hiding the
 * panel keeps its cells, so showing it again loads nothing.
 */
#include "onlinebottomwidget.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>

#include "Online/addnewwebdialog.h"
#include "Online/onlineheadtoolwidget.h"
#include "Online/onlineusuallywebitem.h"
#include "Online/usualsites.h"
#include "common/messagebox.h"

OnlineBottomWidget::OnlineBottomWidget(QWidget* parent) : OnlineBottomWidget(QString(), parent) {}

OnlineBottomWidget::OnlineBottomWidget(const QString& sitesFile, QWidget* parent)
    : QWidget(parent), m_sitesFile(sitesFile) {
  build();
  AddNewWebDialog::Install(this);
  InitWebItemList();
}

OnlineBottomWidget::~OnlineBottomWidget() = default;

void OnlineBottomWidget::build() {
  setObjectName(QStringLiteral("OnlineBottomWidget"));
  setWindowTitle(QStringLiteral("Form"));
  setMouseTracking(true);
  m_bottomLayout = new QHBoxLayout(this);
  m_bottomLayout->setObjectName(QStringLiteral("m_bottomLayout"));
  m_bottomLayout->setContentsMargins(0, 0, 0, 0);
  m_WebTabWidget = new QWidget(this);
  m_WebTabWidget->setObjectName(QStringLiteral("m_WebTabWidget"));
  m_WebTabWidget->setFixedSize(780, 460);
  m_bottomLayout->addWidget(m_WebTabWidget);
  m_gridLayout = new QGridLayout(m_WebTabWidget);
  m_gridLayout->setObjectName(QStringLiteral("m_gridLayout"));
  m_gridLayout->setContentsMargins(0, 0, 0, 0);
  // Cells fill row by row, four to a row: i = 5 lands in row 1, column 1, and is named
  // "m_widget_6".
  for (int i = 0; i < usualsites::kCellCount; ++i) {
    auto* cell = new OnlineUsuallyWebItem(m_WebTabWidget);
    cell->setObjectName(QStringLiteral("m_widget_%1").arg(i + 1));
    m_gridLayout->addWidget(cell, i / 4, i % 4);
    m_items.append(cell);
  }
}

// Meant to run once: a second call would connect the cells again, and one opened site would then
// emit OpenUrl twice.
void OnlineBottomWidget::InitWebItemList() {
  for (int i = 0; i < m_items.size(); ++i) {
    m_items[i]->setAccessibleName(getTipName(i));
    m_items[i]->setSitesFile(m_sitesFile);
    connect(m_items[i], SIGNAL(emitOpenUrl(QString)), this, SIGNAL(OpenUrl(QString)));
  }
  const QVector<usualsites::Site> sites =
      usualsites::load(m_sitesFile.isEmpty() ? usualsites::filePath() : m_sitesFile, appPrompter());
  usualsites::seedThumbnails(sites);
  // The shorter of the two lists ends the loop: surplus sites are dropped, and cells beyond the
  // last site get no address.
  for (int i = 0; i < sites.size() && i < m_items.size(); ++i) m_items[i]->setUrl(sites[i].url, sites[i].title);
}

QString OnlineBottomWidget::getTipName(int index) { return usualsites::tipName(index); }

// isHidden() tells whether the panel itself was hidden; it stays false when only a parent is out
// of sight.
bool OnlineBottomWidget::getWebTabWidgetHide() const { return m_WebTabWidget->isHidden(); }

void OnlineBottomWidget::setWebTagWidgetHide(bool hide) {
  if (hide) {
    m_WebTabWidget->hide();
    return;
  }
  m_WebTabWidget->show();
  // Showing the panel also empties the address line; hiding it returned earlier and leaves that
  // line as it was.
  OnlineHeadToolWidget::GetToolWidget(nullptr)->setLineEditUrl(QString());
}

void OnlineBottomWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(246, 246, 245, 255));
}

void OnlineBottomWidget::enterEvent(QEvent*) { setCursor(Qt::ArrowCursor); }
