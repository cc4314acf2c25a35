/*
 * Checks LivePassBudget::judge row by row: each row pairs a model name and an optional measured
 * pass time with the expected keep-up flag and reason text.
 */
#include "dictation/LivePassBudget.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace murmelo;

namespace {

TEST(LivePassBudgetTest, AModelKeepsUpWhenItsPassFitsHalfTheTick) {
  struct Case {
    const char* model;
    std::optional<double> passSeconds;
    bool keepsUp;
    const char* reason;
  };
  // 0.25 s keeps up and 0.26 s does not, so the limit sits between them; infinity is judged too
  // slow, and no measurement and an empty model each get their own reason.
  const std::vector<Case> cases{
      {"Base", 0.1, true, ""},
      {"Base", 0.25, true, ""},
      {"Small", 0.26, false, "The Small model is too slow here; a smaller one keeps up"},
      {"Small", std::numeric_limits<double>::infinity(), false,
       "The Small model is too slow here; a smaller one keeps up"},
      {"Base", std::nullopt, false, "Measuring this computer's speed…"},
      {"", 0.1, false, "Available once a model is loaded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    const LivePassBudget::Verdict verdict = LivePassBudget::judge(c.model, c.passSeconds);
    EXPECT_EQ(verdict.keepsUp, c.keepsUp);
    EXPECT_EQ(verdict.reason, QString::fromUtf8(c.reason));
  }
}

}  // namespace
