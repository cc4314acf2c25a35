#pragma once

#include <QString>

namespace murmelo {

// What the model tab's language, temperature and beam rows say under their titles for the
// active model: what the setting does for a Whisper model, and for a model that does not
// take it (Parakeet, an English-only Whisper) what happens instead, so that a setting that
// changes nothing never looks as if it did.
struct ModelOptionNotes {
  QString language;
  QString temperature;
  QString beam;

  // The notes for the variant `variantId`; a variant the catalogue does not know gets
  // Whisper's.
  static ModelOptionNotes forVariant(const QString& variantId);
};

}  // namespace murmelo
