// The overlay's drawing math, asked at chosen instants: bar heights, colours, the sweep, the
// glow, the running time and the keycap.
#include "ui/Palette.h"
#include "overlay/ElapsedCounter.h"
#include "overlay/KeycapSymbol.h"
#include "overlay/views/CompactChrome.h"
#include "ui/Keycap.h"
#include "overlay/views/ProgressBar.h"
#include "ui/Waveform.h"

#include <gtest/gtest.h>
#include <cmath>

namespace murmelo {
namespace {

// hsvHueF returns a fraction of the colour wheel; scaling it by 360 gives degrees, so hues can be
// compared with values such as 260 and 330.
double hueOf(const QColor& colour) {
  return colour.hsvHueF() * 360;
}

// For each level, 40 bars are sampled every 0.037 s across 6 s. At h = 40, silence must stay
// between max(6, 4) = 6 and 14, while louder levels may reach 40; a level of 2 must still be
// capped at the full height.
TEST(Waveform, ListeningBarsStayInsideTheirBandAtEveryInstant) {
  struct Case {
    float level;
    double low, high;  // as fractions of the height
  } cases[] = {{0.0f, 0.15, 0.35}, {1.0f / 3.5f, 0.15, 1.0}, {2.0f, 0.15, 1.0}};
  const double h = 40;
  for (const Case& c : cases) {
    double tallest = 0;
    for (int i = 0; i < 40; ++i) {
      for (double t = 0; t < 6; t += 0.037) {
        const double bar = Waveform::barHeight(WaveformMode::listening, i, t, c.level, h);
        EXPECT_GE(bar, std::max(c.low * h, 4.0) - 1e-9) << c.level << " " << i << " " << t;
        EXPECT_LE(bar, c.high * h + 1e-9) << c.level << " " << i << " " << t;
        tallest = std::max(tallest, bar);
      }
    }
    // A loud voice gets near the full height somewhere; silence never does.
    if (c.level > 0) {
      // At h = 40 this asks for a bar taller than 32 somewhere.
      EXPECT_GT(tallest, 0.8 * h);
    }
  }
}

TEST(Waveform, HeightsAtChosenInstants) {
  // listening, bar 0, t = 0, level 0: a = 0.2, s = 0, F = 0.5 × 0.2 + 0.15 = 0.25.
  EXPECT_NEAR(Waveform::barHeight(WaveformMode::listening, 0, 0, 0, 100), 25, 1e-9);
  // breathing at bar 0, t such that 1.4 t = π/2: (0.15 + 0.25) × h.
  EXPECT_NEAR(Waveform::barHeight(WaveformMode::breathing, 0, M_PI / 2 / 1.4, 0.9f, 100), 40, 1e-9);
  // Breathing ignores the level.
  EXPECT_DOUBLE_EQ(Waveform::barHeight(WaveformMode::breathing, 3, 1.1, 0, 50),
                   Waveform::barHeight(WaveformMode::breathing, 3, 1.1, 1, 50));
  // Idle at height 20 sits on the 4-point floor; at 100 it is a tenth.
  EXPECT_DOUBLE_EQ(Waveform::barHeight(WaveformMode::idle, 5, 3, 1, 20), 4);
  EXPECT_DOUBLE_EQ(Waveform::barHeight(WaveformMode::idle, 5, 3, 1, 100), 10);
  // At 1.4 t = 3π/2 the sine is −1, so by the same form the height would be (0.15 − 0.25) × 10 =
  // −1; the 4-point floor holds it at 4.
  EXPECT_DOUBLE_EQ(Waveform::barHeight(WaveformMode::breathing, 0, 3 * M_PI / 2 / 1.4, 0, 10), 4);
}

TEST(Waveform, RowIsCentredAndColoursRunFromVioletToMagenta) {
  // 24 bars are 140 points wide: centred in 200, flush left (and clipped) in 100.
  EXPECT_DOUBLE_EQ(Waveform::firstBarX(24, 200), 30);
  EXPECT_DOUBLE_EQ(Waveform::firstBarX(24, 100), 0);
  // No bars still draws one.
  const auto none = Waveform::layout(0, WaveformMode::idle, QRectF(0, 0, 20, 20), 0, 0);
  ASSERT_EQ(none.size(), 1u);
  // One bar 2 wide centred in a 20-wide rectangle starts at (20 − 2) / 2 = 9.
  EXPECT_DOUBLE_EQ(none[0].rect.left(), 9);

  const auto bars = Waveform::layout(5, WaveformMode::idle, QRectF(10, 0, 100, 20), 0, 0);
  ASSERT_EQ(bars.size(), 5u);
  for (size_t i = 0; i < bars.size(); ++i) {
    // Five 2-wide bars with 4-point gaps make 5 × 2 + 4 × 4 = 26, centred at (100 − 26) / 2 = 37,
    // plus the rectangle's left of 10.
    EXPECT_DOUBLE_EQ(bars[i].rect.left(), 10 + 37 + 6 * double(i));  // the row is 26 wide
    EXPECT_DOUBLE_EQ(bars[i].rect.width(), 2);
    EXPECT_DOUBLE_EQ(bars[i].rect.center().y(), 10);  // vertically centred
  }
  EXPECT_NEAR(hueOf(bars.front().top), 260, 0.5);
  EXPECT_NEAR(hueOf(bars.back().top), 330, 0.5);
  // The bottom colour runs 10 degrees further than the top colour.
  EXPECT_NEAR(hueOf(bars.back().bottom), 340, 0.5);
  // With two bars the denominator is 1: the second bar's top is already magenta.
  EXPECT_NEAR(hueOf(Waveform::topColour(1, 2)), 330, 0.5);
  // A single bar gets the starting hue, even though its denominator of count − 1 is zero.
  EXPECT_NEAR(hueOf(Waveform::topColour(0, 1)), 260, 0.5);
}

TEST(ProgressBar, BandCrossesTheTrackOncePerPeriod) {
  struct Case {
    double t, offset;
  } cases[] = {{0, -100}, {0.3, -50}, {0.6, 0}, {0.9, 50}, {1.2, -100}, {2.1, 50}};
  // From these cases, the band moves linearly from −100 to +100 over 1.2 s and then starts over;
  // for example, t = 2.1 wraps to 0.9, which gives 50.
  for (const Case& c : cases) EXPECT_NEAR(ProgressBar::bandOffset(c.t, 100), c.offset, 1e-9) << c.t;
  const QRectF track = ProgressBar::track(QRectF(5, 10, 80, 6));
  // The track is half the rectangle's height, centred vertically: 10 + (6 − 3) / 2 = 11.5.
  EXPECT_EQ(track, QRectF(5, 11.5, 80, 3));
}

TEST(CompactChrome, GlowFollowsStateAndLevel) {
  struct Case {
    OverlayState state;
    float level;
    QColor colour;
    double opacity, radius;
  } cases[] = {
      {OverlayState::listening, 0, Palette::violet(), 0.2, 14},
      {OverlayState::listening, 1, Palette::violet(), 0.7, 24},  // held at the window margin
      {OverlayState::transcribing, 0.5f, Palette::violet(), 0.45, 22},
      {OverlayState::pasted, 1, Palette::green(), 0.5, 20},
      {OverlayState::error, 0, Palette::red(), 0.5, 20},
  };
  for (const Case& c : cases) {
    const SoftShadow glow = CompactChrome::glow(c.state, c.level);
    EXPECT_EQ(glow.colour.rgb(), c.colour.rgb()) << overlayStateName(c.state);
    // alphaF is read back from QColor's integer storage, so it is compared within 0.01.
    EXPECT_NEAR(glow.colour.alphaF(), c.opacity, 0.01) << overlayStateName(c.state);
    EXPECT_DOUBLE_EQ(glow.radius, c.radius) << overlayStateName(c.state);
    EXPECT_EQ(glow.offset, QPointF(0, 0));
  }
  EXPECT_EQ(CompactChrome::borderColour(OverlayState::error).rgb(), Palette::red().rgb());
  // Here the whole colour, alpha included, is compared, unlike the error case, which compares only
  // rgb.
  EXPECT_EQ(CompactChrome::borderColour(OverlayState::pasted), Palette::white(0.1));
}

TEST(ElapsedCounter, CountsOnlyWhileListeningAndWrapsAtTenMinutes) {
  struct Case {
    int elapsed;
    const char* text;
  } texts[] = {{0, "0:00"}, {7, "0:07"}, {61, "1:01"}, {65, "1:05"}, {599, "9:59"}};
  for (const Case& c : texts)
    EXPECT_EQ(ElapsedCounter::text(c.elapsed), QString::fromLatin1(c.text));

  int elapsed = 0;
  for (int tick = 0; tick < 61; ++tick)
    elapsed = ElapsedCounter::next(elapsed, OverlayState::listening);
  EXPECT_EQ(ElapsedCounter::text(elapsed), QStringLiteral("1:01"));
  for (OverlayState other :
       {OverlayState::transcribing, OverlayState::pasted, OverlayState::error}) {
    // Every other state leaves the count where it is.
    EXPECT_EQ(ElapsedCounter::next(61, other), 61);
  }
  // 599 s is 9:59, so the next listening tick goes back to 0:00 instead of showing ten minutes.
  EXPECT_EQ(ElapsedCounter::next(599, OverlayState::listening), 0);
}

TEST(Keycap, SymbolAndSizeFollowTheHotkeyAndTheSizeTable) {
  EXPECT_EQ(keycapSymbol(std::nullopt), QStringLiteral("Alt"));
  EXPECT_EQ(keycapSymbol(QStringLiteral("right-option")), QStringLiteral("Alt"));
  EXPECT_EQ(keycapSymbol(QStringLiteral("left-command")), QStringLiteral("Super"));
  // The match is case-sensitive, so this id falls back to Alt, as does an unknown key such as f13.
  EXPECT_EQ(keycapSymbol(QStringLiteral("Left-Command")), QStringLiteral("Alt"));
  EXPECT_EQ(keycapSymbol(QStringLiteral("f13")), QStringLiteral("Alt"));

  struct Case {
    KeycapSize size;
    double padding, height;
  } sizes[] = {
      {KeycapSize::small, 6, 20}, {KeycapSize::regular, 8, 24}, {KeycapSize::large, 24, 56}};
  for (const Case& c : sizes) {
    const Keycap::Metrics m = Keycap::metrics(c.size);
    EXPECT_DOUBLE_EQ(m.horizontalPadding, c.padding);
    EXPECT_DOUBLE_EQ(m.height, c.height);
    const QSizeF key = Keycap::keySize(QStringLiteral("⌥"), c.size);
    // The key's height comes straight from the size table, whatever its label.
    EXPECT_DOUBLE_EQ(key.height(), c.height);
    EXPECT_GT(key.width(), 2 * c.padding);  // the label takes room too
  }
  EXPECT_EQ(Keycap::metrics(KeycapSize::large).font.weight(), QFont::DemiBold);
}

}  // namespace
}  // namespace murmelo
