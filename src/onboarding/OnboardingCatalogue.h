#pragma once

#include <QString>
#include <span>

namespace murmelo {

// The five models the walkthrough offers, each tied to the variant it installs.
struct CatalogueEntry {
  const char* id;       // "tiny" ... "large"
  const char* name;     // "Tiny"
  const char* desc;     // "Fastest"
  const char* variant;  // the `mu.model.variant` value, e.g. "openai_whisper-small"
  int encoderWidth;     // the audio encoder's state size and layer count, which set how long
  int encoderLayers;    // a window takes to encode
};

std::span<const CatalogueEntry> onboardingCatalogue();
// The download's size as every window shows it ("148 MB"), from the model catalogue.
QString catalogueSizeText(const CatalogueEntry& entry);
const CatalogueEntry* findCatalogueEntry(const QString& id);
const CatalogueEntry* catalogueEntryForVariant(const QString& variant);

// The entry drawn as recommended until this machine's speed is known.
inline constexpr char recommendedCatalogueID[] = "small";

}  // namespace murmelo
