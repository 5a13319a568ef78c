/*
 * Paints a scroll bar in flat colours while the style still decides where its parts lie. install()
 * puts one on a scroll area; paintEvent then draws the whole bar in layers, groove first, then
 * handle and arrows, without calling QScrollBar's own painting.
 */
#include "listscrollbar.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

namespace {
const QColor kGroove(214, 214, 214);
const QColor kHandle(174, 176, 164);
const QColor kHandlePressed(140, 142, 130);
}  // namespace

ListScrollBar::ListScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {}

ListScrollBar* ListScrollBar::install(QAbstractScrollArea* area) {
  // Made without a parent because setVerticalScrollBar takes ownership; the area deletes its
  // former bar, so pointers to that one become invalid.
  auto* bar = new ListScrollBar;
  area->setVerticalScrollBar(bar);
  return bar;
}

void ListScrollBar::paintEvent(QPaintEvent*) {
  QStyleOptionSlider option;
  // Fills in range, value and page step, from which the style works out the handle's rectangle.
  initStyleOption(&option);
  auto place = [&](QStyle::SubControl part) {
    return style()->subControlRect(QStyle::CC_ScrollBar, &option, part, this);
  };
  QPainter painter(this);
  painter.fillRect(rect(), kGroove);
  // The handle stands where the style places it, so what is drawn is what a
  // press on it drags.
  const bool dragged = isSliderDown();
  painter.fillRect(place(QStyle::SC_ScrollBarSlider), dragged ? kHandlePressed : kHandle);
  const bool vertical = orientation() == Qt::Vertical;
  QStyleOption arrow;
  arrow.initFrom(this);
  arrow.rect = place(QStyle::SC_ScrollBarSubLine);
  style()->drawPrimitive(vertical ? QStyle::PE_IndicatorArrowUp : QStyle::PE_IndicatorArrowLeft, &arrow, &painter,
                         this);
  arrow.rect = place(QStyle::SC_ScrollBarAddLine);
  style()->drawPrimitive(vertical ? QStyle::PE_IndicatorArrowDown : QStyle::PE_IndicatorArrowRight, &arrow,
                         &painter, this);
}
