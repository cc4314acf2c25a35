/*
 * Draws keyboard keys as rounded rectangles, either as a standalone widget or through the static
 * paint() that any painter can call. metrics() maps a size to a font, padding and height, and
 * keySize() turns a label into the key's rectangle. sizeHint() adds room for the shadow, which is
 * larger while the key is held. paintEvent() centres that rectangle in the widget and hands it to
 * paint(), which draws the shadow, a gradient fill, an inset border and the centred label.
 */
#include "ui/Keycap.h"

#include "ui/Palette.h"
#include "ui/SoftShadow.h"
#include "ui/Typography.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace murmelo {
namespace {

// Room around the key for its glow or drop shadow, so a lone keycap widget shows it whole.
double shadowMargin(bool held) {
  return held ? 10 : 2;
}

SoftShadow keyShadow(bool held) {
  // A held key glows violet 10 points all round; an idle key gets a faint 1-point shadow dropped 1
  // point down.
  if (held) return {Palette::withAlpha(Palette::violet(), 0.55), 10, {0, 0}};
  return {Palette::withAlpha(Palette::black(), 0.3), 1, {0, 1}};
}

}  // namespace

Keycap::Keycap(QString label, bool held, KeycapSize size, QWidget* parent)
    : QWidget(parent), label_(std::move(label)), held_(held), size_(size) {
  setAttribute(Qt::WA_TranslucentBackground);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Keycap::setHeld(bool held) {
  if (held_ == held) return;
  held_ = held;
  // Holding changes the shadow margin and so sizeHint(); the layout must query the size again.
  updateGeometry();
  update();
}

Keycap::Metrics Keycap::metrics(KeycapSize size) {
  switch (size) {
    case KeycapSize::small:
      return {Typography::monoCaption(), 6, 20};
    case KeycapSize::regular:
      return {Typography::monoLabel(), 8, 24};
    case KeycapSize::large: {
      QFont font = Typography::monoLabel();
      font.setWeight(QFont::DemiBold);
      return {font, 24, 56};
    }
  }
  // Reached only for a value outside the three enumerators, which falls back to the small metrics.
  return {Typography::monoCaption(), 6, 20};
}

QSizeF Keycap::keySize(const QString& label, KeycapSize size) {
  const Metrics m = metrics(size);
  const double text = QFontMetricsF(m.font).horizontalAdvance(label);
  // Example: a label 30.3 wide in the regular size gives 31 + 16 = 47 wide by 24 high.
  return {std::ceil(text) + 2 * m.horizontalPadding, m.height};
}

void Keycap::paint(QPainter& painter, const QRectF& key, const QString& label, bool held,
                   KeycapSize size) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  keyShadow(held).paintCached(painter, key, kCornerRadius);

  QPainterPath shape;
  shape.addRoundedRect(key, kCornerRadius, kCornerRadius);
  if (held) {
    painter.fillPath(shape, Palette::brandGradient(key));
  } else {
    QLinearGradient dark(key.topLeft(), key.bottomLeft());
    dark.setColorAt(0, Palette::white(0.08));
    dark.setColorAt(1, Palette::white(0.02));
    painter.fillPath(shape, dark);
  }
  // The border lies inside the edge: a 1-point line half a point in.
  painter.setPen(QPen(Palette::white(0.1), 1));
  painter.setBrush(Qt::NoBrush);
  const QRectF inside = key.adjusted(0.5, 0.5, -0.5, -0.5);
  painter.drawRoundedRect(inside, kCornerRadius - 0.5, kCornerRadius - 0.5);

  painter.setFont(metrics(size).font);
  painter.setPen(Palette::textPrimary());
  painter.drawText(key, Qt::AlignCenter, label);
  painter.restore();
}

QSize Keycap::sizeHint() const {
  const QSizeF key = keySize(label_, size_);
  const double margin = shadowMargin(held_);
  // Example: a held 47×24 key gains 10 on each side, giving a 67×44 hint.
  return QSize(int(std::ceil(key.width() + 2 * margin)), int(std::ceil(key.height() + 2 * margin)));
}

void Keycap::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const QSizeF key = keySize(label_, size_);
  const QRectF rect((width() - key.width()) / 2, (height() - key.height()) / 2, key.width(),
                    key.height());
  paint(painter, rect, label_, held_, size_);
}

}  // namespace murmelo
