#pragma once
// Single-line text field that tells its owner when it gains and loses focus.
#include <QLineEdit>

class MyLineEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit MyLineEdit(QWidget* parent = nullptr);

 signals:
  void emitfocusIn();
  void emitfocusOut();

 protected:
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
};
