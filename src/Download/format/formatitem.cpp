/*
 * Draws a format tile and turns mouse events into state changes and signals. Two looks run side by
 * side: m_state picks the background frame, m_favorite the look of the star. The star button
 * reports enter, leave and press to the Btn slots, while the tile's own events move m_state.
 * Setters change what is drawn and ask for a repaint.
 */
#include "formatitem.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include "common/qianyutil.h"
#include "formatitem_form.h"

FormatItem::FormatItem(QWidget* parent) : QWidget(parent), ui(new Ui::FormatItem) {
  ui->setupUi(this);
  qRegisterMetaType<QFormatItemState>("QFormatItemState");
  m_background = new QImage(QIAnyUtil::getResourcePath() + "/image/format_item.png");
  ui->m_btnFav->setBtnImage(QIAnyUtil::getResourcePath() + "/image/star_btn.png");
  connect(ui->m_btnFav, SIGNAL(emitMouseEnter()), this, SLOT(BtnEnter()));
  connect(ui->m_btnFav, SIGNAL(emitMousePress()), this, SLOT(BtnPress()));
  connect(ui->m_btnFav, SIGNAL(emitMouseLeave()), this, SLOT(BtnLeave()));
}

FormatItem::~FormatItem() {
  delete m_icon;
  delete m_background;
  delete ui;
}

void FormatItem::setIcon(QString path) {
  m_filePath = path;
  delete m_icon;
  // Nothing is put between the two parts, so the path brings its own leading slash.
  m_icon = new QImage(QIAnyUtil::getResourcePath() + path);
  update();
}

// A failed load leaves a QImage object that is null, so the pointer alone does not tell.
bool FormatItem::hasIcon() const { return m_icon && !m_icon->isNull(); }

void FormatItem::setItemName(QString name) {
  m_itemName = name;
  ui->m_labName->setText(formatname::label(name));
}

QString FormatItem::labelText() const { return ui->m_labName->text(); }

void FormatItem::setFavorite(bool favorite) {
  m_favorite = favorite;
  if (favorite) ui->m_btnFav->setItemButtonState(ItemButtonFavorite);
}

void FormatItem::setItemState(QFormatItemState state) {
  m_state = state;
  repaint();
}

void FormatItem::setBtnState() {
  m_favorite = !m_favorite;
  ui->m_btnFav->setItemButtonState(m_favorite ? ItemButtonFavorite : ItemButtonNormal);
}

void FormatItem::setBgImage(QString path) {
  delete m_background;
  m_background = new QImage(QIAnyUtil::getResourcePath() + path);
  update();
}

void FormatItem::BtnEnter() {
  // A favourite keeps its look under the pointer; only an unset star shows the hover frame.
  ui->m_btnFav->setItemButtonState(m_favorite ? ItemButtonFavorite : ItemButtonHovered);
}

void FormatItem::BtnLeave() {
  ui->m_btnFav->setItemButtonState(m_favorite ? ItemButtonFavorite : ItemButtonNormal);
}

void FormatItem::BtnPress() {
  // Picks the look from the old flag, so it must come before the flag turns.
  ui->m_btnFav->setItemButtonState(m_favorite ? ItemButtonNormal : ItemButtonFavorite);
  m_favorite = !m_favorite;
  // Toggled, not set: two presses bring the flag back to where it was.
  m_favoriteChange = !m_favoriteChange;
  emit emitFavoritePress(m_filePath);
}

void FormatItem::enterEvent(QEvent* e) {
  if (m_state != FormatItemSelected) {
    m_state = FormatItemHovered;
    repaint();
  }
  QWidget::enterEvent(e);
}

void FormatItem::leaveEvent(QEvent* e) {
  if (m_state != FormatItemSelected) {
    m_state = FormatItemNormal;
    repaint();
  }
  QWidget::leaveEvent(e);
}

void FormatItem::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || m_state == FormatItemSelected) return;
  m_state = FormatItemSelected;
  // The state is already selected here, so a refresh set off by this signal finds the tile up to
  // date.
  emit emitItemPress(m_filePath, m_itemName, false);
  repaint();
}

void FormatItem::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(236, 248, 250));
  if (m_background && !m_background->isNull() && m_state >= 0 && m_state <= 2) {
    const int frame = m_background->width() / 4;
    // With a strip 360 wide a frame is 90, and state 2 copies columns 180 to 269.
    painter.drawImage(QRect(0, 0, width(), m_background->height()), *m_background,
                      QRect(m_state * frame, 0, frame, m_background->height()));
  }
  if (hasIcon()) painter.drawImage(QPoint((width() - m_icon->width()) / 2, 8), *m_icon);
}
