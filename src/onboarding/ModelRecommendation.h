#pragma once

#include "onboarding/OnboardingCatalogue.h"

#include <QString>
#include <vector>

namespace murmelo {

// Which catalogue model suits this machine. A dictation waits for the encoder to run over
// its window (up to 30 s of audio); that is the bulk of the work, it grows with the model's
// size, and the machine's speed at it is measured by a short probe of the engine. The
// recommendation is the largest model whose window encodes in about a second.
class ModelRecommendation {
 public:
  // "About a second": the wait a dictation may add before its text appears.
  static constexpr double budgetSeconds = 1.5;

  // Floating-point operations of one encoder pass over `positions` positions (1500 = 30 s).
  static double encoderFlops(int width, int layers, int positions = 1500, int mels = 80);
  // Seconds one 30 s window takes per catalogue entry, in catalogue order, at
  // `encoderFlopsPerSecond` (the probe's measure); empty for a speed that is not positive.
  static std::vector<double> estimateSeconds(double encoderFlopsPerSecond);
  // The id of the largest entry whose estimate fits the budget; the smallest when none does.
  static QString recommendedID(const std::vector<double>& seconds);
  // "≈0.13 s", "≈1.3 s", "≈9 s": two significant figures, fewer for long waits.
  static QString estimateText(double seconds);
};

}  // namespace murmelo
