/*
 * A fixed-size widget showing one Symbol. Its width is the symbol size rounded up, widened but
 * never narrowed to frameWidth, and every paint centres a size-by-size box inside it.
 */
#include "ui/SymbolView.h"

#include <QPainter>
#include <cmath>

namespace murmelo {

SymbolView::SymbolView(Symbol symbol, double size, QColor colour, int frameWidth, QWidget* parent)
    : QWidget(parent), symbol_(symbol), size_(size), colour_(colour) {
  const int side = int(std::ceil(size));
  setFixedSize(std::max(frameWidth, side), side);
}

void SymbolView::setSymbol(Symbol symbol) {
  if (symbol_ == symbol) return;
  symbol_ = symbol;
  update();
}

void SymbolView::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const QRectF box((width() - size_) / 2, (height() - size_) / 2, size_, size_);
  paintSymbol(painter, symbol_, box, colour_);
}

}  // namespace murmelo
