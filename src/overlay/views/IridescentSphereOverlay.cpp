/*
 * Paints the iridescent sphere's mark in a local frame that is scaled about the mark's centre. It
 * draws a glow first, then four orbiting radial-gradient blobs over a violet base inside an
 * elliptical clip. Last comes a faint white outline, drawn after the clip is lifted. blobCentre
 * and scale depend only on time and level, so the motion follows the frame's clock.
 */
#include "overlay/views/IridescentSphereOverlay.h"

#include "ui/Palette.h"
#include "overlay/views/LookGeometry.h"
#include "overlay/views/LookPalette.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <numbers>

namespace murmelo {

using namespace LookGeometry;

namespace {
constexpr double kInset = 2;
constexpr double kBlur = 6;
}  // namespace

QPointF IridescentSphereOverlay::blobCentre(int i, double t, const QSizeF& size) {
  // Turns time into an angle that completes one turn every 4 s; fmod keeps the angle bounded
  // however large t grows.
  const double turn = std::fmod(t, 4.0) / 4.0 * 2 * std::numbers::pi;
  // The blobs sit a quarter turn apart, so the four stay evenly spaced as they turn together.
  const double a = i * std::numbers::pi / 2 + turn;
  // The orbit radius is 18% of each side. On the default 26-point mark, a blob centre sits about
  // 4.7 points from the middle.
  return {size.width() / 2 + std::cos(a) * 0.18 * size.width(),
          size.height() / 2 + std::sin(a) * 0.18 * size.height()};
}

double IridescentSphereOverlay::scale(double level) {
  // loudness caps at 1 from a level of about 0.286, so the scale stops growing at 1.13.
  return loudness(level) * 0.18 + 0.95;
}

void IridescentSphereOverlay::paintMark(QPainter& painter, const QRectF& mark,
                                        const OverlayFrame& frame) const {
  const double s = scale(frame.level);
  // Scales about the mark's centre, then moves the origin to the scaled mark's top-left, so
  // `surface` below is the mark in local coordinates.
  painter.translate(mark.center());
  painter.scale(s, s);
  painter.translate(-mark.width() / 2, -mark.height() / 2);
  const QRectF surface(QPointF(0, 0), mark.size());
  const QRectF sphere = surface.adjusted(kInset, kInset, -kInset, -kInset);
  glowAround(painter, sphere, Palette::withAlpha(LookPalette::stateColour(frame.state), 0.6),
             12 * frame.level + 6);

  QPainterPath clip;
  clip.addEllipse(sphere);
  // The save/restore scopes the clip, so the outline drawn after it is not clipped.
  painter.save();
  painter.setClipPath(clip, Qt::IntersectClip);
  painter.setPen(Qt::NoPen);
  painter.fillPath(clip, Palette::withAlpha(Palette::violet(), 0.35));
  // The blur over the blobs: each blob fades out over the blur radius past its edge.
  const QColor colours[] = {Palette::violet(), Palette::pink(), Palette::cyan(),
                            Palette::violetLight()};
  const double radius = 0.45 * surface.width() / 2;
  for (int i = 0; i < 4; ++i) {
    const QPointF centre = blobCentre(i, frame.timeSeconds, surface.size());
    QRadialGradient blob(centre, radius + kBlur);
    blob.setColorAt(0, Palette::withAlpha(colours[i], 0.9));
    // Holds colour out to 60% of the blob's own share of the gradient. With a 26-point mark,
    // radius is 5.85 and this stop falls near 0.30.
    blob.setColorAt(radius / (radius + kBlur) * 0.6, Palette::withAlpha(colours[i], 0.8));
    blob.setColorAt(1, Palette::withAlpha(colours[i], 0));
    painter.setBrush(blob);
    // The ellipse's diameter equals the gradient's full reach, so the fade to transparent ends
    // exactly at its edge.
    painter.drawEllipse(circle(centre, 2 * (radius + kBlur)));
  }
  painter.restore();
  painter.setPen(QPen(Palette::white(0.15), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(sphere);
}

}  // namespace murmelo
