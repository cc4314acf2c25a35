#pragma once

#include <optional>

namespace murmelo {

// The pages of the walkthrough, in order; the raw value is also the page's identity.
enum class OnboardingStep { welcome = 1, mic = 2, keyAccess = 3, hotkey = 4, model = 5 };

inline constexpr int onboardingStepCount = 5;

// The step with raw value `raw`, or none outside 1 to 5.
std::optional<OnboardingStep> onboardingStep(int raw);
std::optional<OnboardingStep> nextStep(OnboardingStep step);
std::optional<OnboardingStep> previousStep(OnboardingStep step);

}  // namespace murmelo
