/*
 * A flat clickable row whose layout holds any child widgets. It paints nothing but a faint white
 * fill, and only while hovered or pressed, tracking the hover itself through enter and leave
 * events.
 */
#include "tray/views/HoverableRow.h"

#include "ui/Palette.h"

#include <QHBoxLayout>
#include <QPainter>

namespace murmelo {

HoverableRow::HoverableRow(QWidget* parent) : QAbstractButton(parent), row_(new QHBoxLayout(this)) {
  row_->setContentsMargins(14, 8, 14, 8);
  row_->setSpacing(10);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
}

QSize HoverableRow::sizeHint() const {
  // Sized by its layout, because the button itself carries no text.
  return row_->sizeHint();
}

void HoverableRow::paintEvent(QPaintEvent* /*event*/) {
  if (!hovering_ && !isDown()) return;
  QPainter painter(this);
  painter.fillRect(rect(), Palette::white(0.05));
}

void HoverableRow::enterEvent(QEnterEvent* event) {
  hovering_ = true;
  // The paint depends on hovering_, so a repaint is requested on every change.
  update();
  QAbstractButton::enterEvent(event);
}

void HoverableRow::leaveEvent(QEvent* event) {
  hovering_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

}  // namespace murmelo
