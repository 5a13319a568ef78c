#pragma once
// What the downloaded and the converted list pages share: the form (rows in
// a white scroll area above a bottom bar with the two row-size buttons, the
// search field and the count), the all-rows and visible-rows lists with
// search, selection and row size, the context menu's frame, the delete
// confirmation and the three deletions, and the list file behind the rows.
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QSizePolicy>
#include <QWidget>

#include "Download/downloaded/mediafactsreader.h"
#include "Download/downloaded/medialist.h"

class DeleteTipDialog;
struct MediaFacts;
class MediaListRow;
class Prompter;
class QAction;
class QGridLayout;
class QImageButton;
class QLabel;
class QLineEdit;
class QMenu;
class QScrollArea;
class QVBoxLayout;

class Ui_MediaListPage {
 public:
  // The two pages' forms were drawn apart and differ in small measures.
  struct Look {
    const char* formName;  // also the context of the form's texts
    QSize formSize;
    bool arialFont;        // the whole form in "Arial"
    const char* holderName;
    QRect holderGeometry;  // null: left as made
    QRect contentGeometry;
    const char* rowsHolderName;
    QRect rowsHolderGeometry;
    const char* rowsBoxName;
    int labelMegX;
    int topGap;            // height of the spacer above the bottom bar's controls
    QSize buttonGap;       // spacer between the two row-size buttons
    QSizePolicy::Policy buttonGapPolicy;
    bool styledSearch;     // the search field in "Tahoma" and the count's colour
  };

  QWidget* verticalLayoutWidget;
  QVBoxLayout* m_verticalLayout;
  QScrollArea* scrollArea;
  QWidget* m_scrollAreaWidget;
  QWidget* rowsHolder;
  QVBoxLayout* rowsBox;  // the rows' layout above a stretch
  QVBoxLayout* m_listLayout;
  QLabel* m_labelMeg;
  QGridLayout* gridLayout;
  QImageButton* m_btnBigDisplay;
  QImageButton* m_btnSmallDisplay;
  QLineEdit* m_searchEdit;
  QLabel* m_labTotalCount;

  void setupUi(QWidget* form, const Look& look);
  void retranslateUi(QWidget* form, const char* context);
};

class MediaListPage : public QWidget, public Ui_MediaListPage {
  Q_OBJECT
 public:
  // Where the two pages' rules part.
  struct Rules {
    Qt::CaseSensitivity search;
    // A row's own delete whose row has gone meanwhile still refreshes the
    // count; otherwise it does nothing.
    bool refreshWithoutPendingRow;
    // Deleting every row also sets the count label to 0.
    bool clearAllResetsCountLabel;
  };

  ~MediaListPage() override;

  void deleteXml(QString path, bool whole);
  // Where messages go (rename refusals); the page host hands its prompter in.
  void setPrompter(Prompter* prompter);

  QMenu* menu() const { return m_menu; }
  DeleteTipDialog* deleteDialog() const { return m_deleteDialog; }
  QAction* action(const QString& text) const;
  const MediaListFile& listFile() const { return m_list.file(); }
  const MediaList& list() const { return m_list; }
  // Rows whose facts and thumbnail are still being read.
  int rowsWaitingForFacts() const { return m_waitingFacts.size(); }
  // The end of the run: the list file written whole if a write failed.
  void saveAtExit();

 public slots:
  void SearchTextChanged(QString text);
  void OnBtnBigDisplay();
  void OnBtnSmallDisplay();
  void respondMouseStateEmit();
  void respondDeleteEmit();
  void respondVideoPlayEmit(QString path);
  void respondShowTreeMenu();
  void OnACtionPlay();
  void OnACtionRename();
  void OnACtionDelete();
  void OnACtionDeleteAll();
  void OnACtionOpenFolder();
  void OnACtionClearInvalidFile();
  void Delete(int kind);
  void OnBarbtnDelete();
  void ActionDeleteBar();
  void ActionDeleteALL();
  void respondFileRenamed(QString oldPath, QString newPath);

 signals:
  // The list went from empty to one row, or became empty.
  void emitChangeShowWindow();

 protected:
  MediaListPage(QWidget* parent, const Look& look, const Rules& rules, const MediaListFile& listFile,
                Prompter* prompter);

  // Makes a row of the page's own kind for the file (parent
  // m_scrollAreaWidget) with the connections only that kind has. The row
  // shows the file's name; the page has its facts read.
  virtual MediaListRow* createRow(const QString& path, const QString& url) = 0;
  // Emits the page's own count signal.
  virtual void announceCount(int count) = 0;
  // Sets the menu entries for the selected row before the menu pops up over
  // it; false keeps the menu closed. The default enables the row entries.
  virtual bool fitRowMenu();
  // The row is leaving the page: forget any other reference to it.
  virtual void forgetRow(MediaListRow*) {}

  // Entries that act on a row are disabled when the menu opens over the
  // empty page; the others never are.
  enum class Needs { Row, Nothing };
  QAction* addMenuAction(const QString& text, const char* slot, Needs needs);

  void loadRows();
  void addRow(const QString& path, const QString& url);
  void setCountLabel(int count);
  // Destroys every row at once (the page's end).
  void deleteRows();

  template <class Row>
  static QList<Row*> rowsAs(const QList<MediaListRow*>& rows) {
    QList<Row*> typed;
    typed.reserve(rows.size());
    for (MediaListRow* r : rows) typed.append(static_cast<Row*>(r));
    return typed;
  }

  const QList<MediaListRow*>& rows() const { return m_allRows; }
  const QList<MediaListRow*>& shownRows() const { return m_visibleRows; }
  MediaListRow* selected() const { return m_selected; }
  Prompter* prompter() const { return m_prompter; }

  void mousePressEvent(QMouseEvent* e) override;
  void enterEvent(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  MediaListRow* makeRow(const QString& path, const QString& url);
  void removeRow(MediaListRow* row, bool fromFile);
  void deleteOne(MediaListRow* row);
  // Files' facts are read on a worker; each row waits under its key.
  MediaFactsReader::Request factsRequest(MediaListRow* row);
  void readFacts(const QVector<MediaFactsReader::Request>& requests);
  void factsRead(quint64 key, const MediaFacts& facts);
  void askDelete(int kind);

  Rules m_rules;
  QList<MediaListRow*> m_allRows;
  QList<MediaListRow*> m_visibleRows;
  QPointer<MediaListRow> m_selected;
  QPointer<MediaListRow> m_pendingDelete;
  QString m_searchText;
  bool m_large = true;
  QMenu* m_menu = nullptr;
  QList<QAction*> m_rowActions;
  QList<QAction*> m_pageActions;
  DeleteTipDialog* m_deleteDialog = nullptr;
  QPixmap m_footer;
  QPixmap m_searchIcon;
  MediaList m_list;
  Prompter* m_prompter;
  // Rows are filled in from a worker, so neither a long list nor a large
  // file holds the window up.
  MediaFactsReader* m_factsReader = nullptr;
  QHash<quint64, QPointer<MediaListRow>> m_waitingFacts;
  quint64 m_nextFactsKey = 0;
};
