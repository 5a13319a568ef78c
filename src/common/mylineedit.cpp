/*
 * Emits emitfocusIn after QLineEdit has handled gaining focus, and emitfocusOut before it handles
 * losing it.
 */
#include "mylineedit.h"

MyLineEdit::MyLineEdit(QWidget* parent) : QLineEdit(parent) {}

void MyLineEdit::focusInEvent(QFocusEvent* e) {
  QLineEdit::focusInEvent(e);
  emit emitfocusIn();
}

void MyLineEdit::focusOutEvent(QFocusEvent* e) {
  emit emitfocusOut();
  QLineEdit::focusOutEvent(e);
}
