#pragma once
// The browser's one tool bar: Home, Back, Forward, Refresh, the address
// line with Copy and Go. It only signals; the page host acts on the pages.
#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QImageButton;
class QLineEdit;

class OnlineHeadToolWidget : public QWidget {
  Q_OBJECT
 public:
  // The one tool bar; the first call creates it with `parent`, later calls
  // ignore the argument. Made anew once the previous one has been deleted.
  static OnlineHeadToolWidget* GetToolWidget(QWidget* parent);
  ~OnlineHeadToolWidget() override;

  void setLineEditUrl(QString url);
  QString GetLineEditUrl() const;
  void setbBtnBackEnable(bool enable);
  void setbBtnForwardEnable(bool enable);

  QLineEdit* lineEdit() const { return m_lineEdit; }
  QImageButton* homeButton() const { return m_btnHomePage; }
  QImageButton* backButton() const { return m_btnPrevPage; }
  QImageButton* forwardButton() const { return m_btnAfterPage; }
  QImageButton* refreshButton() const { return m_btnRefreshPage; }
  QImageButton* copyButton() const { return m_btnCopy; }
  QImageButton* goButton() const { return m_btnGoUrl; }

 signals:
  void emitHomePage();
  void emitPrevPage();
  void emitAfterPage();
  void emitRefreshPage();
  void emitLoadUrl(QString url);

 public slots:
  void OnHomePage();
  void OnPrevPage();
  void OnAfterPage();
  void OnRefreshPage();
  // Completes the typed address and emits it; text that is no address is ignored.
  void OpenAddressRUL();
  void OnCopyUrl();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void enterEvent(QEvent* e) override;

 private:
  explicit OnlineHeadToolWidget(QWidget* parent);

  QHBoxLayout* m_layout = nullptr;
  QImageButton* m_btnHomePage = nullptr;
  QImageButton* m_btnPrevPage = nullptr;
  QImageButton* m_btnAfterPage = nullptr;
  QImageButton* m_btnRefreshPage = nullptr;
  QLineEdit* m_lineEdit = nullptr;
  QImageButton* m_btnCopy = nullptr;
  QImageButton* m_btnGoUrl = nullptr;

  static QPointer<OnlineHeadToolWidget> s_toolWidget;
};
