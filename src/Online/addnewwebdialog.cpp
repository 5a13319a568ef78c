/*
 * Builds the add-site form in code and keeps what was entered as two plain texts, the address and
 * the title. OK copies them out of the editors; Cancel, the window frame and Escape all pass
 * through OnBtnCancel(), which empties editors and texts alike. After the dialog is hidden, an
 * empty address therefore means there is no site to add. The instance is shared, so texts taken by
 * OK stay in it until the next OK or Cancel.
 */
#include "addnewwebdialog.h"

#include <QCloseEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QTextEdit>

#include "common/qianyutil.h"
#include "common/qimagebutton.h"

// A QPointer turns null by itself when the dialog is deleted, for instance along with its parent;
// that is how Install() notices it must build another.
QPointer<AddNewWebDialog> AddNewWebDialog::s_dialog;

AddNewWebDialog* AddNewWebDialog::Install(QWidget* parent) {
  if (!s_dialog) s_dialog = new AddNewWebDialog(parent);
  return s_dialog;
}

AddNewWebDialog::AddNewWebDialog(QWidget* parent) : QImageDialog(parent) {
  setObjectName(QStringLiteral("AddNewWebDialog"));
  resize(474, 284);
  const QString image = QIAnyUtil::getResourcePath() + "/image/";
  m_btnOK = new QImageButton(this);
  m_btnOK->setObjectName(QStringLiteral("m_btnOK"));
  m_btnOK->setGeometry(250, 230, 75, 23);
  m_btnOK->setText(QStringLiteral("PushButton"));
  m_btnOK->setBtnImage(image + "BTN_OK_Message.png");
  m_btnCancel = new QImageButton(this);
  m_btnCancel->setObjectName(QStringLiteral("m_btnCancel"));
  m_btnCancel->setGeometry(360, 230, 75, 23);
  m_btnCancel->setText(QStringLiteral("PushButton"));
  m_btnCancel->setBtnImage(image + "Btn_Cancel_2.png");

  m_editTitle = new QLineEdit(this);
  m_editTitle->setObjectName(QStringLiteral("m_editTitle"));
  m_editTitle->setGeometry(38, 170, 396, 29);
  QFont tahoma(QStringLiteral("Tahoma"));
  m_editTitle->setFont(tahoma);
  m_editTitle->setStyleSheet(QStringLiteral("QLineEdit {background-color:transparent;border:none};"));
  m_editTitle->setDragEnabled(true);
  // Only the position changes: the field ends up one pixel lower, at y 171, and keeps its 396 by
  // 29 size.
  m_editTitle->move(38, 171);

  m_textEditUrl = new QTextEdit(this);
  m_textEditUrl->setObjectName(QStringLiteral("m_textEditUrl"));
  m_textEditUrl->setGeometry(38, 58, 404, 58);
  m_textEditUrl->setFont(tahoma);
  m_textEditUrl->setStyleSheet(QStringLiteral("QTextEdit {background-color:transparent;border:none};"));
  m_textEditUrl->setHtml(QStringLiteral(
      "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" \"http://www.w3.org/TR/REC-html40/strict.dtd\">\n"
      "<html><head><meta name=\"qrichtext\" content=\"1\" /></head>"
      "<body style=\" font-family:'Tahoma'; font-size:13pt; font-weight:400; font-style:normal;\">\n"
      "<p style=\"-qt-paragraph-type:empty; margin-top:0px; margin-bottom:0px; margin-left:0px; "
      "margin-right:0px; -qt-block-indent:0; text-indent:0px; font-size:9pt;\"><br /></p></body></html>"));

  setWindowFlags(Qt::Dialog);
  setWindowTitle(QStringLiteral("Add New Website"));

  connect(m_btnOK, SIGNAL(clicked()), this, SLOT(OnBtnOK()));
  connect(m_btnCancel, SIGNAL(clicked()), this, SLOT(OnBtnCancel()));
}

AddNewWebDialog::~AddNewWebDialog() = default;

void AddNewWebDialog::OnBtnOK() {
  hide();
  m_title = m_editTitle->text();
  // selectedText() returns just the selection, hence selectAll() first. A line break inside the
  // address comes back as U+2029, not as '\n'.
  m_textEditUrl->selectAll();
  m_url = m_textEditUrl->textCursor().selectedText();
}

void AddNewWebDialog::OnBtnCancel() {
  m_textEditUrl->setText(QString());
  m_editTitle->setText(QString());
  m_title.clear();
  m_url.clear();
  hide();
}

void AddNewWebDialog::OnbtnClose() { OnBtnCancel(); }

void AddNewWebDialog::closeEvent(QCloseEvent* e) {
  OnbtnClose();
  e->accept();
}

void AddNewWebDialog::reject() {
  // Escape: the same as Cancel.
  OnbtnClose();
  QImageDialog::reject();
}

void AddNewWebDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPixmap background(QIAnyUtil::getResourcePath() + QIAnyUtil::Update() + "/image/Add_New_Website.png");
  // The picture is stretched to the dialog's current size; if it failed to load, nothing is drawn.
  painter.drawPixmap(QRect(0, 0, width(), height()), background);
}
