#pragma once
// Label that wraps its text and, when it does not fit the label's height,
// shortens it with "..." and shows the full text as tool tip. It can also
// rename a file name in place: an editor over the label holds the name
// without its extension and refuses characters a file name may not hold.
#include <QLabel>

class QLineEdit;

class RetractLabel : public QLabel {
  Q_OBJECT
 public:
  explicit RetractLabel(QWidget* parent = nullptr);
  ~RetractLabel() override;

  // Characters the rename editor refuses.
  static const char* const kForbiddenNameCharacters;

  void setText(const QString& text);
  QString getName() const { return m_fullText; }
  int getTextWidth() const { return m_textWidth; }
  // Opens the in-place editor; the argument is not used.
  void setCanEditText(bool unused);
  QLineEdit* editor() const { return m_editor; }

  bool eventFilter(QObject* watched, QEvent* event) override;

 protected:
  // Draws the shown text wrapped exactly as setText laid it out.
  void paintEvent(QPaintEvent* e) override;
  // A text set before the label had its size (rows are filled in before
  // they are laid out) is laid out again for the size it gets.
  void resizeEvent(QResizeEvent* e) override;

 signals:
  void emitChangeName();

 public slots:
  void RenameOK();
  void NameChange(QString text);

 private:
  QString m_fullText;
  QLineEdit* m_editor = nullptr;
  QString m_editedName;
  int m_textWidth = -1;
  bool m_relayingOut = false;
};
