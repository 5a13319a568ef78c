/*
 * Fills the about box from its form, then replaces the form's window title, button picture and
 * product name with its own.
 */
#include "aboutdialog.h"

#include "qianyutil.h"

const char* const AboutDialog::kProductTitle = "Corvane Free Clipharbor";

AboutDialog::AboutDialog(QWidget* parent) : QImageDialog(parent) {
  // Must run first, as it creates the button and labels used below.
  setupUi(this);
  setAttribute(Qt::WA_TranslucentBackground);
  setWindowFlags(Qt::Dialog);
  setWindowTitle(QStringLiteral("About"));
  m_btnOK->setBtnImage(QIAnyUtil::getResourcePath() + "/image/OK_btn.png");
  connect(m_btnOK, SIGNAL(clicked()), this, SLOT(OnBtnOK()));
  m_labSoftName->setText(QString::fromLatin1(kProductTitle));
}

AboutDialog::~AboutDialog() = default;

void AboutDialog::show() {
  QImageDialog::show();
  m_labSoftName->setText(QString::fromLatin1(kProductTitle));
}

void AboutDialog::OnBtnOK() { close(); }
