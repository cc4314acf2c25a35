// Every look renders every state at 1× and 2×; the pill's layout per state; the overlay
// view's clocks run only while it is on screen.
#include "ui/AnimationTick.h"
#include "ui/Palette.h"
#include "ui/Keycap.h"
#include "overlay/views/OverlayLook.h"
#include "overlay/views/PillOverlay.h"
#include "overlay/views/RecordingOverlayView.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace murmelo {
namespace {

constexpr OverlayState kStates[] = {OverlayState::listening, OverlayState::transcribing,
                                    OverlayState::pasted, OverlayState::error};

RecordingOverlayView::Inputs inputsFor(
    OverlayStyle style, OverlayState state,
    const QString& message = QStringLiteral("Mic permission denied")) {
  RecordingOverlayView::Inputs inputs;
  inputs.style = style;
  inputs.state = state;
  inputs.errorMessage = message;
  inputs.levelProvider = [] { return 0.2f; };
  return inputs;
}

QImage render(const RecordingOverlayView& view, double t, qreal dpr = 1) {
  QImage image(QSize(RecordingOverlayView::kWidth, RecordingOverlayView::kHeight) * dpr,
               QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  view.paintFrame(painter,
                  QRectF(0, 0, RecordingOverlayView::kWidth, RecordingOverlayView::kHeight), t);
  return image;
}

TEST(OverlayRender, EveryStyleDrawsEveryStateAtBothScales) {
  for (const OverlayStyleInfo& style : allOverlayStyles()) {
    for (OverlayState state : kStates) {
      RecordingOverlayView view(inputsFor(style.style, state));
      for (qreal dpr : {1.0, 2.0}) {
        const QImage image = render(view, 0.5, dpr);
        const QPoint centre(image.width() / 2, image.height() / 2);
        EXPECT_GT(qAlpha(image.pixel(centre)), 128)
            << style.rawValue << " " << overlayStateName(state) << " " << dpr;
      }
    }
  }
}

TEST(OverlayRender, StatesLookDifferentAndListeningMoves) {
  RecordingOverlayView view(inputsFor(OverlayStyle::pill, OverlayState::listening));
  const QImage early = render(view, 0.1);
  EXPECT_NE(early, render(view, 0.4));  // the waveform moved
  for (OverlayState state :
       {OverlayState::transcribing, OverlayState::pasted, OverlayState::error}) {
    view.rebuild(inputsFor(OverlayStyle::pill, state));
    EXPECT_NE(render(view, 0.1), early) << overlayStateName(state);
  }
  // Reduced motion: the bars stand still whatever the time and the level.
  auto still = inputsFor(OverlayStyle::pill, OverlayState::listening);
  still.reduceMotion = true;
  view.rebuild(still);
  EXPECT_EQ(render(view, 0.1), render(view, 0.4));
}

TEST(OverlayRender, StyleWithoutALookFallsBackToThePill) {
  for (const OverlayStyleInfo& style : allOverlayStyles()) {
    if (makeOverlayLook(style.style)) continue;
    RecordingOverlayView missing(inputsFor(style.style, OverlayState::pasted));
    RecordingOverlayView pill(inputsFor(OverlayStyle::pill, OverlayState::pasted));
    EXPECT_EQ(render(missing, 1), render(pill, 1)) << style.rawValue;
  }
}

TEST(PillOverlay, KeycapStaysAndTheRunningTimeShowsOnlyWhileListening) {
  const QRectF bounds(0, 0, 180, 42);
  for (OverlayState state : kStates) {
    OverlayFrame frame;
    frame.state = state;
    frame.keycapSymbol = QStringLiteral("⌥");
    frame.elapsed = 61;
    const PillOverlay::Layout parts = PillOverlay::layout(bounds, frame);
    EXPECT_DOUBLE_EQ(parts.keycap.left(), 10) << overlayStateName(state);
    EXPECT_DOUBLE_EQ(parts.keycap.height(), 20);
    EXPECT_DOUBLE_EQ(parts.keycap.center().y(), 21);
    EXPECT_DOUBLE_EQ(parts.content.left(), parts.keycap.right() + 8);
    if (state == OverlayState::listening) {
      EXPECT_DOUBLE_EQ(parts.elapsed.right(), 170);
      EXPECT_GE(parts.elapsed.width(), 30);
      EXPECT_DOUBLE_EQ(parts.content.right(), parts.elapsed.left() - 8);
    } else {
      EXPECT_TRUE(parts.elapsed.isEmpty()) << overlayStateName(state);
      EXPECT_DOUBLE_EQ(parts.content.right(), 170);
    }
  }
}

TEST(PillOverlay, LongErrorIsCutBeforeThePadding) {
  // The right padding and border look the same whether the message is short or far too long.
  RecordingOverlayView shortMessage(
      inputsFor(OverlayStyle::pill, OverlayState::error, QStringLiteral("No")));
  RecordingOverlayView longMessage(inputsFor(
      OverlayStyle::pill, OverlayState::error,
      QStringLiteral(
          "The sound server refused the microphone because another program holds it open")));
  const QRect padding(170, 0, 10, 42);
  EXPECT_EQ(render(shortMessage, 0).copy(padding), render(longMessage, 0).copy(padding));
  const QRect keycap(10, 11, 19, 20);
  EXPECT_EQ(render(shortMessage, 0).copy(keycap), render(longMessage, 0).copy(keycap));
  EXPECT_NE(render(shortMessage, 0), render(longMessage, 0));
}

TEST(Keycap, HeldKeyIsLitAndGlowsReleasedKeyIsDark) {
  // A small "⌥" key in the middle of a transparent 60 × 40 image.
  auto render = [](bool held) {
    QImage image(60, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const QSizeF key = Keycap::keySize(QStringLiteral("⌥"), KeycapSize::small);
    EXPECT_DOUBLE_EQ(key.height(), 20);
    Keycap::paint(painter, QRectF(QPointF(30 - key.width() / 2, 10), key), QStringLiteral("⌥"),
                  held, KeycapSize::small);
    return image;
  };
  const QImage held = render(true);
  const QImage released = render(false);
  // Inside the key, near its top left corner: the brand gradient starts violet when held;
  // released, it is a faint light wash.
  const QColor litCorner = held.pixelColor(30 - 6, 13);
  EXPECT_GT(litCorner.blue(), litCorner.green() + 60);
  EXPECT_LT(qAlpha(released.pixel(30 - 6, 13)), 64);
  // Beside the key, 4 points out: a violet glow when held, nothing but the drop shadow's
  // reach below it when released.
  const QColor glow = held.pixelColor(30, 6);
  EXPECT_GT(glow.alpha(), 10);
  EXPECT_GT(glow.blue(), glow.green());
  EXPECT_EQ(qAlpha(released.pixel(30, 6)), 0);
  EXPECT_GT(qAlpha(released.pixel(30, 30)), 0);  // the one-point shadow under the key
}

TEST(RecordingOverlayView, ClocksRunOnlyWhileOnScreen) {
  AnimationTick& tick = AnimationTick::forApplication();
  RecordingOverlayView view(inputsFor(OverlayStyle::pill, OverlayState::listening));
  EXPECT_FALSE(view.isTicking());
  view.show();
  EXPECT_TRUE(view.isTicking());
  EXPECT_TRUE(tick.isRunning());
  view.tickElapsed();
  view.tickElapsed();
  EXPECT_EQ(view.elapsed(), 2);
  view.setState(OverlayState::transcribing);
  view.tickElapsed();
  EXPECT_EQ(view.elapsed(), 2);  // the count stands still once listening ends
  view.hide();
  EXPECT_FALSE(view.isTicking());
  EXPECT_FALSE(tick.isRunning());
  // A rebuild is a new listening phase: the count starts again.
  view.rebuild(inputsFor(OverlayStyle::pill, OverlayState::listening));
  EXPECT_EQ(view.elapsed(), 0);
}

}  // namespace
}  // namespace murmelo
