/*
 * Paints a gradient button whose centred title can share the middle with a spinner. While busy,
 * setBusy keeps a subscription to the application's animation tick so each tick repaints, and
 * paintEvent takes the spinner's angle from the tick's clock; resetting the subscription stops the
 * repaints.
 */
#include "account/views/PrimaryButton.h"

#include "ui/Palette.h"
#include "ui/Typography.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace murmelo {
namespace {
constexpr int kVerticalPadding = 10;
constexpr int kSpacing = 8;
constexpr int kSpinnerSize = 12;
constexpr double kCornerRadius = 10;
constexpr double kDisabledOpacity = 0.55;
constexpr double kSpinnerTurnsPerSecond = 1.2;

QFont titleFont() {
  return Typography::system(13, QFont::DemiBold);
}
}  // namespace

PrimaryButton::PrimaryButton(const QString& title, QWidget* parent) : QAbstractButton(parent) {
  setText(title);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PrimaryButton::setBusy(bool busy) {
  if (busy_ == busy) return;
  busy_ = busy;
  if (busy_) {
    frames_ = AnimationTick::forApplication().subscribe([this] { update(); });
  } else {
    frames_.reset();
  }
  update();
}

QSize PrimaryButton::sizeHint() const {
  const QFontMetrics metrics(titleFont());
  // Sized for the busy layout plus one spare spacing: a title of 80 gives 80 + 16 + 12 = 108, so
  // showing the spinner never needs a wider hint.
  return {metrics.horizontalAdvance(text()) + 2 * kSpacing + kSpinnerSize,
          metrics.height() + 2 * kVerticalPadding};
}

void PrimaryButton::changeEvent(QEvent* event) {
  // The dimming is drawn in paintEvent, so an enabled change needs a repaint.
  if (event->type() == QEvent::EnabledChange) update();
  QAbstractButton::changeEvent(event);
}

void PrimaryButton::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(isEnabled() ? 1.0 : kDisabledOpacity);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
  painter.fillPath(shape, Palette::brandGradient(QRectF(rect())));

  const QFontMetrics metrics(titleFont());
  const int titleWidth = metrics.horizontalAdvance(text());
  const int contentWidth = titleWidth + (busy_ ? kSpinnerSize + kSpacing : 0);
  // Title and spinner are centred together: width 200, title 80 and busy give content 100 and x
  // 50, and the title then starts at 70.
  int x = (width() - contentWidth) / 2;
  if (busy_) {
    const QRectF spinner(x, (height() - kSpinnerSize) / 2.0, kSpinnerSize, kSpinnerSize);
    const double turns =
        double(AnimationTick::forApplication().nowMs()) / 1000.0 * kSpinnerTurnsPerSecond;
    QPen pen(Palette::white(0.9), 2);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // Qt arc angles are sixteenths of a degree; the negative start turns clockwise, and the modulo
    // keeps it within one turn.
    painter.drawArc(spinner.adjusted(1, 1, -1, -1), int(-turns * 360 * 16) % (360 * 16), 270 * 16);
    x += kSpinnerSize + kSpacing;
  }
  painter.setPen(Palette::white(1));
  painter.setFont(titleFont());
  painter.drawText(QRect(x, 0, titleWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

}  // namespace murmelo
