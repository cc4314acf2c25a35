/*
 * Draws one capsule per walkthrough step in a row, with the current one wide and violet. It
 * repaints only when the current index changes, and its fixed size comes from its size hint.
 */
#include "onboarding/views/StepDots.h"

#include "ui/Palette.h"
#include "onboarding/OnboardingStep.h"

#include <QPainter>

namespace murmelo {
namespace {

constexpr double kDot = 6;
constexpr double kWideDot = 20;
constexpr double kGap = 6;

}  // namespace

StepDots::StepDots(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StepDots::setCurrent(int index) {
  if (index == current_) return;
  current_ = index;
  update();
}

QSize StepDots::sizeHint() const {
  const int count = onboardingStepCount;
  // One wide dot, the rest narrow, with gaps between them: with five steps that is 20 + 4 × 6 + 4
  // × 6 = 68 by 6.
  return {int(kWideDot + (count - 1) * kDot + (count - 1) * kGap), int(kDot)};
}

void StepDots::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  // The row is centred vertically if the widget is taller than a dot.
  const double top = (height() - kDot) / 2;
  double x = 0;
  for (int i = 0; i < onboardingStepCount; ++i) {
    const double width = i == current_ ? kWideDot : kDot;
    painter.setBrush(i == current_ ? Palette::violetLight() : Palette::white(0.2));
    painter.drawRoundedRect(QRectF(x, top, width, kDot), kDot / 2, kDot / 2);
    x += width + kGap;
  }
}

}  // namespace murmelo
