/*
 * Builds the captions under the model tab's language, temperature and beam rows. Each starts as
 * Whisper's generic note. It is replaced by a "Not used" note naming the variant when the
 * catalogue entry lacks that option.
 */
#include "settings/ModelOptionNotes.h"

#include "transcription/InstalledModels.h"
#include "transcription/ModelVariant.h"

namespace murmelo {

ModelOptionNotes ModelOptionNotes::forVariant(const QString& variantId) {
  ModelOptionNotes notes{QStringLiteral("Auto-detect works, but a hint helps"),
                         QStringLiteral("Higher = more creative, lower = more literal"),
                         QStringLiteral("Search breadth — higher = more accurate, slower")};
  const ModelVariant* variant = findModelVariant(variantId);
  // A variant the catalogue does not know keeps all three generic notes.
  if (!variant) return notes;
  const QString name = displayName(variantId);
  if (!variant->options.language) {
    // The English-only wording applies only when the languages string is exactly "en"; any other
    // value quotes the variant's languages text.
    notes.language = QLatin1String(variant->languages) == QLatin1String("en")
                         ? QStringLiteral("Not used: %1 transcribes English only").arg(name)
                         : QStringLiteral("Not used: %1 finds the language itself (%2)")
                               .arg(name, QString::fromUtf8(variant->languagesText));
  }
  if (!variant->options.temperature) {
    notes.temperature = QStringLiteral("Not used: %1 always takes its likeliest words").arg(name);
  }
  if (!variant->options.beam) {
    notes.beam = QStringLiteral("Not used: %1 decodes one path, greedily").arg(name);
  }
  return notes;
}

}  // namespace murmelo
