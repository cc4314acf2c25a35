/*
 * Maps each overlay phase to its lowercase name. A value outside the four cases falls back to
 * "listening", as nextOverlayState does.
 */
#include "dictation/OverlayState.h"

namespace murmelo {

const char* overlayStateName(OverlayState state) {
  switch (state) {
    case OverlayState::listening:
      return "listening";
    case OverlayState::transcribing:
      return "transcribing";
    case OverlayState::pasted:
      return "pasted";
    case OverlayState::error:
      return "error";
  }
  return "listening";
}

}  // namespace murmelo
