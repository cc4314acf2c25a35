#include "onboarding/OnboardingCatalogue.h"

#include "transcription/ModelDownloader.h"
#include "transcription/ModelVariant.h"

#include <array>

namespace murmelo {
namespace {

// Multilingual files throughout, so the language setting's "Auto-detect" keeps working.
constexpr std::array catalogue{
    CatalogueEntry{"tiny", "Tiny", "Fastest", "openai_whisper-tiny", 384, 4},
    CatalogueEntry{"base", "Base", "Fast", "openai_whisper-base", 512, 6},
    CatalogueEntry{"small", "Small", "Balanced", "openai_whisper-small", 768, 12},
    CatalogueEntry{"medium", "Medium", "Accurate", "openai_whisper-medium", 1024, 24},
    CatalogueEntry{"large", "Large", "Max", "openai_whisper-large-v3", 1280, 32},
};

}  // namespace

std::span<const CatalogueEntry> onboardingCatalogue() {
  return catalogue;
}

QString catalogueSizeText(const CatalogueEntry& entry) {
  const ModelVariant* variant = findModelVariant(QLatin1String(entry.variant));
  if (!variant) return {};
  return ModelDownloader::sizeText(variant->sizeBytes > 0 ? variant->sizeBytes
                                                          : variant->shownBytes);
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
