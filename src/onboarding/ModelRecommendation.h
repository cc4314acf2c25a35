#pragma once

#include "onboarding/OnboardingCatalogue.h"
#include "platform/speech/EncoderSpeedProbe.h"

#include <QString>
#include <vector>

namespace murmelo {

// Which catalogue model suits this machine and this user. A dictation waits for the model
// after the key is let go, mostly for its encoder: a Whisper model encodes a whole 30 s
// window however short the speech, a Parakeet model only the speech. The machine's speed at
// each is measured by a short probe of the engine (EncoderSpeedProbe), and the estimate is
// for a typical dictation (ModelCost). The recommendation is the most accurate model that
// speaks the user's language and leaves them waiting about half a second at most.
class ModelRecommendation {
 public:
  // "About half a second": the wait a dictation may add before its text appears.
  static constexpr double budgetSeconds = 0.5;

  // Seconds a typical dictation waits per catalogue entry, in catalogue order, at `speed`;
  // empty while any of its speeds is unknown.
  static std::vector<double> estimateSeconds(const EngineSpeed& speed);
  // The id of the last (most accurate) entry that speaks `languageCode` and whose estimate
  // fits the budget; when none fits, the quickest entry that speaks it; the first entry when
  // the estimates are unknown.
  static QString recommendedID(const std::vector<double>& seconds,
                               const QString& languageCode = QStringLiteral("en"));
  // The two-letter code of the desktop's language ("de"), English for the C locale.
  static QString systemLanguageCode();
  // "≈0.13 s", "≈1.3 s", "≈9 s": two significant figures, fewer for long waits.
  static QString estimateText(double seconds);
};

}  // namespace murmelo
