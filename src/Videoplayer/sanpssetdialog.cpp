/*
 * Lets the user pick a snapshot folder and picture format. The fields are a working copy of two
 * static Preferences values: fillFromSettings loads them, and only OnBtnOK writes them back. Every
 * way of closing handled here hides the dialog instead of destroying it, so the cancel and close
 * paths reload the fields to drop edits before the next showing.
 */
#include "sanpssetdialog.h"

#include <QComboBox>
#include <QLineEdit>
#include <QStyledItemDelegate>

#include "Preferences/preferences.h"
#include "common/filechooser.h"
#include "common/qianyutil.h"
#include "common/qimagebutton.h"

SanpSsetDialog::SanpSsetDialog(QWidget* parent) : QImageDialog(parent, Qt::WindowFlags()) {
  setObjectName("SanpSsetDialog");
  resize(540, 214);
  m_lineEdit = new QLineEdit(this);
  m_lineEdit->setObjectName("m_lineEdit");
  m_lineEdit->setReadOnly(true);
  m_lineEdit->setFont(QFont("Tahoma"));
  m_lineEdit->setStyleSheet("QLineEdit {background-color:transparent;border:none}\n");
  m_lineEdit->resize(360, 24);
  m_btnOK = new QImageButton(this);
  m_btnOK->setObjectName("m_btnOK");
  m_btnCancel = new QImageButton(this);
  m_btnCancel->setObjectName("m_btnCancel");
  m_btnOpen = new QImageButton(this);
  m_btnOpen->setObjectName("m_btnOpen");
  for (QImageButton* b : {m_btnOK, m_btnCancel, m_btnOpen}) b->setText("PushButton");
  m_comboBox = new QComboBox(this);
  m_comboBox->setObjectName("m_comboBox");
  m_comboBox->setStyleSheet(
      "QComboBox {background-color:transparent;border:none}\nQComboBox::drop-down {\n     width: 23px;\n"
      "\tbackground-color:transparent;border:none\n}\n");
  m_comboBox->resize(120, 24);
  // Under the transparent style the menu-like list draws its chosen item white
  // on light grey; a plain list draws it in the highlight colours, as the
  // program's other lists do.
  m_comboBox->setItemDelegate(new QStyledItemDelegate(m_comboBox));

  setAttribute(Qt::WA_TranslucentBackground, false);
  setWindowFlags(Qt::Dialog);
  setWindowTitle("Setting");
  const QString res = QIAnyUtil::getResourcePath();
  SetImageBackgroud(res + QIAnyUtil::Update() + "/image/Sanpshot_Settings_BG.png");
  m_btnCancel->setBtnImage(res + "/image/BUTTON_Cancel_m.png");
  m_btnOK->setBtnImage(res + "/image/BUTTON_OK_m.png");
  m_btnOpen->setBtnImage(res + "/image/btn_play_about.png");
  // The order is tied to the indexes in fillFromSettings: jpg 0, png 1, bmp 2. The texts
  // themselves are what OnBtnOK stores as the format.
  m_comboBox->addItems({"jpg", "png", "bmp"});
  // These connections are matched by name at run time, so renaming a slot still compiles but
  // leaves its button dead.
  connect(m_btnOK, SIGNAL(clicked()), this, SLOT(OnBtnOK()));
  connect(m_btnCancel, SIGNAL(clicked()), this, SLOT(OnBtnCancel()));
  connect(m_btnOpen, SIGNAL(clicked()), this, SLOT(OnBtnOPen()));
  // Must come after addItems, since an index cannot be selected in an empty combo box.
  fillFromSettings();
  // Inside the boxes the background picture draws for them.
  m_comboBox->setGeometry(107, 31, 122, 24);
  m_lineEdit->setGeometry(107, 83, 360, 24);
  m_btnOpen->move(479, 82);
  // Below the fields, right-aligned, as the background picture leaves room.
  m_btnCancel->move(width() - m_btnCancel->width() - 20, height() - m_btnCancel->height() - 16);
  m_btnOK->move(m_btnCancel->x() - m_btnOK->width() - 12, m_btnCancel->y());
}

SanpSsetDialog::~SanpSsetDialog() = default;

// The comparison is exact, and any value other than "jpg" or "png" selects bmp, including an empty
// one or "JPG".
void SanpSsetDialog::fillFromSettings() {
  m_lineEdit->setText(Preferences::s_SanpshotPath);
  const QString& format = Preferences::s_imageFormat;
  m_comboBox->setCurrentIndex(format == "jpg" ? 0 : format == "png" ? 1 : 2);
}

void SanpSsetDialog::OnBtnOK() {
  Preferences::s_SanpshotPath = m_lineEdit->text();
  Preferences::s_imageFormat = m_comboBox->currentText();
  hide();
}

// Puts the stored settings back in the fields, which discards a folder or format chosen but not
// confirmed.
void SanpSsetDialog::OnBtnCancel() {
  hide();
  fillFromSettings();
}

void SanpSsetDialog::OnBtnClose() {
  fillFromSettings();
  hide();
}

// The chosen folder goes into the line edit only and reaches the settings with OK. An empty
// result, as when the chooser is cancelled, keeps the folder already shown.
void SanpSsetDialog::OnBtnOPen() {
  const QString dir = fileChooser()->existingDirectory(
      this, "Open Directory", ".", QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks |
                                        QFileDialog::DontUseNativeDialog);
  if (!dir.isEmpty()) m_lineEdit->setText(dir);
}
