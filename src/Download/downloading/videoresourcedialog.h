/*
 * Declares a table model over a caller's list and the dialog that displays it and stores the
 * answer. The order of use is to set the list, address and folder, show the dialog, then read the
 * index and folder. Both classes keep a bare pointer to the same list, so it must stay alive and
 * unchanged in length while they show it.
 */
#pragma once
// The choice of resource after an analysis: a table of the resources found
// with a check box each, the page address, and the folder to save to.
#include <QAbstractTableModel>
#include <QDialog>
#include <QList>
#include <QPixmap>

#include "resourceditem.h"

class QLabel;
class QLineEdit;
class QTableView;
class QImageButton;

class VideoResourceModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit VideoResourceModel(QObject* parent = nullptr);
  // Set before the view first reads the model, since no change signal is sent.
  void setCheckBoxColumn(int column) { m_checkColumn = column; }
  // Not owned; every item is unchecked.
  void setRoot(QList<ResourcedItem*>* list);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  // While null, the model reports no rows and no columns.
  QList<ResourcedItem*>* m_root = nullptr;
  int m_checkColumn = 0;
};

class VideoResourceDialog : public QDialog {
  Q_OBJECT

 public:
  explicit VideoResourceDialog(QWidget* parent = nullptr);
  ~VideoResourceDialog() override;

  void setResoured(QList<ResourcedItem*>* list);
  void setURL(QString url);
  void setDownPath(QString folder);
  // Position in the list given to setResoured, or -1 while OnBtnDown has made no choice.
  int getIndex() const { return m_index; }
  QString getDownPath() const;

  QImageButton* downButton() const { return m_btnDown; }
  QImageButton* customizeButton() const { return m_btnCustomize; }
  QImageButton* browseButton() const { return m_btnOpen; }
  QLineEdit* folderEdit() const { return m_labDownPath; }
  QTableView* tableView() const { return m_tableView; }

 public slots:
  void OnBtnDown();
  void OnBtnCustomize();
  void OnBtnOpen();

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  void Init();
  void showFolder(const QString& folder);

  QLabel* label = nullptr;
  QLabel* m_labURL = nullptr;
  QTableView* m_tableView = nullptr;
  QImageButton* m_btnCustomize = nullptr;
  QLineEdit* m_labDownPath = nullptr;
  QImageButton* m_btnOpen = nullptr;
  QImageButton* m_btnDown = nullptr;
  QList<ResourcedItem*>* m_list = nullptr;
  int m_index = -1;
  QPixmap m_background;
  // Made by the first setResoured without a parent and deleted by the destructor.
  VideoResourceModel* m_model = nullptr;
};
