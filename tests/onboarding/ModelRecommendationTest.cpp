#include "onboarding/ModelChoice.h"
#include "onboarding/ModelRecommendation.h"

#include "core/Preferences.h"
#include "transcription/ModelStore.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace murmelo;

namespace {

// The encoder's cost per model, against what our engine measured for a 30 s window on a
// 2-core AVX-512 machine (tiny 0.13 s, base 0.32 s, small 1.3 s, large-v3 9.5 s at roughly
// 250-290 GFLOP/s): the estimates must keep that order of sizes and those ratios.
TEST(ModelRecommendationTest, EstimatesFollowTheEncodersSize) {
  const std::vector<double> seconds = ModelRecommendation::estimateSeconds(270e9);
  ASSERT_EQ(seconds.size(), 5u);
  const std::vector<std::pair<double, double>> expected{
      {0.13, 0.25}, {0.32, 0.25}, {1.3, 0.25}, {4.2, 0.3}, {9.5, 0.25}};
  for (size_t i = 0; i < seconds.size(); ++i) {
    EXPECT_NEAR(seconds[i], expected[i].first, expected[i].first * expected[i].second) << i;
  }
  EXPECT_TRUE(ModelRecommendation::estimateSeconds(0).empty());
  EXPECT_TRUE(ModelRecommendation::estimateSeconds(-1).empty());
  EXPECT_TRUE(ModelRecommendation::estimateSeconds(std::nan("")).empty());
}

// The largest model whose window fits about a second (1.5 s), over made-up machine speeds.
TEST(ModelRecommendationTest, RecommendsTheLargestThatFitsASecond) {
  const std::vector<std::pair<double, const char*>> cases{
      {5e9, "tiny"},      // an old netbook: even tiny is slow, still the best there is
      {30e9, "tiny"},     // tiny 1.2 s
      {70e9, "base"},     // base 1.2 s, small 5 s
      {240e9, "small"},   // this kind of machine: small 1.4 s
      {800e9, "medium"},  // medium 1.4 s
      {3e12, "large"},    // large 0.8 s
  };
  for (const auto& [speed, id] : cases) {
    EXPECT_EQ(ModelRecommendation::recommendedID(ModelRecommendation::estimateSeconds(speed)), id)
        << speed;
  }
  EXPECT_EQ(ModelRecommendation::recommendedID({}), "tiny");
}

TEST(ModelRecommendationTest, EstimateTexts) {
  const std::vector<std::pair<double, QString>> cases{
      {0.134, "≈0.13 s"}, {1.31, "≈1.3 s"}, {9.46, "≈9.5 s"}, {12.6, "≈13 s"}};
  for (const auto& [seconds, text] : cases) {
    EXPECT_EQ(ModelRecommendation::estimateText(seconds), text);
  }
}

// The measured speed moves the recommendation, and the selection with it while the user has
// chosen nothing; a choice the user made stays.
TEST(ModelRecommendationTest, TheChoiceFollowsTheMeasureUntilTheUserChooses) {
  QTemporaryDir dir;
  Preferences prefs(dir.filePath("preferences.json"));
  ModelChoice choice(prefs, ModelStore(dir.filePath("models"), QUrl("http://127.0.0.1:9")));
  EXPECT_EQ(choice.recommendedID(), "small");
  EXPECT_EQ(choice.estimateSeconds("small"), 0);
  choice.setEncoderSpeed(70e9);
  EXPECT_EQ(choice.recommendedID(), "base");
  EXPECT_EQ(choice.selectedID(), "base");
  EXPECT_GT(choice.estimateSeconds("large"), choice.estimateSeconds("medium"));
  EXPECT_FALSE(prefs.stringValue(QLatin1String(keys::modelVariant)));  // not stored yet

  choice.select("tiny");
  choice.setEncoderSpeed(800e9);
  EXPECT_EQ(choice.recommendedID(), "medium");
  EXPECT_EQ(choice.selectedID(), "tiny");
  choice.commit();
  EXPECT_EQ(prefs.stringValue(QLatin1String(keys::modelVariant)), "openai_whisper-tiny");
}

}  // namespace
