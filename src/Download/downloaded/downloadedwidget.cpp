/*
 * Runs the list of finished downloads and imported files on top of MediaListPage, supplying its
 * context menu, its rows and the way from a row to a conversion. A request to convert, sent by the
 * row or picked in the menu, ends in showChooserFor, which checks the file, remembers the row in
 * m_target and shows the format chooser. The chooser's emitChooseFormat later reaches
 * StartToConvertVideo, which acts on whatever m_target holds by then. Dropped and imported paths
 * pass regularFilesOf before they become rows.
 */
#include "downloadedwidget.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMenu>

#include "Download/format/formatwidget.h"
#include "common/filechooser.h"
#include "common/messagebox.h"
#include "common/prompter.h"
#include "listactions.h"
#include "listedfilekind.h"
#include "videoconvertbar.h"

namespace {
const Ui_MediaListPage::Look kForm = {
    "DownloadedWidget", QSize(756, 498), true,   // name, size, Arial
    "verticalLayoutWidget", QRect(), QRect(),     // holder, its geometry, the content's
    "verticalLayoutWidget_2", QRect(), "m_ConvertLayout",
    0, 10, QSize(11, 12), QSizePolicy::Fixed,    // no-result label x, top gap, button gap
    false,                                        // plain search field
};
// Searching ignores case here; a row's delete refreshes the count even when
// its row has gone, and emptying the list zeroes the count label.
const MediaListPage::Rules kRules = {Qt::CaseInsensitive, true, true};
}  // namespace

DownloadedWidget::DownloadedWidget(QWidget* parent, Prompter* prompter)
    : MediaListPage(parent, kForm, kRules, MediaListFile(MediaListFile::downloadedListPath(), true),
                    prompter ? prompter : appPrompter()) {
  InitMenu();
  // A conversion still running when the program ends leaves nothing behind.
  connect(qApp, &QCoreApplication::aboutToQuit, this, &DownloadedWidget::stopAllConversions);
}

// Each row's job removes its partial output as the row goes; the rows go
// here, while the page can still relay what they say on their way out.
DownloadedWidget::~DownloadedWidget() { deleteRows(); }

void DownloadedWidget::setFormatChooser(QWidget* chooser) {
  // The old chooser is cut off first, or it could still start conversions here after being
  // replaced. It also keeps a chooser that is set twice from being connected twice, which would
  // run the slot twice for one choice.
  if (m_formatChooser) disconnect(m_formatChooser, nullptr, this, nullptr);
  m_formatChooser = chooser;
  // The chooser is held as a plain QWidget, so its signal is looked up by name at run time; a
  // widget without emitChooseFormat(QString) compiles but never starts a conversion.
  if (chooser) connect(chooser, SIGNAL(emitChooseFormat(QString)), this, SLOT(StartToConvertVideo(QString)));
}

// Only the actions whose state depends on the row's address or conversion are kept in members, for
// fitRowMenu to switch. The slots are named as strings, so renaming one breaks its entry without a
// compile error.
void DownloadedWidget::InitMenu() {
  addMenuAction(QStringLiteral("Play"), SLOT(OnACtionPlay()), Needs::Row);
  m_actConvert = addMenuAction(QStringLiteral("Convert"), SLOT(OnACtionConvert()), Needs::Row);
  m_actRename = addMenuAction(QStringLiteral("Rename"), SLOT(OnACtionRename()), Needs::Row);
  menu()->addSeparator();
  addMenuAction(QStringLiteral("Delete"), SLOT(OnACtionDelete()), Needs::Row);
  addMenuAction(QStringLiteral("Delete ALL"), SLOT(OnACtionDeleteAll()), Needs::Nothing);
  menu()->addSeparator();
  m_actCopyUrl = addMenuAction(QStringLiteral("Copy URL"), SLOT(OnACtionCopyURL()), Needs::Row);
  m_actSourcePage = addMenuAction(QStringLiteral("Go to Source Page"), SLOT(OnACtionTOSourcePage()), Needs::Row);
  addMenuAction(QStringLiteral("Open the downloaded folder"), SLOT(OnACtionOpenFolder()), Needs::Row);
  menu()->addSeparator();
  addMenuAction(QStringLiteral("Import"), SLOT(OnACtionImport()), Needs::Nothing);
  addMenuAction(QStringLiteral("Clear invalid files"), SLOT(OnACtionClearInvalidFile()), Needs::Nothing);
  menu()->addSeparator();
}

// The connections come after takeFile and setURL, so a signal the row sent from within those two
// calls would not reach the page.
MediaListRow* DownloadedWidget::createRow(const QString& path, const QString& url) {
  auto* row = new VideoConvertBar(m_scrollAreaWidget);
  row->takeFile(path);
  row->setURL(url);
  connect(row, SIGNAL(emitConvert()), this, SLOT(respondConvert()));
  connect(row, SIGNAL(emitConvertedVideo(QString)), this, SIGNAL(emitVideo(QString)));
  return row;
}

void DownloadedWidget::announceCount(int count) { emit emitDownedCount(count); }

void DownloadedWidget::InitVideoConbarList() { loadRows(); }

void DownloadedWidget::addNewItemBar(QString path, QString url) { addRow(path, url); }

// Paths are compared as exact strings with rows(), not shownRows(), so a file that is listed but
// not shown still counts as listed. Listed paths are dropped before the kind check, so no message
// is shown about them.
void DownloadedWidget::AddDragFiles(QStringList files) {
  QStringList fresh;
  for (const QString& file : files) {
    bool listed = false;
    for (MediaListRow* row : rows()) listed = listed || row->getVideoPath() == file;
    if (!listed) fresh << file;
  }
  for (const QString& file : regularFilesOf(fresh)) addNewItemBar(file, QString());
}

QStringList DownloadedWidget::regularFilesOf(const QStringList& files) {
  QStringList regular;
  QStringList refusals;
  for (const QString& file : files) {
    const QString refusal = listedfile::refusal(file, QStringLiteral("added"));
    if (refusal.isEmpty())
      regular << file;
    else
      refusals << refusal;
  }
  if (!refusals.isEmpty()) prompter()->showMessage(refusals.join(QLatin1Char('\n')));
  return regular;
}

// sender() is set only while a signal is being delivered; called directly, this finds no row and
// does nothing.
void DownloadedWidget::respondConvert() {
  auto* row = qobject_cast<VideoConvertBar*>(sender());
  if (!row) return;
  showChooserFor(row, 1);
}

void DownloadedWidget::showChooserFor(VideoConvertBar* row, int xOffset) {
  // No format is asked for a file that cannot be converted.
  const QString refusal = listedfile::refusal(row->getVideoPath(), QStringLiteral("converted"));
  if (!refusal.isEmpty()) {
    prompter()->showMessage(refusal);
    return;
  }
  // Set only after the file has passed, so a refused request leaves the earlier target as it was.
  m_target = row;
  // The process's one chooser is taken when first needed, so its catalogue
  // is read (and any trouble with it told) when the user asks to convert.
  if (!m_formatChooser) setFormatChooser(FormatWidget::getFormatWidget(this, prompter()));
  if (!m_formatChooser) return;
  const QPoint g = mapToGlobal(QPoint(0, 0));
  const int wc = m_formatChooser->width();
  // Lines the chooser's right edge up with the page's. With the page at x 100 and 756 wide, a
  // chooser 300 wide goes to 100 + 756 - 300 = 556, or 557 when the row itself asked.
  m_formatChooser->move(g.x() + width() - wc + xOffset, g.y());
  m_formatChooser->resize(wc, height() - 40);
  m_formatChooser->show();
}

// A row destroyed while the chooser is open empties the QPointer, and the choice then does
// nothing.
void DownloadedWidget::StartToConvertVideo(QString FormatName) {
  if (m_target) m_target->StartToConvertVideo(FormatName);
}

bool DownloadedWidget::fitRowMenu() {
  VideoConvertBar* row = selectedRow();
  if (!row) return false;
  // The base class goes first so that the states set below are the ones that stay.
  MediaListPage::fitRowMenu();
  const bool hasUrl = !row->getURL().isEmpty();
  const int state = row->getConvertState();
  // In any other state Convert and Rename are both off, so this menu can neither start a second
  // job on the row nor rename its file midway.
  const bool idle = state == VideoConvertBar::Idle || state == VideoConvertBar::Finished;
  m_actCopyUrl->setEnabled(hasUrl);
  m_actSourcePage->setEnabled(hasUrl);
  m_actConvert->setEnabled(idle);
  m_actRename->setEnabled(idle);
  return true;
}

// The QPointer empties only when the row object is destroyed; clearing it here stops a late choice
// from reaching a row the page has already let go.
void DownloadedWidget::forgetRow(MediaListRow* row) {
  if (m_target == row) m_target = nullptr;
}

void DownloadedWidget::OnACtionConvert() {
  if (VideoConvertBar* row = selectedRow()) showChooserFor(row, 0);
}

void DownloadedWidget::OnACtionCopyURL() {
  if (VideoConvertBar* row = selectedRow()) QApplication::clipboard()->setText(row->getURL(), QClipboard::Clipboard);
}

void DownloadedWidget::OnACtionTOSourcePage() {
  if (VideoConvertBar* row = selectedRow()) listactions::openSourcePage(row->getURL(), prompter());
}

void DownloadedWidget::OnACtionImport() {
  const QStringList files = fileChooser()->openFileNames(this, QString(), QStringLiteral("."), QStringLiteral("*.*"));
  for (const QString& file : regularFilesOf(files)) addNewItemBar(file, QString());
  // The two counts differ on purpose: with 3 of 10 rows shown, the signal carries 10 and the label
  // gets 3.
  emit emitDownedCount(rows().size());
  setCountLabel(shownRows().size());
}

void DownloadedWidget::stopAllConversions() {
  for (VideoConvertBar* row : allRows()) row->cancelConversion();
}
