/*
 * Paints a rounded translucent panel: one rounded-rectangle path is filled with the glass colour
 * and then stroked with a 1-point border in the stroke colour.
 */
#include "ui/GlassPanel.h"

#include "ui/Palette.h"

#include <QPainter>
#include <QPainterPath>

namespace murmelo {
namespace {

QPainterPath roundedPath(const QRectF& bounds, double radius) {
  QPainterPath path;
  path.addRoundedRect(bounds, radius, radius);
  return path;
}

}  // namespace

GlassPanel::GlassPanel(double cornerRadius, QWidget* parent)
    : QWidget(parent), radius_(cornerRadius) {
  setAttribute(Qt::WA_StyledBackground, false);
}

void GlassPanel::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Insetting by half a point puts the 1-point border on whole pixels and keeps it inside the
  // widget.
  const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const QPainterPath shape = roundedPath(bounds, radius_);
  painter.fillPath(shape, Palette::glass());
  painter.setPen(QPen(Palette::stroke(), 1));
  painter.drawPath(shape);
}

}  // namespace murmelo
