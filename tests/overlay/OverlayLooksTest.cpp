// The nine looks beside the pill: the drawing math at chosen instants and levels.
#include "ui/Palette.h"
#include "overlay/views/HaloOverlay.h"
#include "overlay/views/IridescentSphereOverlay.h"
#include "overlay/views/LookPalette.h"
#include "overlay/views/MarkAndLabelLook.h"
#include "overlay/views/MinimalPillOverlay.h"
#include "overlay/views/NeuralMeshOverlay.h"
#include "overlay/views/OrbOverlay.h"
#include "overlay/views/RingOverlay.h"
#include "overlay/views/RobotOverlay.h"
#include "overlay/views/SoundwaveOverlay.h"
#include "overlay/views/VinylOverlay.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace murmelo {
namespace {

constexpr float kLoud = 0.29f;  // 3.5 × 0.29 ≥ 1

TEST(OverlayLooks, MarksFollowTheLevel) {
  struct Case {
    const char* what;
    double silent, loud;
  };
  const Case cases[] = {
      {"orb core scale", OrbOverlay::coreScale(0), OrbOverlay::coreScale(kLoud)},
      {"robot eyes", RobotOverlay::eyeHeight(0.3, 0), RobotOverlay::eyeHeight(0.3, kLoud)},
      {"ring symbol", RingOverlay::symbolSize(0), RingOverlay::symbolSize(kLoud)},
      {"halo period", HaloOverlay::period(0), HaloOverlay::period(kLoud)},
      {"sphere scale", IridescentSphereOverlay::scale(0), IridescentSphereOverlay::scale(kLoud)},
      {"vinyl scale", VinylOverlay::scale(0), VinylOverlay::scale(kLoud)},
      {"minimal dot", MinimalPillOverlay::dotDiameter(0), MinimalPillOverlay::dotDiameter(kLoud)},
  };
  const double expected[][2] = {{0.85, 1.15}, {8, 18},      {10, 14}, {1.8, 1.481},
                                {0.95, 1.13}, {0.95, 1.05}, {8, 11}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_NEAR(cases[i].silent, expected[i][0], 1e-3) << cases[i].what;
    EXPECT_NEAR(cases[i].loud, expected[i][1], 5e-3) << cases[i].what;
  }
  EXPECT_NEAR(OrbOverlay::coreScale(1), 1.21, 1e-9);  // capped at 3.5 × L = 1.2
  EXPECT_DOUBLE_EQ(HaloOverlay::period(1), 0.7);
}

TEST(OverlayLooks, RipplesAndTurnsAtTheirPace) {
  EXPECT_DOUBLE_EQ(OrbOverlay::ring(0, 0).diameter, 26);
  EXPECT_NEAR(OrbOverlay::ring(1, 0).diameter, 37, 1e-9);  // half a cycle behind
  EXPECT_NEAR(OrbOverlay::ring(0, 1 / 0.7 - 1e-9).opacity, 0, 1e-6);
  const auto halo = HaloOverlay::ring(0, 0.9, 0, OverlayState::listening);
  EXPECT_NEAR(halo.diameter, 21, 1e-9);  // half of the 1.8 s period
  EXPECT_EQ(halo.colour, Palette::pink());
  EXPECT_EQ(HaloOverlay::ring(2, 0, 0, OverlayState::error).colour, Palette::red());
  EXPECT_NEAR(RingOverlay::rotation(1), 260, 1e-9);
  EXPECT_NEAR(RingOverlay::rotation(2), 160, 1e-9);
  EXPECT_NEAR(VinylOverlay::rotation(3), 60, 1e-9);
  // The sphere's blobs turn once every 4 s.
  const QSizeF surface(26, 26);
  const QPointF start = IridescentSphereOverlay::blobCentre(0, 0, surface);
  EXPECT_NEAR(start.x(), 13 + 0.18 * 26, 1e-9);
  const QPointF quarter = IridescentSphereOverlay::blobCentre(0, 1, surface);
  EXPECT_NEAR(quarter.y(), 13 + 0.18 * 26, 1e-9);
}

TEST(OverlayLooks, RobotBlinksInEveryStateAndAntennaPulses) {
  EXPECT_DOUBLE_EQ(RobotOverlay::eyeHeight(1.6, kLoud), 1);    // b = 0.5
  EXPECT_DOUBLE_EQ(RobotOverlay::eyeHeight(3.2 + 1.6, 0), 1);  // again 3.2 s later
  EXPECT_DOUBLE_EQ(RobotOverlay::eyeHeight(1.4, 0), 8);
  EXPECT_DOUBLE_EQ(RobotOverlay::pulse(0), 0.5);
}

TEST(OverlayLooks, StatesPickColoursSymbolsAndLabels) {
  EXPECT_EQ(RingOverlay::symbol(OverlayState::transcribing), Symbol::micFill);
  EXPECT_EQ(RingOverlay::symbol(OverlayState::pasted), Symbol::checkmark);
  EXPECT_EQ(SoundwaveOverlay::symbol(OverlayState::error), Symbol::exclamationmarkTriangleFill);
  EXPECT_EQ(LookPalette::stateColour(OverlayState::transcribing), Palette::violetLight());
  EXPECT_EQ(LookPalette::accent(OverlayState::listening), Palette::pink());
  EXPECT_EQ(LookPalette::labelColour(OverlayState::error), Palette::errorText());
  EXPECT_EQ(LookPalette::recordingLabel(OverlayState::listening, "", 7), "REC · 0:07");
  EXPECT_EQ(LookPalette::recordingLabel(OverlayState::pasted, "", 7), "Pasted ✓");
  EXPECT_EQ(LookPalette::recordingLabel(OverlayState::error, "", 7), "Error");
  EXPECT_EQ(LookPalette::standardLabel(OverlayState::error, "Mic off"), "Mic off");
  EXPECT_EQ(MinimalPillOverlay::dotScale(0.3, OverlayState::pasted), 1);
  EXPECT_EQ(MinimalPillOverlay::dotColour(OverlayState::transcribing), Palette::violetLight());
}

TEST(OverlayLooks, MeshNodesAreFixedAndLinksFade) {
  const auto& nodes = NeuralMeshOverlay::nodes();
  for (const auto& node : nodes) {
    EXPECT_TRUE(node.x >= 8 && node.x <= 132 && node.y >= 4 && node.y <= 22);
    EXPECT_TRUE(std::abs(node.vx) <= 9 && std::abs(node.vy) <= 5);
  }
  // The generator's first draw from seed 17, worked by hand: the upper 32 bits of
  // 17 × 6364136223846793005 + 1442695040888963407 modulo 2^64.
  const uint64_t first = 17ULL * 6364136223846793005ULL + 1442695040888963407ULL;
  EXPECT_DOUBLE_EQ(nodes[0].x, 8 + 124 * (double(first >> 32) / 4294967295.0));
  EXPECT_DOUBLE_EQ(NeuralMeshOverlay::linkOpacity(55, 1), 0);
  EXPECT_DOUBLE_EQ(NeuralMeshOverlay::linkOpacity(0, 0), 0.35);
  const QPointF centred = NeuralMeshOverlay::position(0, 0, 0, QSizeF(180, 42));
  EXPECT_NEAR(centred.x(), nodes[0].x + 20 + nodes[0].vx * std::sin(nodes[0].phase) * 0.6, 1e-9);
}

TEST(OverlayLooks, SoundwaveBarsFillThePaddedWidth) {
  const auto bars = SoundwaveOverlay::bars(QRectF(0, 0, 180, 42), 22, 0.4, 0);
  ASSERT_EQ(bars.size(), 22u);
  EXPECT_NEAR(bars.front().left(), 10, 1e-9);
  EXPECT_NEAR(bars.back().right(), 170, 1e-9);
  EXPECT_NEAR(bars.front().width(), (160 - 21 * 2) / 22.0, 1e-9);
  for (int i = 0; i < 22; ++i) {
    for (double t : {0.0, 0.37, 1.9}) {
      const double quiet = SoundwaveOverlay::level(i, t, 0);
      EXPECT_TRUE(quiet >= 0.2 && quiet <= 0.45) << i << " " << t;
    }
  }
  EXPECT_EQ(SoundwaveOverlay::bars(QRectF(0, 0, 180, 42), 0, 0, 0).size(), 1u);
}

TEST(OverlayLooks, RowLayoutLeavesRoomForTheTimeOnlyWhileListening) {
  MarkAndLabelLook::Options options{.elapsedText = true};
  OverlayFrame frame;
  frame.elapsed = 65;
  const QRectF bounds(0, 0, 180, 42);
  const auto listening = MarkAndLabelLook::layout(bounds, frame, options);
  EXPECT_EQ(listening.mark, QRectF(12, 8, 26, 26));
  EXPECT_DOUBLE_EQ(listening.label.left(), 48);
  EXPECT_FALSE(listening.elapsed.isEmpty());
  EXPECT_DOUBLE_EQ(listening.elapsed.right(), 168);
  frame.state = OverlayState::transcribing;
  const auto transcribing = MarkAndLabelLook::layout(bounds, frame, options);
  EXPECT_TRUE(transcribing.elapsed.isEmpty());
  EXPECT_DOUBLE_EQ(transcribing.label.right(), 168);
  const auto robot =
      MarkAndLabelLook::layout(bounds, frame, {.markSize = QSizeF(38, 34), .padding = 10});
  EXPECT_EQ(robot.mark, QRectF(10, 4, 38, 34));
}

// A frame at a given instant is always the same picture.
TEST(OverlayLooks, AFrameIsTheSamePictureEveryTime) {
  OverlayFrame frame;
  frame.timeSeconds = 1.234;
  frame.level = 0.2f;
  const auto draw = [&] {
    QImage image(180, 42, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    NeuralMeshOverlay().paint(painter, QRectF(0, 0, 180, 42), frame);
    return image;
  };
  EXPECT_EQ(draw(), draw());
}

}  // namespace
}  // namespace murmelo
