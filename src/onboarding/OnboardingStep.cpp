/*
 * Steps map to the raw values 1 to 5, and stepping past either end yields none.
 */
#include "onboarding/OnboardingStep.h"

namespace murmelo {

std::optional<OnboardingStep> onboardingStep(int raw) {
  if (raw < 1 || raw > onboardingStepCount) return std::nullopt;
  return OnboardingStep(raw);
}

// After model, this gives none.
std::optional<OnboardingStep> nextStep(OnboardingStep step) {
  return onboardingStep(int(step) + 1);
}

std::optional<OnboardingStep> previousStep(OnboardingStep step) {
  return onboardingStep(int(step) - 1);
}

}  // namespace murmelo
