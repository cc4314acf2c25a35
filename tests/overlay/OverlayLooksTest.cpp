// The ten looks as a user sees them: each stays inside its window, tells its states apart,
// follows the voice, holds still when the desktop asks for less motion, and draws the same
// picture for the same instant. Layout rules that decide what fits are checked directly.
#include "overlay/views/LookPalette.h"
#include "overlay/views/MarkAndLabelLook.h"
#include "overlay/views/OverlayLook.h"
#include "overlay/views/RecordingOverlayView.h"
#include "overlay/views/SoundwaveOverlay.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace murmelo {
namespace {

constexpr OverlayState kStates[] = {OverlayState::listening, OverlayState::transcribing,
                                    OverlayState::pasted, OverlayState::error};
// The overlay window is larger than the look by its glow margin; a look's shadow and glow
// may reach into that margin, and anything beyond it is cut off on screen.
constexpr int kGlow = RecordingOverlayView::kGlowMargin;
constexpr int kMargin = kGlow + 16;
const QRectF kFrame(kMargin, kMargin, 180, 42);

OverlayFrame frameAt(OverlayState state, double t, float level, bool reduceMotion = false) {
  OverlayFrame frame;
  frame.timeSeconds = t;
  frame.level = level;
  frame.state = state;
  frame.errorMessage = QStringLiteral("Mic permission denied");
  frame.elapsed = 7;
  frame.keycapSymbol = QStringLiteral("Alt");
  frame.reduceMotion = reduceMotion;
  return frame;
}

QImage draw(const OverlayLook& look, const OverlayFrame& frame) {
  QImage image(180 + 2 * kMargin, 42 + 2 * kMargin, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  look.paint(painter, kFrame, frame);
  return image;
}

// Pixels drawn beyond the window the look is shown in.
int pixelsOutsideWindow(const QImage& image) {
  const QRect allowed = kFrame.toAlignedRect().adjusted(-kGlow, -kGlow, kGlow, kGlow);
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (!allowed.contains(x, y) && qAlpha(image.pixel(x, y)) > 8) ++count;
  return count;
}

// How much the picture leans to red: the sum over its pixels of red above the brighter of
// green and blue, weighted by coverage.
double redness(const QImage& image) {
  double sum = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      sum += std::max(0, qRed(p) - std::max(qGreen(p), qBlue(p)));
    }
  return sum;
}

template <typename Check>
void forEachLook(Check check) {
  for (const OverlayStyleInfo& info : allOverlayStyles()) {
    const auto look = makeOverlayLook(info.style);
    ASSERT_NE(look, nullptr) << info.rawValue;
    SCOPED_TRACE(info.rawValue);
    check(*look);
  }
}

TEST(OverlayLooks, EveryLookStaysInsideItsWindow) {
  forEachLook([](const OverlayLook& look) {
    for (OverlayState state : kStates)
      for (double t : {0.0, 0.45, 1.3, 2.9})
        for (float level : {0.0f, 0.3f, 1.0f}) {
          const QImage image = draw(look, frameAt(state, t, level));
          EXPECT_EQ(pixelsOutsideWindow(image), 0)
              << overlayStateName(state) << " t=" << t << " level=" << level;
        }
  });
}

TEST(OverlayLooks, EveryStateLooksDifferentAndAnErrorLooksRed) {
  forEachLook([](const OverlayLook& look) {
    std::vector<QImage> pictures;
    for (OverlayState state : kStates) pictures.push_back(draw(look, frameAt(state, 0.45, 0.3f)));
    for (size_t a = 0; a < pictures.size(); ++a)
      for (size_t b = a + 1; b < pictures.size(); ++b)
        EXPECT_NE(pictures[a], pictures[b])
            << overlayStateName(kStates[a]) << " looks like " << overlayStateName(kStates[b]);
    EXPECT_GT(redness(pictures[3]), redness(pictures[0]) + 500) << "error against listening";
  });
}

TEST(OverlayLooks, ListeningFollowsTheVoiceAndMovesUnlessAskedToHoldStill) {
  forEachLook([](const OverlayLook& look) {
    const auto listening = [&](double t, float level, bool still) {
      return draw(look, frameAt(OverlayState::listening, t, level, still));
    };
    EXPECT_NE(listening(0.45, 0, false), listening(0.45, 1, false)) << "silent against loud";
    EXPECT_NE(listening(0.1, 0.3f, false), listening(0.9, 0.3f, false)) << "animation";
    EXPECT_EQ(listening(0.1, 0.3f, true), listening(0.9, 0.3f, true)) << "reduced motion";
  });
}

TEST(OverlayLooks, AFrameIsTheSamePictureEveryTime) {
  forEachLook([](const OverlayLook& look) {
    const OverlayFrame frame = frameAt(OverlayState::listening, 1.234, 0.2f);
    EXPECT_EQ(draw(look, frame), draw(look, frame));
  });
}

TEST(OverlayLooks, EveryStateHasAWordForIt) {
  for (OverlayState state : kStates) {
    EXPECT_FALSE(LookPalette::recordingLabel(state, QString(), 7).isEmpty())
        << overlayStateName(state);
    EXPECT_FALSE(LookPalette::standardLabel(state, QString()).isEmpty()) << overlayStateName(state);
  }
  // An error names what went wrong where there is a message.
  EXPECT_EQ(LookPalette::standardLabel(OverlayState::error, "Mic off"), "Mic off");
  EXPECT_EQ(LookPalette::recordingLabel(OverlayState::listening, QString(), 67), "REC · 1:07");
}

TEST(OverlayLooks, RowLayoutLeavesRoomForTheTimeOnlyWhileListening) {
  MarkAndLabelLook::Options options{.elapsedText = true};
  OverlayFrame frame;
  frame.elapsed = 65;
  const QRectF bounds(0, 0, 180, 42);
  const auto listening = MarkAndLabelLook::layout(bounds, frame, options);
  EXPECT_TRUE(bounds.contains(listening.mark));
  EXPECT_FALSE(listening.elapsed.isEmpty());
  EXPECT_LE(listening.label.right(), listening.elapsed.left());
  EXPECT_GE(listening.label.left(), listening.mark.right());
  EXPECT_LE(listening.elapsed.right(), bounds.right());
  frame.state = OverlayState::transcribing;
  const auto transcribing = MarkAndLabelLook::layout(bounds, frame, options);
  EXPECT_TRUE(transcribing.elapsed.isEmpty());
  EXPECT_GT(transcribing.label.width(), listening.label.width());  // the label takes the room
}

TEST(OverlayLooks, SoundwaveBarsStayInsideThePaddingWhateverTheirCount) {
  const QRectF bounds(0, 0, 180, 42);
  for (int count : {1, 22, 60}) {
    const auto bars = SoundwaveOverlay::bars(bounds, count, 0.4, 0);
    ASSERT_EQ(bars.size(), size_t(count));
    EXPECT_GT(bars.front().left(), bounds.left());
    EXPECT_LT(bars.back().right(), bounds.right());
    for (size_t i = 1; i < bars.size(); ++i) EXPECT_LE(bars[i - 1].right(), bars[i].left());
  }
  EXPECT_EQ(SoundwaveOverlay::bars(bounds, 0, 0, 0).size(), 1u);
}

}  // namespace
}  // namespace murmelo
