#include "overlay/views/ProgressBar.h"

#include "ui/Palette.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace murmelo {
namespace {
constexpr double kTrackCorner = 2;
}

double ProgressBar::bandOffset(double t, double width) {
  double phase = std::fmod(t, kPeriodSeconds);
  if (phase < 0) phase += kPeriodSeconds;
  return phase / kPeriodSeconds * 2 * width - width;
}

QRectF ProgressBar::track(const QRectF& bounds) {
  const double y = bounds.top() + (kHeight - kTrackHeight) / 2;
  return {bounds.left(), y, bounds.width(), kTrackHeight};
}

void ProgressBar::paint(QPainter& painter, const QRectF& bounds, double t) {
  const QRectF rail = track(bounds);
  if (rail.width() <= 0) return;
  QPainterPath shape;
  shape.addRoundedRect(rail, kTrackCorner, kTrackCorner);

  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(shape, Palette::white(0.06));
  // The band is the track filled with the gradient in shifted coordinates, clipped to the
  // bar, so it enters at the left and leaves at the right.
  painter.setClipRect(QRectF(bounds.left(), bounds.top(), bounds.width(), kHeight),
                      Qt::IntersectClip);
  const double shift = bandOffset(t, rail.width());
  QLinearGradient band(rail.left() + shift, 0, rail.right() + shift, 0);
  band.setColorAt(0, Palette::violet());
  band.setColorAt(0.5, Palette::pink());
  band.setColorAt(1, Palette::violet());
  painter.fillPath(shape.translated(shift, 0), band);
  painter.restore();
}

}  // namespace murmelo
