#include "platform/layershell/LayerPlacement.h"

#include <gtest/gtest.h>

namespace murmelo {
namespace {

TEST(LayerPlacement, FollowsTheOverlayPositionPreference) {
  constexpr uint32_t top = 1, bottom = 2, right = 8;
  const struct {
    const char* position;
    LayerPlacement expected;
  } cases[] = {
      {"Bottom-center", {bottom, 0, 80, 0}},
      {"Top-center", {top, 80, 0, 0}},
      {"Bottom-right", {bottom | right, 0, 80, 24}},
      {"bottom-right", {bottom, 0, 80, 0}},  // exact strings only; the rest is bottom centre
      {"", {bottom, 0, 80, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(layerPlacementFor(QString::fromLatin1(c.position)), c.expected) << c.position;
  }
}

}  // namespace
}  // namespace murmelo
