#pragma once

#include <QString>
#include <span>

namespace murmelo {

struct ModelVariant;

// The models the walkthrough offers, each tied to the variant it installs, from the least
// accurate to the most: the recommendation takes the last that is quick enough.
struct CatalogueEntry {
  const char* id;       // "tiny" ... "large", "parakeet-110m" ...
  const char* name;     // "Tiny"
  const char* desc;     // "Fastest"
  const char* variant;  // the `mu.model.variant` value, e.g. "openai_whisper-small"
};

std::span<const CatalogueEntry> onboardingCatalogue();
// The model catalogue's row of the entry's variant: its size, languages and encoder.
const ModelVariant& catalogueVariant(const CatalogueEntry& entry);
// The download's size as every window shows it ("148 MB"), from the model catalogue.
QString catalogueSizeText(const CatalogueEntry& entry);
const CatalogueEntry* findCatalogueEntry(const QString& id);
const CatalogueEntry* catalogueEntryForVariant(const QString& variant);

// The entry drawn as recommended until this machine's speed is known.
inline constexpr char recommendedCatalogueID[] = "small";

}  // namespace murmelo
