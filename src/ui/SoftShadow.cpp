#include "ui/SoftShadow.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPixmapCache>
#include <algorithm>
#include <cmath>

namespace murmelo {

namespace {

// The key of one drawn shadow: everything its pixels depend on, including where the shape
// falls within a device pixel.
QString cacheKey(const SoftShadow& shadow, const QSizeF& shape, double corner, double scale,
                 const QPointF& phase) {
  return QStringLiteral("murmelo-shadow:%1:%2:%3,%4:%5x%6:%7:%8:%9,%10")
      .arg(shadow.colour.rgba(), 0, 16)
      .arg(shadow.radius)
      .arg(shadow.offset.x())
      .arg(shadow.offset.y())
      .arg(shape.width())
      .arg(shape.height())
      .arg(corner)
      .arg(scale)
      .arg(phase.x(), 0, 'f', 2)
      .arg(phase.y(), 0, 'f', 2);
}

}  // namespace

void SoftShadow::paint(QPainter& painter, const QRectF& shape, double cornerRadius) const {
  if (radius <= 0 || colour.alphaF() <= 0) return;
  // One ring per two points of blur; each ring adds the same share of the colour, so the
  // stack is densest at the edge and fades to nothing at `radius` beyond it.
  const int rings = std::clamp(int(std::ceil(radius / 2)), 3, 12);
  // A blurred copy of an opaque shape is only half opaque at the shape's edge; a stack that
  // reached the full colour there would draw a solid disc around a dot rather than a glow.
  // This cap keeps the edge of any stack at half its colour or less.
  constexpr double kMostOpaque = 0.65;
  const double share =
      1 - std::pow(1 - std::min(double(colour.alphaF()), kMostOpaque), 1.0 / rings);
  QColor ring = colour;
  ring.setAlphaF(float(share));

  QPainterPath outside;
  outside.setFillRule(Qt::OddEvenFill);
  const double reach = radius + std::abs(offset.x()) + std::abs(offset.y()) + 1;
  outside.addRect(shape.adjusted(-reach, -reach, reach, reach));
  outside.addRoundedRect(shape, cornerRadius, cornerRadius);

  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setClipPath(outside, Qt::IntersectClip);
  painter.setPen(Qt::NoPen);
  painter.setBrush(ring);
  const QRectF moved = shape.translated(offset);
  for (int i = 1; i <= rings; ++i) {
    // Rings spread from half the radius inside the edge to the full radius outside it.
    const double spread = radius * (double(i) / rings * 1.5 - 0.5);
    const QRectF grown = moved.adjusted(-spread, -spread, spread, spread);
    if (grown.width() <= 0 || grown.height() <= 0) continue;
    const double corner =
        std::clamp(cornerRadius + spread, 0.0, std::min(grown.width(), grown.height()) / 2);
    painter.drawRoundedRect(grown, corner, corner);
  }
  painter.restore();
}

void SoftShadow::paintCached(QPainter& painter, const QRectF& shape, double cornerRadius) const {
  if (radius <= 0 || colour.alphaF() <= 0) return;
  // The device transform holds the pixel ratio of wherever the painting really goes (a
  // widget may be drawn into a 2× picture), so the image is made for it.
  const QTransform toDevice = painter.deviceTransform();
  const double scale = toDevice.m11();
  if (toDevice.type() > QTransform::TxScale || scale <= 0 || toDevice.m22() != scale) {
    paint(painter, shape, cornerRadius);  // stretched or turned: drawn as it is
    return;
  }
  const SoftShadow drawn{QColor::fromRgba(colour.rgba()), std::round(radius * 4) / 4, offset};
  // The image covers the shape, its offset copy and the blur around both, and is placed on
  // whole device pixels; the shape keeps its place within the first pixel.
  const double reach = drawn.radius + std::abs(offset.x()) + std::abs(offset.y()) + 1;
  const QRectF area = shape.adjusted(-reach, -reach, reach, reach);
  const QPointF device = toDevice.map(area.topLeft());
  const QPointF whole(std::floor(device.x()), std::floor(device.y()));
  const QPointF phase = device - whole;
  const QString key = cacheKey(drawn, shape.size(), cornerRadius, scale, phase);
  QPixmap image;
  if (!QPixmapCache::find(key, &image)) {
    const QSize pixels(int(std::ceil(area.width() * scale + phase.x())) + 1,
                       int(std::ceil(area.height() * scale + phase.y())) + 1);
    QImage canvas(pixels, QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(scale);
    canvas.fill(Qt::transparent);
    QPainter onCanvas(&canvas);
    onCanvas.translate(phase / scale - area.topLeft());
    drawn.paint(onCanvas, shape, cornerRadius);
    onCanvas.end();
    image = QPixmap::fromImage(std::move(canvas));
    QPixmapCache::insert(key, image);
  }
  painter.drawPixmap(toDevice.inverted().map(whole), image);
}

}  // namespace murmelo
