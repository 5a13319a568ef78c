#pragma once
// The empty-list page (a picture chosen by the list's name, a menu whose
// Import hands picked files to the downloaded list) and the container of
// the download area's pages, which takes dropped files.
#include <QList>
#include <QStringList>
#include <QWidget>

class QAction;
class QHBoxLayout;
class QMenu;
class QVBoxLayout;

class PasteURLWidget : public QWidget {
  Q_OBJECT

 public:
  explicit PasteURLWidget(QWidget* parent = nullptr);
  ~PasteURLWidget() override;

  void setBackgroundImage(QString name);
  QString picturePath() const { return m_picture; }
  QMenu* menu() const { return m_menu; }
  QAction* importAction() const { return m_actions.value(8); }
  const QList<QAction*>& actions() const { return m_actions; }

 signals:
  void emitAddFiles(QStringList files);

 protected slots:
  void OnACtionImport();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void enterEvent(QEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;

 private:
  void InitMenu();

  QVBoxLayout* m_verticalLayout = nullptr;
  QString m_picture;
  QMenu* m_menu = nullptr;
  QList<QAction*> m_actions;
};

class DownCentreWidget : public QWidget {
  Q_OBJECT

 public:
  explicit DownCentreWidget(QWidget* parent = nullptr);
  QHBoxLayout* pageLayout() const { return m_Layout; }

 signals:
  void emitDragFiles(QStringList files);

 protected:
  void enterEvent(QEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  QHBoxLayout* m_Layout = nullptr;
};
