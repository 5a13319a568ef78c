#pragma once
// The converted list: one row per converted file, kept across runs in
// "convertedlist.xml".
#include <QList>
#include <QPointer>
#include <QWidget>

#include "Download/downloaded/medialistfile.h"
#include "convertedbar.h"

class DeleteTipDialog;
class Prompter;
class QAction;
class QGridLayout;
class QImageButton;
class QLabel;
class QLineEdit;
class QMenu;
class QPixmap;
class QScrollArea;
class QVBoxLayout;

class Ui_ConvertedWidget {
 public:
  QWidget* verticalLayoutWidget_4;
  QVBoxLayout* m_verticalLayout;
  QScrollArea* scrollArea;
  QWidget* m_scrollAreaWidget;
  QWidget* verticalLayoutWidget_5;
  QVBoxLayout* listLayout;
  QVBoxLayout* m_listLayout;
  QLabel* m_labelMeg;
  QGridLayout* gridLayout;
  QImageButton* m_btnBigDisplay;
  QImageButton* m_btnSmallDisplay;
  QLineEdit* m_searchEdit;
  QLabel* m_labTotalCount;

  void setupUi(QWidget* form);
  void retranslateUi(QWidget* form);
};

class ConvertedWidget : public QWidget, public Ui_ConvertedWidget {
  Q_OBJECT
 public:
  explicit ConvertedWidget(QWidget* parent = nullptr);
  ~ConvertedWidget() override;

  void InitVideoList();
  void deleteXml(QString path, bool whole);
  void setPrompter(Prompter* prompter);

  const QList<ConvertedBar*>& allRows() const { return m_allRows; }
  const QList<ConvertedBar*>& visibleRows() const { return m_visibleRows; }
  ConvertedBar* currentRow() const { return m_current; }
  QMenu* menu() const { return m_menu; }
  DeleteTipDialog* deleteDialog() const { return m_deleteDialog; }
  QAction* action(const QString& text) const;
  const MediaListFile& listFile() const { return m_listFile; }

 public slots:
  void AddNewItemBar(QString fileName);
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

 signals:
  void emitConvertCount(int count);
  void emitChangeShowWindow();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void enterEvent(QEvent* e) override;

 private:
  ConvertedBar* makeRow(const QString& path);
  void removeRow(ConvertedBar* row, bool fromFile);
  void askDelete(int kind);
  void setCountLabel(int count);

  QList<ConvertedBar*> m_allRows;
  QList<ConvertedBar*> m_visibleRows;
  QPointer<ConvertedBar> m_current;
  QPointer<ConvertedBar> m_pendingDelete;
  QString m_searchText;
  bool m_large = true;
  QMenu* m_menu = nullptr;
  QAction* m_actPlay = nullptr;
  QAction* m_actRename = nullptr;
  QAction* m_actDelete = nullptr;
  QAction* m_actDeleteAll = nullptr;
  QAction* m_actOpenFolder = nullptr;
  QAction* m_actClearInvalid = nullptr;
  DeleteTipDialog* m_deleteDialog = nullptr;
  QPixmap* m_footer = nullptr;
  QPixmap* m_searchIcon = nullptr;
  MediaListFile m_listFile;
  Prompter* m_prompter;
};
