/*
 * Splits a path into folder, base name and extension, lets only the base be edited, and joins the
 * three again for the caller. setEditName() comes first, since the checks and the result both read
 * the folder and file name it stores. From then on a text change runs EditTextChange(), which sets
 * the error line and the OK button together. Both buttons only hide the dialog; the caller then
 * reads getEditName(), where an empty text means there is nothing to rename.
 */
#include "renamedialog.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QTextEdit>

#include "common/qianyutil.h"
#include "common/qimagebutton.h"

void Ui_RenameDialog::setupUi(QDialog* dialog) {
  if (dialog->objectName().isEmpty()) dialog->setObjectName(QStringLiteral("RenameDialog"));
  dialog->resize(430, 184);
  m_btnOK = new QImageButton(dialog);
  m_btnOK->setObjectName(QStringLiteral("m_btnOK"));
  m_btnOK->setGeometry(QRect(260, 100, 70, 23));
  m_btnCancel = new QImageButton(dialog);
  m_btnCancel->setObjectName(QStringLiteral("m_btnCancel"));
  m_btnCancel->setGeometry(QRect(340, 100, 70, 23));
  m_labError = new QLabel(dialog);
  m_labError->setObjectName(QStringLiteral("m_labError"));
  m_labError->setGeometry(QRect(16, 135, 231, 16));
  m_labError->setFont(QFont(QStringLiteral("Tahoma")));
  QPalette errorPalette = m_labError->palette();
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
    errorPalette.setColor(g, QPalette::WindowText, QColor(36, 134, 159));
  errorPalette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(118, 116, 108));
  m_labError->setPalette(errorPalette);
  m_textEdit = new QTextEdit(dialog);
  m_textEdit->setObjectName(QStringLiteral("m_textEdit"));
  m_textEdit->setGeometry(QRect(16, 53, 398, 65));
  m_textEdit->setStyleSheet(QStringLiteral("QTextEdit{background-color:transparent;border:none}"));
  QPalette editPalette = m_textEdit->palette();
  // The transparent base, like the style sheet above, lets the background drawn in paintEvent()
  // show behind the text.
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    editPalette.setColor(g, QPalette::Text, QColor(0, 55, 66));
    editPalette.setColor(g, QPalette::Base, Qt::transparent);
  }
  m_textEdit->setPalette(editPalette);
  retranslateUi(dialog);
}

void Ui_RenameDialog::retranslateUi(QDialog* dialog) {
  dialog->setWindowTitle(QCoreApplication::translate("RenameDialog", "Dialog"));
  m_btnOK->setText(QCoreApplication::translate("RenameDialog", "OK"));
  m_btnCancel->setText(QCoreApplication::translate("RenameDialog", "Cancel"));
  m_labError->setText(QString());
}

RenameDialog::RenameDialog(QWidget* parent) : QDialog(parent) {
  setupUi(this);
  setWindowTitle(QStringLiteral("Rename"));
  const QString images = QIAnyUtil::getResourcePath() + QIAnyUtil::Update() + "/image/";
  m_btnOK->setBtnImage(images + "BUTTON_OK_m.png");
  m_btnCancel->setBtnImage(images + "BUTTON_Cancel_m.png");
  // A QPixmap is no QObject, so no parent frees it; the destructor does. If the picture loads, its
  // size replaces the one from setupUi().
  m_background = new QPixmap(images + "Edit_bg.png");
  if (!m_background->isNull()) resize(m_background->size());
  m_btnOK->setEnabled(false);
  connect(m_btnOK, SIGNAL(clicked()), this, SLOT(OnBtnOK()));
  connect(m_btnCancel, SIGNAL(clicked()), this, SLOT(OnBtnCancel()));
  connect(m_textEdit, SIGNAL(textChanged()), this, SLOT(EditTextChange()));
}

RenameDialog::~RenameDialog() { delete m_background; }

// Cuts at the first dot: "clip.tar.gz" gives ".tar.gz". setEditName() cuts at the same dot, and
// the two must agree, or base plus extension would no longer make up the file name.
QString RenameDialog::extensionOf(const QString& fileName) {
  const int dot = fileName.indexOf('.');
  return dot < 0 ? QString() : fileName.mid(dot);
}

void RenameDialog::setEditName(QString path) {
  const int slash = path.lastIndexOf('/');
  if (slash < 0) {
    qDebug("path error");
    return;
  }
  // Both parts are stored before the text is set, because setPlainText() fires textChanged and
  // EditTextChange() reads them at once. "/v/clip.tar.gz" becomes "/v/", "clip.tar.gz" and the
  // shown "clip".
  m_folder = path.left(slash + 1);
  m_fileName = path.mid(slash + 1);
  const int dot = m_fileName.indexOf('.');
  m_textEdit->setPlainText(dot < 0 ? m_fileName : m_fileName.left(dot));
}

void RenameDialog::EditTextChange() {
  static const QRegularExpression forbidden(QStringLiteral("[/:*\"<>|]"));
  const QString text = m_textEdit->toPlainText();
  const QString extension = extensionOf(m_fileName);
  QString message;
  // The first test that matches decides the message. The unchanged name is let through before the
  // disk is asked, as the file being renamed exists itself and would be refused.
  if (text.isEmpty())
    message = QStringLiteral("can't NULL");
  else if (text.contains(forbidden))
    message = QStringLiteral("can't /:*\"<>|");
  else if (text.contains('\\'))
    message = QStringLiteral("can't --  \\");
  else if (text + extension == m_fileName)
    message = QString();
  else if (QFileInfo::exists(m_folder + text + extension))
    message = QStringLiteral("file is exists");
  m_labError->setText(message);
  m_btnOK->setEnabled(message.isEmpty());
}

// A cleared edit, which is what Cancel leaves behind, gives an empty text. The edit can hold
// several lines, so line breaks become blanks in the name.
QString RenameDialog::getEditName() {
  QString text = m_textEdit->toPlainText();
  if (text.isEmpty()) return QString();
  text += extensionOf(m_fileName);
  text.replace('\n', ' ');
  if (text == m_fileName) return QString();
  return m_folder + text;
}

void RenameDialog::OnBtnOK() { hide(); }

void RenameDialog::OnBtnCancel() {
  m_textEdit->setPlainText(QString());
  hide();
}

void RenameDialog::OnBtnClose() { OnBtnCancel(); }

void RenameDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (m_background && !m_background->isNull()) painter.drawPixmap(0, 0, *m_background);
}

void RenameDialog::mousePressEvent(QMouseEvent* e) {
  // The grip is kept relative to the dialog: a press at (500, 310) with the dialog at (400, 300)
  // stores (100, 10), and moving to (520, 330) puts the dialog at (420, 320).
  m_pressX = e->globalPos().x() - pos().x();
  m_pressY = e->globalPos().y() - pos().y();
  if (e->button() == Qt::LeftButton) m_dragging = true;
  QDialog::mousePressEvent(e);
}

void RenameDialog::mouseMoveEvent(QMouseEvent* e) {
  // Only a press in the top band, 1 to 28 pixels down, drags the dialog.
  if (m_dragging && m_pressY >= 1 && m_pressY <= 28)
    move(e->globalPos().x() - m_pressX, e->globalPos().y() - m_pressY);
  QDialog::mouseMoveEvent(e);
}

void RenameDialog::mouseReleaseEvent(QMouseEvent* e) {
  m_dragging = false;
  QDialog::mouseReleaseEvent(e);
}
