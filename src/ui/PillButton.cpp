/*
 * Paints a capsule button whose whole appearance is one Look value. contentWidth() measures text
 * plus symbol plus spacing, and both sizeHint() and paintEvent() use it, so the content is centred
 * in the width the button asked for. Hover state comes from enter and leave events and only adds a
 * light overlay over the fill; pressing doubles it, and a disabled button paints at reduced
 * opacity.
 */
#include "ui/PillButton.h"

#include "ui/Palette.h"
#include "ui/SymbolFont.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace murmelo {
namespace {

constexpr double kDisabledOpacity = 0.4;
constexpr double kHoverLift = 0.04;  // extra white over the fill while the pointer is on it

}  // namespace

PillButton::PillButton(const QString& text, Look look, QWidget* parent)
    : QAbstractButton(parent), look_(std::move(look)) {
  setText(text);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PillButton::setLook(Look look) {
  look_ = std::move(look);
  // A new look can change the measured size, so the layout is told before repainting.
  updateGeometry();
  update();
}

void PillButton::setSymbol(const QString& symbol) {
  look_.symbol = symbol;
  updateGeometry();
  update();
}

double PillButton::contentWidth() const {
  double width = QFontMetricsF(look_.font).horizontalAdvance(text());
  if (!look_.symbol.isEmpty()) {
    width += SymbolFont::measure(look_.symbol, look_.symbolSize, look_.symbolWeight).width();
    // Spacing only separates a symbol from text; a symbol on its own gets none.
    if (!text().isEmpty()) width += look_.spacing;
  }
  return width;
}

QSize PillButton::sizeHint() const {
  double height = QFontMetricsF(look_.font).height();
  if (!look_.symbol.isEmpty()) {
    height = std::max(height, SymbolFont::measure(look_.symbol, look_.symbolSize).height());
  }
  return {int(std::ceil(contentWidth() + 2 * look_.paddingX)),
          int(std::ceil(height + 2 * look_.paddingY))};
}

void PillButton::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void PillButton::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void PillButton::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) painter.setOpacity(kDisabledOpacity);
  const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  // Half the height as the radius makes both ends full semicircles.
  const double radius = bounds.height() / 2;
  QPainterPath capsule;
  capsule.addRoundedRect(bounds, radius, radius);

  if (look_.fill == Fill::brand) {
    painter.fillPath(capsule, Palette::brandGradient(bounds));
  } else {
    painter.fillPath(capsule, Palette::fill());
    // A checked chip (the current choice) is outlined in violet.
    painter.setPen(QPen(isChecked() ? Palette::violetLight() : Palette::stroke(), 1));
    painter.drawPath(capsule);
  }
  if ((hovered_ || isDown()) && isEnabled()) {
    // Pressing doubles the lift: white at 0.08 instead of 0.04 while only hovered.
    painter.fillPath(capsule, Palette::white(isDown() ? 2 * kHoverLift : kHoverLift));
  }

  const QFontMetricsF metrics(look_.font);
  const double textWidth = metrics.horizontalAdvance(text());
  const QSizeF symbolSize =
      look_.symbol.isEmpty()
          ? QSizeF()
          : SymbolFont::measure(look_.symbol, look_.symbolSize, look_.symbolWeight);
  // Example: a 120-wide button with 80 of content starts drawing at 20, then x advances past each
  // part in turn.
  double x = (width() - contentWidth()) / 2;
  auto drawSymbol = [&] {
    if (look_.symbol.isEmpty()) return;
    SymbolFont::paint(painter, QRectF(x, 0, symbolSize.width(), height()), look_.symbol,
                      look_.symbolSize, look_.colour, look_.symbolWeight);
    // x moves past the symbol, and past the spacing only when text follows it.
    x += symbolSize.width() + (text().isEmpty() ? 0 : look_.spacing);
  };
  if (!look_.symbolTrailing) drawSymbol();
  painter.setFont(look_.font);
  painter.setPen(look_.colour);
  painter.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
  // Matters only when the symbol trails; this spacing matches the one contentWidth() counted.
  x += textWidth + (look_.symbol.isEmpty() ? 0 : look_.spacing);
  if (look_.symbolTrailing) drawSymbol();
}

}  // namespace murmelo
