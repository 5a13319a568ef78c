/*
 * Asks whether closing the window means tray or exit, writes the answer into the shared
 * Preferences and has them saved. The constructor builds the form, wires both buttons and
 * preselects a radio button. OnOK stores the choice before done() ends the modal run with its
 * code; OnClose ends it with nothing stored.
 */
#include "closetipdialog.h"

#include <QPainter>
#include <QPixmap>

#include "Preferences/preferences.h"
#include "messagebox.h"
#include "qianyutil.h"

CloseTipDialog::CloseTipDialog(QWidget* parent) : QImageDialog(parent) {
  setupUi(this);
  setAttribute(Qt::WA_TranslucentBackground);
  setWindowFlags(Qt::Dialog);
  setWindowTitle(QStringLiteral("Close"));
  m_btnCancel->setBtnImage(QIAnyUtil::getResourcePath() + "/image/BUTTON_Cancel_m.png");
  m_btnOK->setBtnImage(QIAnyUtil::getResourcePath() + "/image/BUTTON_OK_m.png");
  connect(m_btnOK, SIGNAL(clicked()), this, SLOT(OnOK()));
  connect(m_btnCancel, SIGNAL(clicked()), this, SLOT(OnClose()));
  // Preselect from the default, not from the current choice.
  if (Preferences::def_closeToTray)
    m_btnRadioMin->setChecked(true);
  else
    m_btnRadioExit->setChecked(true);
}

CloseTipDialog::~CloseTipDialog() = default;

void CloseTipDialog::OnOK() {
  const bool exitChosen = m_btnRadioExit->isChecked();
  Preferences::s_closeToTray = !exitChosen;
  Preferences::s_showCloseTipWindow = !m_checkBox->isChecked();
  Preferences::SaveAndTell(appPrompter());
  // Cleared after it was stored, so that another run of the same object does not start ticked.
  m_checkBox->setChecked(false);
  done(exitChosen ? kResultExit : kResultMinimize);
}

void CloseTipDialog::OnClose() { done(kResultCancel); }

void CloseTipDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawPixmap(QRect(0, 0, width(), height()),
                     QPixmap(QIAnyUtil::getResourcePath() + QIAnyUtil::Update() + "/image/Close_message.png"));
}
