#include "platform/layershell/LayerPlacement.h"

#include <gtest/gtest.h>

namespace murmelo {
namespace {

TEST(LayerPlacement, FollowsTheOverlayPositionPreference) {
  constexpr uint32_t top = 1, bottom = 2, right = 8;
  const struct {
    const char* position;
    int glowMargin;
    LayerPlacement expected;
  } cases[] = {
      {"Bottom-center", 0, {bottom, 0, 80, 0}},
      {"Top-center", 0, {top, 80, 0, 0}},
      {"Bottom-right", 0, {bottom | right, 0, 80, 24}},
      {"bottom-right", 0, {bottom, 0, 80, 0}},  // exact strings only; the rest is bottom centre
      {"", 0, {bottom, 0, 80, 0}},
      // A surface with room for the glow sits closer, so the look stays in its place.
      {"Bottom-right", 24, {bottom | right, 0, 56, 0}},
      {"Top-center", 24, {top, 56, 0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(layerPlacementFor(QString::fromLatin1(c.position), c.glowMargin), c.expected)
        << c.position << " " << c.glowMargin;
  }
}

}  // namespace
}  // namespace murmelo
