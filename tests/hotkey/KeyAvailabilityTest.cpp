// Whether a path sees the key: told at once, watched while none does, and asked less and less
// often when a path answers but then refuses the key.
#include "hotkey/KeyAvailability.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace murmelo {
namespace {

using namespace std::chrono_literals;

TEST(KeyAvailability, ToldAtOnceWhenAPathSeesTheKey) {
  KeyAvailability watch([] { return true; }, 10ms);
  QSignalSpy available(&watch, &KeyAvailability::available);
  QSignalSpy unavailable(&watch, &KeyAvailability::unavailable);
  watch.start();
  EXPECT_EQ(available.count(), 1);
  EXPECT_EQ(unavailable.count(), 0);
  EXPECT_FALSE(watch.isWatching());
}

TEST(KeyAvailability, WatchedUntilAPathComesBackThenToldOnce) {
  bool seen = false;
  KeyAvailability watch([&] { return seen; }, 10ms);
  QSignalSpy available(&watch, &KeyAvailability::available);
  QSignalSpy unavailable(&watch, &KeyAvailability::unavailable);
  watch.start();
  EXPECT_EQ(unavailable.count(), 1);
  EXPECT_TRUE(watch.isWatching());
  QTest::qWait(40);
  EXPECT_EQ(available.count(), 0);
  seen = true;
  EXPECT_TRUE(QTest::qWaitFor([&] { return available.count() == 1; }, 2000));
  QTest::qWait(40);
  EXPECT_EQ(available.count(), 1);  // not again while nothing changes
  EXPECT_FALSE(watch.isWatching());
}

TEST(KeyAvailability, ARefusedKeyIsAskedForLessAndLessOften) {
  KeyAvailability watch([] { return true; }, 10ms);
  watch.start();
  watch.retryLater();
  EXPECT_TRUE(watch.isWatching());
  EXPECT_EQ(watch.currentInterval(), 20ms);
  for (int i = 0; i < 20; ++i) watch.retryLater();
  EXPECT_EQ(watch.currentInterval(), KeyAvailability::kLongestInterval);
  watch.start();  // a new watch starts from the short interval again
  EXPECT_FALSE(watch.isWatching());
}

}  // namespace
}  // namespace murmelo
