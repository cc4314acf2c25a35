#include "transcription/InstalledModels.h"
#include "transcription/ModelCost.h"
#include "transcription/ModelStore.h"
#include "transcription/ModelVariant.h"

#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

using namespace murmelo;

namespace {

// Every row is complete for its family: one identifier each, a file in a repository, what
// the program shows and what the estimates need. A Whisper row is pinned by size and
// digest; a Parakeet row has no published digest, so it has none here either (a made-up one
// would refuse every download) and shows the size its model page gives.
TEST(ModelCatalogueTest, EveryRowIsCompleteForItsFamily) {
  QSet<QString> ids, files;
  int parakeet = 0;
  for (const ModelVariant& row : modelVariants()) {
    const QString id = QLatin1String(row.id);
    SCOPED_TRACE(id.toStdString());
    EXPECT_FALSE(ids.contains(id));
    ids.insert(id);
    const QString file = QLatin1String(row.repository) + '/' + QLatin1String(row.fileName);
    EXPECT_FALSE(files.contains(file));
    files.insert(file);
    EXPECT_GT(row.shownBytes, 0);
    EXPECT_GT(row.encoderWidth, 0);
    EXPECT_GT(row.encoderLayers, 0);
    EXPECT_FALSE(QString::fromUtf8(row.languagesText).isEmpty());
    EXPECT_FALSE(displayName(id).isEmpty());
    if (row.family == ModelFamily::whisper) {
      EXPECT_GT(row.sizeBytes, 0);
      EXPECT_TRUE(QRegularExpression("^[0-9a-f]{64}$").match(row.sha256).hasMatch());
      EXPECT_TRUE(row.options.temperature && row.options.beam);
      EXPECT_EQ(row.options.language, !id.endsWith(".en"));
      continue;
    }
    ++parakeet;
    EXPECT_TRUE(QString(row.fileName).endsWith(row.eightBit ? "-Q8_0.gguf" : "-F16.gguf"));
    EXPECT_TRUE(QString(row.repository).startsWith("handy-computer/parakeet-tdt"));
    EXPECT_EQ(row.sizeBytes, 0);
    EXPECT_STREQ(row.sha256, "");
    EXPECT_FALSE(row.options.language || row.options.temperature || row.options.beam);
    EXPECT_TRUE(displayName(id).startsWith("Parakeet "));
  }
  EXPECT_EQ(parakeet, 6);  // three models, each in 16 and 8 bits
}

TEST(ModelCatalogueTest, LanguagesOfEachKindOfModel) {
  struct Case {
    const char* variant;
    const char* language;
    bool speaks;
  };
  const Case cases[] = {
      {"openai_whisper-base", "ja", true},
      {"openai_whisper-base.en", "en", true},
      {"openai_whisper-base.en", "de", false},
      {"nvidia_parakeet-tdt_ctc-110m", "en", true},
      {"nvidia_parakeet-tdt-0.6b-v2_q8_0", "fr", false},
      {"nvidia_parakeet-tdt-0.6b-v3", "fr", true},
      {"nvidia_parakeet-tdt-0.6b-v3_q8_0", "uk", true},
      {"nvidia_parakeet-tdt-0.6b-v3", "ja", false},
      {"nvidia_parakeet-tdt-0.6b-v3", "e", false},  // a part of a code is no code
  };
  for (const Case& c : cases) {
    const ModelVariant* row = findModelVariant(c.variant);
    ASSERT_TRUE(row) << c.variant;
    EXPECT_EQ(speaksLanguage(*row, c.language), c.speaks) << c.variant << " " << c.language;
  }
}

// Each file comes from its own repository; all are kept in the one models folder, so the
// installed list and the picker find both families.
TEST(ModelCatalogueTest, DownloadsComeFromEachRowsRepository) {
  const ModelStore store("/models", QUrl("https://hub.example/mirror"));
  const ModelVariant& whisper = *findModelVariant("openai_whisper-base");
  const ModelVariant& parakeet = *findModelVariant("nvidia_parakeet-tdt-0.6b-v3_q8_0");
  EXPECT_EQ(store.downloadUrl(whisper).toString(),
            "https://hub.example/mirror/ggerganov/whisper.cpp/resolve/main/ggml-base.bin");
  EXPECT_EQ(store.downloadUrl(parakeet).toString(),
            "https://hub.example/mirror/handy-computer/parakeet-tdt-0.6b-v3-gguf/resolve/main/"
            "parakeet-tdt-0.6b-v3-Q8_0.gguf");
  EXPECT_EQ(store.modelPath(parakeet),
            "/models/nvidia_parakeet-tdt-0.6b-v3_q8_0/parakeet-tdt-0.6b-v3-Q8_0.gguf");
}

// A dictation waits for Whisper's whole 30 s window however short the speech, and for
// Parakeet's encoder only over the speech: twice the speech is about twice the work.
TEST(ModelCatalogueTest, DictationCostFollowsEachFamilysEncoder) {
  const EngineSpeed speed{270e9, 60e9, 60e9};
  const ModelVariant& base = *findModelVariant("openai_whisper-base");
  const ModelVariant& small = *findModelVariant("nvidia_parakeet-tdt_ctc-110m_q8_0");
  const ModelVariant& large = *findModelVariant("nvidia_parakeet-tdt-0.6b-v2");
  EXPECT_DOUBLE_EQ(ModelCost::dictationSeconds(base, speed, 2),
                   ModelCost::dictationSeconds(base, speed, 29));
  EXPECT_NEAR(ModelCost::dictationSeconds(base, speed, 31),
              2 * ModelCost::dictationSeconds(base, speed, 5), 1e-9);
  // Our engine's base encoder over a window on a 2-core AVX-512 machine: about 0.32 s.
  EXPECT_NEAR(ModelCost::dictationSeconds(base, speed), 0.32, 0.08);
  for (const ModelVariant* parakeet : {&small, &large}) {
    const double five = ModelCost::dictationSeconds(*parakeet, speed, 5);
    EXPECT_NEAR(ModelCost::dictationSeconds(*parakeet, speed, 10) / five, 2.0, 0.1);
  }
  // The work is the weights' count times the positions: 0.6B against 110M is 5 to 6 times.
  EXPECT_NEAR(ModelCost::encoderFlops(large, 5) / ModelCost::encoderFlops(small, 5), 5.5, 0.7);
  EXPECT_NEAR(ModelCost::encoderFlops(small, 5), 2 * 105e6 * 62.5, 0.2 * 2 * 105e6 * 62.5);
  EXPECT_EQ(ModelCost::dictationSeconds(large, EngineSpeed{270e9, 0, 0}), 0);  // not measured

  // 8-bit weights speed up the products only: with them four times as fast, the 8-bit file
  // is quicker than the 16-bit one, but by much less than four times.
  const EngineSpeed vnni{270e9, 400e9, 1600e9};
  const double sixteen =
      ModelCost::dictationSeconds(*findModelVariant("nvidia_parakeet-tdt_ctc-110m"), vnni);
  const double eight = ModelCost::dictationSeconds(small, vnni);
  EXPECT_LT(eight, sixteen);
  EXPECT_GT(eight, sixteen / 2);
}

}  // namespace
