/*
 * Decides whether live passes of the loaded model keep up. The encoder's allowance is a fixed
 * share of the controller's live tick, and judge compares a measured pass time against it.
 */
#include "dictation/LivePassBudget.h"

#include "dictation/DictationController.h"

#include <chrono>
#include <cmath>

namespace murmelo {

double LivePassBudget::budgetSeconds() {
  // With liveTick at 500 ms and encoderShareOfTick at 0.5, the budget is 0.5 × 0.5 = 0.25 s.
  const std::chrono::duration<double> tick = DictationController::liveTick;
  return tick.count() * encoderShareOfTick;
}

LivePassBudget::Verdict LivePassBudget::judge(const QString& model,
                                              std::optional<double> passSeconds) {
  if (model.isEmpty()) return {false, QStringLiteral("Available once a model is loaded")};
  if (!passSeconds) return {false, QStringLiteral("Measuring this computer's speed…")};
  // A NaN or infinite estimate fails the finite check and falls through to "too slow".
  if (std::isfinite(*passSeconds) && *passSeconds <= budgetSeconds()) return {true, {}};
  return {false,
          QStringLiteral("The %1 model is too slow here; a smaller one keeps up").arg(model)};
}

}  // namespace murmelo
