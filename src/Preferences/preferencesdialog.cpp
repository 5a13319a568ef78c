/*
 * Fills the prebuilt form with images and current settings, switches between three pages and turns
 * button clicks into changes of the static Preferences members. The constructor builds the widgets
 * first, then Init and InitComboBox work on them. Folder choices stay in the two text fields until
 * OnbtnOK checks and stores them, while OnbtnDefault and OnbtnReset change the settings in memory
 * at once.
 */
#include "preferencesdialog.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPixmap>

#include "Preferences/preferences.h"
#include "common/filechooser.h"
#include "common/messagebox.h"
#include "common/qianyutil.h"

const char* const PreferencesDialog::kFolderRefused =
    "The folder \"%1\" cannot be created. Please choose another folder.";

namespace {

QString image(const char* name) { return QIAnyUtil::getResourcePath() + "/image/" + name; }

// A folder the program can write into later: it exists or can be made now.
bool usableFolder(const QString& path) {
  if (path.isEmpty()) return true;  // an empty folder is filled with the defaults at the next start
  const QFileInfo info(path);
  // A plain file with that name is refused here, because mkpath could not make a folder in its
  // place.
  if (info.exists()) return info.isDir();
  return QDir().mkpath(path);
}

}  // namespace

// setupUi must run first: it creates the widgets and m_Layout, and it sets the title "Dialog",
// which is replaced here.
PreferencesDialog::PreferencesDialog(QWidget* parent) : QImageDialog(parent) {
  setupUi(this);
  setAttribute(Qt::WA_TranslucentBackground);
  setWindowTitle(QStringLiteral("Preferences"));
  setWindowFlags(Qt::Dialog);
  setFixedSize(445, 410);
  setLayout(m_Layout);
  Init();
  InitComboBox();
}

PreferencesDialog::~PreferencesDialog() = default;

void PreferencesDialog::Init() {
  m_btnGeneral->setBtnImage(image("General_btn.png"));
  m_btnDownload->setBtnImage(image("pre_Download_btn.png"));
  m_btnLocation->setBtnImage(image("Location_btn.png"));
  m_btnRepair->setBtnImage(image("btn_repair.png"));
  m_btnReset->setBtnImage(image("btn_Reset_warning.png"));
  m_btnDownChange->setBtnImage(image("Change_btn.png"));
  m_btnConChange->setBtnImage(image("Change_btn.png"));
  m_btnDefault->setBtnImage(image("btn_default.png"));
  m_btnOK->setBtnImage(image("OK_btn.png"));
  m_btnCancel->setBtnImage(image("btn_cancel.png"));
  m_generalWid->SetImageBackgroud(image("pre_genral.png"), true);
  m_downWid->SetImageBackgroud(image("pre_download.png"), true);
  m_locationWid->SetImageBackgroud(image("Pre_location.png"), true);

  // A layout gives hidden widgets no room, so the one visible page fills the whole area between
  // the margins.
  m_Layout->addWidget(m_locationWid);
  m_Layout->addWidget(m_downWid);
  m_Layout->addWidget(m_generalWid);
  m_locationWid->hide();
  m_downWid->hide();
  m_btnGeneral->setEnabled(false);

  // These connections are looked up by name at run time: a renamed slot still compiles, but its
  // button then does nothing.
  connect(m_btnGeneral, SIGNAL(clicked()), this, SLOT(OnbtnGeneral()));
  connect(m_btnDownload, SIGNAL(clicked()), this, SLOT(OnbtnDownload()));
  connect(m_btnLocation, SIGNAL(clicked()), this, SLOT(OnbtnLocation()));
  connect(m_btnDownChange, SIGNAL(clicked()), this, SLOT(OnbtnDownChange()));
  connect(m_btnConChange, SIGNAL(clicked()), this, SLOT(OnbtnConChange()));
  connect(m_btnReset, SIGNAL(clicked()), this, SLOT(OnbtnReset()));
  connect(m_btnRepair, SIGNAL(clicked()), this, SLOT(OnbtnRepair()));
  connect(m_btnDefault, SIGNAL(clicked()), this, SLOT(OnbtnDefault()));
  connect(m_btnOK, SIGNAL(clicked()), this, SLOT(OnbtnOK()));
  connect(m_btnCancel, SIGNAL(clicked()), this, SLOT(OnbtnCancel()));

  // The two radio buttons share a parent and are exclusive by default, so checking one clears the
  // other.
  if (Preferences::s_closeToTray)
    m_btnRadioMin->setChecked(true);
  else
    m_btnRadioExit->setChecked(true);
  m_textEditDown->setPlainText(Preferences::s_DownloadPath);
  m_textEditConvert->setPlainText(Preferences::s_ConvertPath);
}

// Appends entries, so it must run only once per dialog. In the task list index 4 is "5" and index
// 15 is "all"; OnbtnDefault selects by the same indexes, so a new order here must be followed
// there.
void PreferencesDialog::InitComboBox() {
  for (int i = 1; i <= 15; ++i) m_comboMaxTask->addItem(QString::number(i));
  m_comboMaxTask->addItem(QStringLiteral("all"));
  m_comboMaxTask->setCurrentIndex(4);
  m_comboUpdata->addItems({QStringLiteral("Never"), QStringLiteral("Every Day"), QStringLiteral("Every Week"),
                           QStringLiteral("Every Month")});
  m_comboUpdata->setCurrentIndex(1);
}

// Both arguments must come from the same row of the table: showPage(m_downWid, m_btnDownload)
// shows the download page and disables its button, hides the other two pages and enables their
// buttons.
void PreferencesDialog::showPage(QWidget* page, QImageButton* button) {
  const struct {
    QWidget* page;
    QImageButton* button;
  } pages[] = {{m_generalWid, m_btnGeneral}, {m_downWid, m_btnDownload}, {m_locationWid, m_btnLocation}};
  for (const auto& p : pages) {
    p.button->setEnabled(p.button != button);
    p.page->setVisible(p.page == page);
  }
}

void PreferencesDialog::OnbtnGeneral() { showPage(m_generalWid, m_btnGeneral); }
void PreferencesDialog::OnbtnDownload() { showPage(m_downWid, m_btnDownload); }
void PreferencesDialog::OnbtnLocation() { showPage(m_locationWid, m_btnLocation); }

void PreferencesDialog::chooseFolder(QTextEdit* field) {
  const QString folder = fileChooser()->existingDirectory(
      this, QStringLiteral("Open Directory"), QStringLiteral("."),
      QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks | QFileDialog::DontUseNativeDialog);
  // An empty answer leaves the field as it was; a chosen folder reaches Preferences only through
  // OnbtnOK.
  if (!folder.isEmpty()) field->setPlainText(folder);
}

void PreferencesDialog::OnbtnDownChange() { chooseFolder(m_textEditDown); }
void PreferencesDialog::OnbtnConChange() { chooseFolder(m_textEditConvert); }

// Both folders are checked before anything is stored, so a refusal leaves the settings unchanged
// and the dialog open. If the second is refused, the first may already have been created.
void PreferencesDialog::OnbtnOK() {
  m_textEditDown->selectAll();
  m_textEditConvert->selectAll();
  const QString download = m_textEditDown->toPlainText();
  const QString convert = m_textEditConvert->toPlainText();
  // A folder that can be neither found nor made would only fail the first
  // download or conversion into it; refuse it while the user is here.
  for (const QString& folder : {download, convert}) {
    if (!usableFolder(folder)) {
      appPrompter()->showMessage(QString::fromLatin1(kFolderRefused).arg(folder));
      return;
    }
  }
  Preferences::s_closeToTray = m_btnRadioMin->isChecked();
  Preferences::s_DownloadPath = download;
  Preferences::s_ConvertPath = convert;
  hide();
  Preferences::SaveAndTell(appPrompter());
}

void PreferencesDialog::OnbtnCancel() { hide(); }

void PreferencesDialog::OnbtnDefault() {
  Preferences::s_showCloseTipWindow = Preferences::def_showCloseTipWindow;
  Preferences::s_showDeleteWindow = Preferences::def_showDeleteWindow;
  Preferences::s_showSucessWindow = Preferences::def_showSucessWindow;
  // Must come before the two fields are filled below, as they show the folders this call puts in
  // force.
  Preferences::RestoreDefaultFolders();
  // The restored choice is the one shown: closing minimises.
  Preferences::s_closeToTray = true;
  m_btnRadioMin->setChecked(true);
  m_btnRadioExit->setChecked(false);
  m_comboUpdata->setCurrentIndex(1);
  m_comboMaxTask->setCurrentIndex(4);
  m_textEditConvert->setPlainText(Preferences::s_ConvertPath);
  m_textEditDown->setPlainText(Preferences::s_DownloadPath);
}

void PreferencesDialog::OnbtnReset() {
  Preferences::s_showCloseTipWindow = true;
  Preferences::s_showDeleteWindow = true;
  Preferences::s_showSucessWindow = true;
}

void PreferencesDialog::OnbtnRepair() {}

// Draws two slices of the picture. Rows from 115 down are stretched over the window below y 69, an
// area of 445 by 341 at the fixed size; the top 37 rows are stretched to a height of 69 at the
// picture's own width. Rows 37 to 114 are not drawn.
void PreferencesDialog::paintEvent(QPaintEvent*) {
  const QPixmap picture(QIAnyUtil::getResourcePath() + QIAnyUtil::Update() + "/image/Preferences_bg.png");
  if (picture.isNull()) return;
  QPainter painter(this);
  const int W = width(), H = height(), PW = picture.width(), PH = picture.height();
  painter.drawPixmap(QRect(0, 69, W, H - 69), picture, QRect(0, 115, PW, PH - 115));
  painter.drawPixmap(QRect(0, 0, PW, 69), picture, QRect(0, 0, PW, 37));
}
