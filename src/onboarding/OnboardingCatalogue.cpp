#include "onboarding/OnboardingCatalogue.h"

#include "transcription/ModelDownloader.h"
#include "transcription/ModelVariant.h"

#include <array>

namespace murmelo {
namespace {

// Ordered by accuracy, least first (word error rates averaged over the Open ASR
// leaderboard's sets: Whisper base.en 10.3 %, large-v3 7.44 %, Parakeet 110M 7.49 %,
// 0.6B v2 6.05 %; v3 lies between the two 0.6B scores). The Whisper entries are the
// multilingual files, so the language setting's "Auto-detect" keeps working; the Parakeet
// entries are the 8-bit files, which score as the 16-bit ones do at a little over half the
// download.
constexpr std::array catalogue{
    CatalogueEntry{"tiny", "Tiny", "Fastest", "openai_whisper-tiny"},
    CatalogueEntry{"base", "Base", "Fast", "openai_whisper-base"},
    CatalogueEntry{"small", "Small", "Balanced", "openai_whisper-small"},
    CatalogueEntry{"medium", "Medium", "Accurate", "openai_whisper-medium"},
    CatalogueEntry{"parakeet-110m", "Parakeet 110M", "English, quick",
                   "nvidia_parakeet-tdt_ctc-110m_q8_0"},
    CatalogueEntry{"large", "Large", "Max", "openai_whisper-large-v3"},
    CatalogueEntry{"parakeet-v3", "Parakeet v3", "25 languages",
                   "nvidia_parakeet-tdt-0.6b-v3_q8_0"},
    CatalogueEntry{"parakeet-v2", "Parakeet v2", "English, best",
                   "nvidia_parakeet-tdt-0.6b-v2_q8_0"},
};

}  // namespace

std::span<const CatalogueEntry> onboardingCatalogue() {
  return catalogue;
}

const ModelVariant& catalogueVariant(const CatalogueEntry& entry) {
  // Every entry names a row of the model catalogue (the catalogue test checks each).
  const ModelVariant* variant = findModelVariant(QLatin1String(entry.variant));
  return variant ? *variant : modelVariants().front();
}

QString catalogueSizeText(const CatalogueEntry& entry) {
  const ModelVariant& variant = catalogueVariant(entry);
  return ModelDownloader::sizeText(variant.sizeBytes > 0 ? variant.sizeBytes : variant.shownBytes);
}

const CatalogueEntry* findCatalogueEntry(const QString& id) {
  for (const CatalogueEntry& entry : catalogue) {
    if (id == QLatin1String(entry.id)) return &entry;
  }
  return nullptr;
}

const CatalogueEntry* catalogueEntryForVariant(const QString& variant) {
  for (const CatalogueEntry& entry : catalogue) {
    if (variant == QLatin1String(entry.variant)) return &entry;
  }
  return nullptr;
}

}  // namespace murmelo
