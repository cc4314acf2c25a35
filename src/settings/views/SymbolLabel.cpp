/*
 * A fixed-size square widget that paints one symbol in one colour across its whole area. setSymbol
 * swaps the symbol and the colour and schedules a repaint.
 */
#include "settings/views/SymbolLabel.h"

#include <QPainter>

namespace murmelo {

SymbolLabel::SymbolLabel(Symbol symbol, int size, QColor colour, QWidget* parent)
    : QWidget(parent), symbol_(symbol), size_(size), colour_(colour) {
  setFixedSize(size, size);
}

void SymbolLabel::setSymbol(Symbol symbol, QColor colour) {
  symbol_ = symbol;
  colour_ = colour;
  update();
}

void SymbolLabel::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  paintSymbol(painter, symbol_, QRectF(rect()), colour_);
}

}  // namespace murmelo
