#include "onboarding/ModelRecommendation.h"

#include <cmath>

namespace murmelo {

double ModelRecommendation::encoderFlops(int width, int layers, int positions, int mels) {
  const double s = width, t = positions;
  // Multiply-adds: two convolutions of width 3 (the second at half the frames), then per
  // layer the four attention projections and the 4× MLP (12·t·s²) and attention itself (2·t²·s).
  const double convolutions = 2 * t * 3 * mels * s + t * 3 * s * s;
  const double layer = 12 * t * s * s + 2 * t * t * s;
  return 2 * (convolutions + layers * layer);
}

std::vector<double> ModelRecommendation::estimateSeconds(double encoderFlopsPerSecond) {
  std::vector<double> seconds;
  if (!(encoderFlopsPerSecond > 0) || !std::isfinite(encoderFlopsPerSecond)) return seconds;
  for (const CatalogueEntry& entry : onboardingCatalogue()) {
    seconds.push_back(encoderFlops(entry.encoderWidth, entry.encoderLayers) /
                      encoderFlopsPerSecond);
  }
  return seconds;
}

QString ModelRecommendation::recommendedID(const std::vector<double>& seconds) {
  const auto catalogue = onboardingCatalogue();
  QString best = QLatin1String(catalogue.front().id);
  for (size_t i = 0; i < seconds.size() && i < catalogue.size(); ++i) {
    if (seconds[i] <= budgetSeconds) best = QLatin1String(catalogue[i].id);
  }
  return best;
}

QString ModelRecommendation::estimateText(double seconds) {
  if (seconds >= 10) return QStringLiteral("≈%1 s").arg(std::round(seconds));
  const int decimals = seconds >= 1 ? 1 : 2;
  return QStringLiteral("≈%1 s").arg(seconds, 0, 'f', decimals);
}

}  // namespace murmelo
