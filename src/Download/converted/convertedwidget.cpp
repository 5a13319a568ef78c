#include "convertedwidget.h"

#include <QMenu>

#include "common/messagebox.h"
#include "convertedbar.h"

namespace {
const Ui_MediaListPage::Look kForm = {
    "ConvertedWidget", QSize(739, 343), false,                                  // name, size, no Arial
    "verticalLayoutWidget_4", QRect(100, 100, 561, 181), QRect(0, 0, 557, 135),  // holder, content
    "verticalLayoutWidget_5", QRect(90, 40, 301, 81), "listLayout",
    60, 8, QSize(11, 20), QSizePolicy::Minimum,  // no-result label x, top gap, button gap
    true,                                        // search field in Tahoma
};
// Searching minds case here; a row's delete whose row has gone does nothing,
// and emptying the list leaves the count label as it was.
const MediaListPage::Rules kRules = {Qt::CaseSensitive, false, false};
}  // namespace

ConvertedWidget::ConvertedWidget(QWidget* parent)
    : MediaListPage(parent, kForm, kRules, MediaListFile(MediaListFile::convertedListPath(), false), appPrompter()) {
  addMenuAction(QStringLiteral("Play"), SLOT(OnACtionPlay()), Needs::Row);
  addMenuAction(QStringLiteral("Rename"), SLOT(OnACtionRename()), Needs::Row);
  menu()->addSeparator();
  addMenuAction(QStringLiteral("Delete"), SLOT(OnACtionDelete()), Needs::Row);
  addMenuAction(QStringLiteral("Delete ALL"), SLOT(OnACtionDeleteAll()), Needs::Nothing);
  menu()->addSeparator();
  addMenuAction(QStringLiteral("Open the converted folder"), SLOT(OnACtionOpenFolder()), Needs::Row);
  addMenuAction(QStringLiteral("Clear invalid files"), SLOT(OnACtionClearInvalidFile()), Needs::Nothing);
}

MediaListRow* ConvertedWidget::createRow(const QString& path, const QString&) {
  auto* row = new ConvertedBar(m_scrollAreaWidget);
  row->takeFile(path);
  return row;
}

void ConvertedWidget::announceCount(int count) { emit emitConvertCount(count); }

void ConvertedWidget::InitVideoList() { loadRows(); }

void ConvertedWidget::AddNewItemBar(QString fileName) { addRow(fileName, QString()); }
