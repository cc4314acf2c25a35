/*
 * Estimates each catalogue model's dictation wait from the engine's measured speed, and picks the
 * recommended entry from those estimates and the user's language. It also formats an estimate for
 * display and reads the desktop's language. estimateSeconds and recommendedID are meant to be
 * chained: the vector's indices follow catalogue order, and recommendedID pairs them index by
 * index with onboardingCatalogue().
 */
#include "onboarding/ModelRecommendation.h"

#include "transcription/ModelCost.h"
#include "transcription/ModelVariant.h"

#include <QLocale>
#include <cmath>
#include <limits>

namespace murmelo {

std::vector<double> ModelRecommendation::estimateSeconds(const EngineSpeed& speed) {
  std::vector<double> seconds;
  // Unknown speed gives an empty vector, which recommendedID turns into the first entry.
  if (!speed.known()) return seconds;
  for (const CatalogueEntry& entry : onboardingCatalogue()) {
    seconds.push_back(ModelCost::dictationSeconds(catalogueVariant(entry), speed));
  }
  return seconds;
}

QString ModelRecommendation::recommendedID(const std::vector<double>& seconds,
                                           const QString& languageCode) {
  const auto catalogue = onboardingCatalogue();
  QString best, quickest;
  double quickestSeconds = std::numeric_limits<double>::infinity();
  for (size_t i = 0; i < seconds.size() && i < catalogue.size(); ++i) {
    if (!speaksLanguage(catalogueVariant(catalogue[i]), languageCode)) continue;
    const QString id = QLatin1String(catalogue[i].id);
    // Each later entry that fits overwrites `best`, so the last fitting entry wins: estimates 0.1,
    // 0.2, 0.4 and 0.9 pick the third.
    if (seconds[i] <= budgetSeconds) best = id;
    if (seconds[i] < quickestSeconds) {
      quickestSeconds = seconds[i];
      quickest = id;
    }
  }
  if (!best.isEmpty()) return best;
  return quickest.isEmpty() ? QLatin1String(catalogue.front().id) : quickest;
}

QString ModelRecommendation::systemLanguageCode() {
  const QLocale locale = QLocale::system();
  if (locale.language() == QLocale::C) return QStringLiteral("en");
  return QLocale::languageToCode(locale.language(), QLocale::ISO639Part1);
}

QString ModelRecommendation::estimateText(double seconds) {
  if (seconds >= 10) return QStringLiteral("≈%1 s").arg(std::round(seconds));
  const int decimals = seconds >= 1 ? 1 : 2;
  return QStringLiteral("≈%1 s").arg(seconds, 0, 'f', decimals);
}

}  // namespace murmelo
