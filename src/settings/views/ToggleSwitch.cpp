/*
 * Paints an on/off switch on a checkable button. The checked state picks the track's fill, outline
 * and knob side, the enabled state the knob's brightness, and focus adds a ring. QAbstractButton
 * handles the toggling, and the size stays fixed at sizeHint.
 */
#include "settings/views/ToggleSwitch.h"

#include "ui/Palette.h"

#include <QPainter>

namespace murmelo {

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setFixedSize(sizeHint());
}

void ToggleSwitch::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The track is inset one point to leave room for the focus ring at the widget's edge: 38 × 22
  // gives a 36 × 20 track with radius 10.
  const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
  const double radius = track.height() / 2;
  painter.setPen(QPen(
      isChecked() ? Palette::withAlpha(Palette::violetLight(), 0.6) : Palette::white(0.12), 1));
  if (isChecked()) {
    painter.setBrush(Palette::brandGradient(track));
  } else {
    painter.setBrush(Palette::white(0.1));
  }
  painter.drawRoundedRect(track, radius, radius);
  // The knob is 16 across, 2 points inside the track: x 3 when off, 37 − 2 − 16 = 19 when on.
  const double knob = track.height() - 4;
  const double x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
  painter.setPen(Qt::NoPen);
  painter.setBrush(isEnabled() ? Palette::white(0.95) : Palette::white(0.4));
  painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
  if (hasFocus()) {
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Palette::withAlpha(Palette::violetLight(), 0.8), 1));
    // Radius + 1 (11) keeps the ring following the track's curve one point further out.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius + 1, radius + 1);
  }
}

}  // namespace murmelo
