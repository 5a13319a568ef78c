/*
 * Switches a bar between category buttons, a search box and an empty state, and reports the chosen
 * category by signal. The Clicked methods decide what is visible, while the category slots all go
 * through choose(), which keeps the current button disabled. The current tag and current button
 * must be changed together.
 */
#include "formatbtnwidget.h"

#include <QPainter>

#include "common/qianyutil.h"
#include "common/qimagebutton.h"
#include "formatbtnwidget_form.h"

FormatBtnWidget::FormatBtnWidget(QWidget* parent) : QWidget(parent), ui(new Ui::FormatBtnWidget) {
  ui->setupUi(this);
  setLayout(ui->m_Layout);
  // Lets the tag travel through queued signal connections.
  qRegisterMetaType<ItemBtnTag>("ItemBtnTag");
  const QString image = QIAnyUtil::getResourcePath() + "/image/";
  ui->m_btnVideo->setBtnImage(image + "Video_btn.png");
  ui->m_btnAudio->setBtnImage(image + "Audio_btn.png");
  ui->m_btnHD->setBtnImage(image + "HD_btn.png");
  ui->m_btnWeb->setBtnImage(image + "WEB_btn.png");
  // Video starts as the chosen category, so its button is disabled although the whole row is still
  // hidden.
  m_currentButton = ui->m_btnVideo;
  m_currentButton->setEnabled(false);
  setHiddenFor(true);
  ui->m_searchEdit->hide();
  connect(ui->m_btnVideo, SIGNAL(clicked()), this, SLOT(OnVideo()));
  connect(ui->m_btnAudio, SIGNAL(clicked()), this, SLOT(OnAudio()));
  connect(ui->m_btnHD, SIGNAL(clicked()), this, SLOT(OnHD()));
  connect(ui->m_btnWeb, SIGNAL(clicked()), this, SLOT(OnWeb()));
  connect(ui->m_searchEdit, SIGNAL(textChanged(QString)), this, SIGNAL(emitTextChanged(QString)));
}

FormatBtnWidget::~FormatBtnWidget() { delete ui; }

// Null for a tag without a button, such as ItemDevice.
QImageButton* FormatBtnWidget::categoryButton(ItemBtnTag tag) const {
  switch (tag) {
    case ItemVideo: return ui->m_btnVideo;
    case ItemAudio: return ui->m_btnAudio;
    case ItemHD: return ui->m_btnHD;
    case ItemWeb: return ui->m_btnWeb;
    default: return nullptr;
  }
}

QLineEdit* FormatBtnWidget::searchEdit() const { return ui->m_searchEdit; }

void FormatBtnWidget::setHiddenFor(bool hidden) {
  for (QImageButton* button : {ui->m_btnVideo, ui->m_btnAudio, ui->m_btnHD, ui->m_btnWeb})
    button->setHidden(hidden);
}

void FormatBtnWidget::ClickedFormat() {
  setHiddenFor(false);
  ui->m_searchEdit->hide();
  // Announces the remembered category again, so listeners can return to it.
  emit emitClick(m_current);
}

void FormatBtnWidget::ClickedSearch() {
  setHiddenFor(true);
  ui->m_searchEdit->show();
  ui->m_searchEdit->setFocus();
}

void FormatBtnWidget::ClickedFavotite() {
  setHiddenFor(true);
  ui->m_searchEdit->hide();
}

void FormatBtnWidget::ClickedDevice() {
  setHiddenFor(true);
  ui->m_searchEdit->hide();
  // The remembered category is left alone: after Audio and then Device, ClickedFormat announces
  // ItemAudio.
  emit emitClick(ItemDevice);
}

// The tag must have a button, as the pointer is used untested. Directly connected listeners run
// before the current category changes.
void FormatBtnWidget::choose(ItemBtnTag tag) {
  emit emitClick(tag);
  QImageButton* button = categoryButton(tag);
  button->setEnabled(false);
  // The comparison keeps a category chosen twice from enabling its own button again.
  if (m_currentButton && m_currentButton != button) m_currentButton->setEnabled(true);
  m_currentButton = button;
  m_current = tag;
}

void FormatBtnWidget::OnVideo() { choose(ItemVideo); }
void FormatBtnWidget::OnAudio() { choose(ItemAudio); }
void FormatBtnWidget::OnHD() { choose(ItemHD); }
void FormatBtnWidget::OnWeb() { choose(ItemWeb); }

void FormatBtnWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(rect(), QImage(QIAnyUtil::getResourcePath() + "/image/bg_white.png"));
  painter.setPen(QColor(201, 211, 207));
  painter.drawLine(0, height() - 1, width() - 1, height() - 1);
}
