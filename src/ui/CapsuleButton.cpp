#include "ui/CapsuleButton.h"

#include "ui/Palette.h"
#include "ui/Typography.h"

#include <QFontMetricsF>
#include <QPainter>

namespace murmelo {

namespace {
constexpr double kIconGap = 4;
}

CapsuleButton::CapsuleButton(const QString& text, Kind kind, QWidget* parent)
    : QAbstractButton(parent), kind_(kind), font_(Typography::caption()) {
  setText(text);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CapsuleButton::setPadding(int horizontal, int vertical) {
  padX_ = horizontal;
  padY_ = vertical;
  updateGeometry();
}

void CapsuleButton::setTextFont(const QFont& font) {
  font_ = font;
  updateGeometry();
}

void CapsuleButton::setIcon(IconPainter paintIcon) {
  paintIcon_ = std::move(paintIcon);
  updateGeometry();
}

double CapsuleButton::iconSide() const {
  return paintIcon_ ? QFontMetricsF(font_).height() * 0.8 : 0;
}

QSize CapsuleButton::sizeHint() const {
  const QFontMetricsF metrics(font_);
  const double icon = paintIcon_ ? iconSide() + kIconGap : 0;
  return QSizeF(metrics.horizontalAdvance(text()) + icon + 2 * padX_, metrics.height() + 2 * padY_)
      .toSize();
}

void CapsuleButton::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const double radius = shape.height() / 2;
  const bool pressed = isDown();
  if (kind_ == Kind::brand) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::brandGradient(shape));
  } else {
    painter.setPen(QPen(hasFocus() ? Palette::violetLight() : Palette::stroke(), 1));
    painter.setBrush(pressed ? Palette::white(0.1) : Palette::fill());
  }
  painter.setOpacity(isEnabled() ? (pressed ? 0.85 : 1.0) : 0.5);
  painter.drawRoundedRect(shape, radius, radius);

  const QColor ink = kind_ == Kind::brand ? Palette::white(1) : Palette::textPrimary();
  const QFontMetricsF metrics(font_);
  const double icon = paintIcon_ ? iconSide() + kIconGap : 0;
  const double contentWidth = metrics.horizontalAdvance(text()) + icon;
  double x = (width() - contentWidth) / 2;
  if (paintIcon_) {
    const double side = iconSide();
    paintIcon_(painter, QRectF(x, (height() - side) / 2, side, side), ink);
    x += side + kIconGap;
  }
  painter.setFont(font_);
  painter.setPen(ink);
  painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

}  // namespace murmelo
