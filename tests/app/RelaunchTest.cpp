// "Restart now": the old process quits only once the new one runs.
#include "app/Relaunch.h"

#include <QTest>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace murmelo {
namespace {

TEST(RelaunchTest, AProgramThatCannotStartLeavesThisOneRunningAndSaysWhy) {
  bool quit = false;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(relaunchProgram(QStringLiteral("/nonexistent/murmelo"), [&quit] { quit = true; }));
  QTest::qWait(int(2 * kRelaunchQuitDelay.count()));
  EXPECT_FALSE(quit);
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              testing::HasSubstr("Murmelo: relaunch failed — /nonexistent/murmelo did not start"));
}

TEST(RelaunchTest, AStartedProgramEndsThisOneAfterTheDelay) {
  bool quit = false;
  EXPECT_TRUE(relaunchProgram(QStringLiteral("/bin/true"), [&quit] { quit = true; }));
  EXPECT_FALSE(quit);  // not before the new one had its moment
  EXPECT_TRUE(QTest::qWaitFor([&quit] { return quit; }, 5000));
}

}  // namespace
}  // namespace murmelo
