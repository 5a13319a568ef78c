/*
 * Builds a dialog from pictures and reports the user's choice through signals. The background sets
 * the dialog's size, from which the buttons are then placed, so it has to come first. A click runs
 * a slot that emits its signal before the dialog goes away. No slot calls accept(), so callers
 * learn the answer from the signals, not from the result of exec().
 */
#include "informationdialog.h"

#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>

#include "qianyutil.h"
#include "qimagebutton.h"

InformationDialog::InformationDialog(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags) {}

// Deleting a child takes it off its parent's list, so QDialog's destructor does not free these
// widgets again.
InformationDialog::~InformationDialog() {
  delete m_background;
  delete m_btnCancel;
  delete m_btnClose;
  delete m_btnOK;
  delete m_lineEdit;
}

bool InformationDialog::SetImageBackgroud(QString path) {
  delete m_background;
  m_background = new QImage(QIAnyUtil::getResourcePath() + QIAnyUtil::Update() + path);
  setFixedSize(m_background->width(), m_background->height());
  m_picPath = path;
  update();
  return true;
}

// An empty path leaves a button made earlier as it is; a new path replaces it and puts it back at
// the default place.
void InformationDialog::setBtnImage(QString ok, QString close, QString cancel) {
  const int W = width();
  const int H = height();
  if (!ok.isEmpty()) {
    delete m_btnOK;
    m_btnOK = new QImageButton(this);
    m_btnOK->setBtnImage(ok);
    // In a dialog 200 high, a button 30 high gets its top at 200 - 45 = 155, which leaves 15 below
    // it.
    m_btnOK->move((W - m_btnOK->width()) / 2, H - (3 * m_btnOK->height()) / 2);
    connect(m_btnOK, SIGNAL(clicked()), this, SLOT(OnBtnOK()));
  }
  if (!close.isEmpty()) {
    delete m_btnClose;
    m_btnClose = new QImageButton(this);
    m_btnClose->setBtnImage(close);
    m_btnClose->move(W - m_btnClose->width() - 7, 7);
    connect(m_btnClose, SIGNAL(clicked()), this, SLOT(OnBtnClose()));
  }
  if (!cancel.isEmpty()) {
    delete m_btnCancel;
    m_btnCancel = new QImageButton(this);
    m_btnCancel->setBtnImage(cancel);
    // Cancel lines up with OK; without an OK button it uses its own height.
    const int rowHeight = m_btnOK ? m_btnOK->height() : m_btnCancel->height();
    m_btnCancel->move(W - m_btnCancel->width() - 15, H - (3 * rowHeight) / 2);
    connect(m_btnCancel, SIGNAL(clicked()), this, SLOT(OnBtnCancel()));
  }
}

void InformationDialog::setBtnOKPos(int x, int y) {
  if (m_btnOK) m_btnOK->move(x, y);
}

void InformationDialog::setBtnClosePos(int x, int y) {
  if (m_btnClose) m_btnClose->move(x, y);
}

void InformationDialog::setBtnCancelPos(int x, int y) {
  if (m_btnCancel) m_btnCancel->move(x, y);
}

bool InformationDialog::setLineEdit(int x, int y, int w, int h, QString text) {
  if (x < 1 || y < 1) return false;
  if (!m_lineEdit) m_lineEdit = new QLineEdit(this);
  // Empty text keeps what the field holds; setLineEditText can clear it.
  if (!text.isEmpty()) m_lineEdit->setText(text);
  m_lineEdit->move(x, y);
  // A width or height below 1 keeps the present one: w 200 with h 0 changes only the width.
  if (w >= 1 && h >= 1)
    m_lineEdit->resize(w, h);
  else if (w < 1 && h >= 1)
    m_lineEdit->resize(m_lineEdit->width(), h);
  else if (w >= 1 && h < 1)
    m_lineEdit->resize(w, m_lineEdit->height());
  m_lineEdit->setFocus(Qt::OtherFocusReason);
  return true;
}

void InformationDialog::setLineEditText(QString text) {
  if (m_lineEdit) m_lineEdit->setText(text);
}

void InformationDialog::OnBtnOK() {
  // The text goes out ahead of emitOnBtnOK, so a directly connected receiver has it by the time OK
  // arrives.
  if (m_lineEdit) emit emitEditOK(m_lineEdit->text());
  emit emitOnBtnOK();
  close();
}

void InformationDialog::OnBtnCancel() {
  emit emitOnBtnCancel();
  hide();
}

void InformationDialog::OnBtnClose() {
  emit emitOnBtnClose();
  hide();
}

void InformationDialog::paintEvent(QPaintEvent*) {
  if (!m_background) return;
  QPainter painter(this);
  painter.drawPixmap(QRect(0, 0, width(), height()),
                     QPixmap(QIAnyUtil::getResourcePath() + QIAnyUtil::Update() + m_picPath));
}
