#include "onboarding/ModelChoice.h"
#include "onboarding/ModelRecommendation.h"

#include "core/Preferences.h"
#include "transcription/ModelStore.h"

#include <QTemporaryDir>
#include <cmath>
#include <map>
#include <gtest/gtest.h>

using namespace murmelo;

namespace {

// The wait per card for a typical 5 s dictation. Whisper's against what our engine measured
// for a 30 s window on a 2-core AVX-512 machine (tiny 0.13 s, base 0.32 s, small 1.3 s,
// large-v3 9.5 s at roughly 250-290 GFLOP/s); Parakeet's grow with the model's weights, as
// the speech is the same.
TEST(ModelRecommendationTest, EstimatesFollowEachFamilysEncoder) {
  const std::vector<double> seconds = ModelRecommendation::estimateSeconds({270e9, 400e9, 1400e9});
  const auto catalogue = onboardingCatalogue();
  ASSERT_EQ(seconds.size(), catalogue.size());
  const std::map<QString, std::pair<double, double>> expected{{"tiny", {0.13, 0.25}},
                                                              {"base", {0.32, 0.25}},
                                                              {"small", {1.3, 0.25}},
                                                              {"medium", {4.2, 0.3}},
                                                              {"large", {9.5, 0.25}}};
  for (size_t i = 0; i < seconds.size(); ++i) {
    const auto found = expected.find(QLatin1String(catalogue[i].id));
    if (found == expected.end()) continue;
    EXPECT_NEAR(seconds[i], found->second.first, found->second.first * found->second.second)
        << catalogue[i].id;
  }
  const auto at = [&](const char* id) {
    return seconds[size_t(findCatalogueEntry(id) - catalogue.data())];
  };
  EXPECT_NEAR(at("parakeet-v2") / at("parakeet-110m"), 5.5, 0.7);
  EXPECT_DOUBLE_EQ(at("parakeet-v2"), at("parakeet-v3"));
  EXPECT_TRUE(ModelRecommendation::estimateSeconds({0, 60e9, 60e9}).empty());
  EXPECT_TRUE(ModelRecommendation::estimateSeconds({270e9, -1, 60e9}).empty());
  EXPECT_TRUE(ModelRecommendation::estimateSeconds({270e9, 60e9, std::nan("")}).empty());
}

// The most accurate model that speaks the user's language and keeps a dictation's wait to
// about half a second, over made-up machines; the quickest one that speaks it when none does.
TEST(ModelRecommendationTest, RecommendsTheMostAccurateThatFitsHalfASecond) {
  struct Case {
    EngineSpeed speed;
    const char* language;
    const char* id;
  };
  const Case cases[] = {
      // This kind of machine: Parakeet 0.6B (8-bit) 0.44 s, Whisper base 0.32 s, small 1.3 s.
      {{270e9, 400e9, 1400e9}, "en", "parakeet-v2"},
      {{270e9, 400e9, 1400e9}, "de", "parakeet-v3"},
      {{270e9, 400e9, 1400e9}, "ja", "base"},
      // Slower short products: Parakeet 110M 0.31 s, the 0.6B ones 1.7 s.
      {{270e9, 100e9, 400e9}, "en", "parakeet-110m"},
      {{270e9, 100e9, 400e9}, "de", "base"},  // 110M is English only
      // Nothing fits (tiny 0.53 s, Parakeet 110M 0.63 s): the quickest there is.
      {{70e9, 50e9, 200e9}, "en", "tiny"},
      // An old netbook: Parakeet 110M waits 31 s, tiny 37 s.
      {{1e9, 1e9, 4e9}, "en", "parakeet-110m"},
      {{1e9, 1e9, 4e9}, "ja", "tiny"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ModelRecommendation::recommendedID(ModelRecommendation::estimateSeconds(c.speed),
                                                 c.language),
              c.id)
        << c.speed.whisper << " " << c.speed.parakeet8 << " " << c.language;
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
  ModelChoice choice(prefs, ModelStore(dir.filePath("models"), QUrl("http://127.0.0.1:9")), nullptr,
                     nullptr, "de");
  EXPECT_EQ(choice.recommendedID(), "small");
  EXPECT_EQ(choice.estimateSeconds("small"), 0);
  choice.setEngineSpeed({270e9, 60e9, 60e9});
  EXPECT_EQ(choice.recommendedID(), "base");  // in German
  EXPECT_EQ(choice.selectedID(), "base");
  EXPECT_GT(choice.estimateSeconds("large"), choice.estimateSeconds("medium"));
  EXPECT_FALSE(prefs.stringValue(QLatin1String(keys::modelVariant)));  // not stored yet

  choice.select("tiny");
  choice.setEngineSpeed({3e12, 1.5e12, 5e12});
  EXPECT_EQ(choice.recommendedID(), "parakeet-v3");
  EXPECT_EQ(choice.selectedID(), "tiny");
  choice.commit();
  EXPECT_EQ(prefs.stringValue(QLatin1String(keys::modelVariant)), "openai_whisper-tiny");
}

}  // namespace
