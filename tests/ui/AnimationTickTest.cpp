// The shared frame timer calls each subscriber at the rate it asked for and runs only as
// fast, and only as long, as its subscribers need.
#include "ui/AnimationTick.h"

#include <gtest/gtest.h>

namespace murmelo {
namespace {

TEST(AnimationTick, CallsEachSubscriberAtItsOwnRate) {
  AnimationTick tick;
  int full = 0;
  int half = 0;
  auto halfRate = tick.subscribe([&] { ++half; }, AnimationTick::FrameRate::half);
  EXPECT_EQ(tick.frameIntervalMs(), 2 * AnimationTick::kFrameIntervalMs);  // no faster than needed
  for (int i = 0; i < 3; ++i) tick.frame();
  EXPECT_EQ(half, 3);

  {
    auto fullRate = tick.subscribe([&] { ++full; });
    EXPECT_EQ(tick.frameIntervalMs(), AnimationTick::kFrameIntervalMs);
    half = 0;
    for (int i = 0; i < 6; ++i) tick.frame();
    EXPECT_EQ(full, 6);
    EXPECT_EQ(half, 3);  // every other frame
  }
  EXPECT_EQ(tick.frameIntervalMs(), 2 * AnimationTick::kFrameIntervalMs);
  half = 0;
  for (int i = 0; i < 3; ++i) tick.frame();
  EXPECT_EQ(half, 3);

  halfRate.reset();
  EXPECT_FALSE(tick.isRunning());
}

}  // namespace
}  // namespace murmelo
