#pragma once

namespace murmelo {

// The phase of a dictation that the overlay shows. The order matters: the debug cycle steps
// through the cases in it.
enum class OverlayState { listening, transcribing, pasted, error };

// The next case in declaration order, wrapping from the last to the first.
constexpr OverlayState nextOverlayState(OverlayState state) {
  switch (state) {
    case OverlayState::listening:
      return OverlayState::transcribing;
    case OverlayState::transcribing:
      return OverlayState::pasted;
    case OverlayState::pasted:
      return OverlayState::error;
    case OverlayState::error:
      return OverlayState::listening;
  }
  return OverlayState::listening;
}

const char* overlayStateName(OverlayState state);

}  // namespace murmelo
