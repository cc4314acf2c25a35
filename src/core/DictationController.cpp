/*
 * Stores the state the windows show. Each setter returns early when the value is equal, so a
 * signal fires only on a real change.
 */
#include "core/DictationController.h"

namespace murmelo {

void DictationController::setState(OverlayState state) {
  if (state == state_) return;
  state_ = state;
  emit stateChanged(state);
}

void DictationController::setOverlayVisible(bool visible) {
  if (visible == isOverlayVisible_) return;
  isOverlayVisible_ = visible;
  emit overlayVisibleChanged(visible);
}

void DictationController::setPaused(bool paused) {
  if (paused == paused_) return;
  paused_ = paused;
  emit pausedChanged(paused);
}

void DictationController::setErrorMessage(const QString& message) {
  if (message == errorMessage_) return;
  errorMessage_ = message;
  emit errorMessageChanged(message);
}

void DictationController::setCurrentLevel(float level) {
  // The comparison is exact, so any change in level, however small, emits.
  if (level == currentLevel_) return;
  currentLevel_ = level;
  emit currentLevelChanged(level);
}

}  // namespace murmelo
