#pragma once

#include "dictation/OverlayState.h"

#include <QString>

namespace murmelo {

// The overlay's running time of a listening phase: whole seconds, advanced by a one-second
// tick only while listening, wrapping to 0:00 after 9:59.
struct ElapsedCounter {
  static constexpr int kTickMs = 1000;
  static constexpr int kWrapSeconds = 600;

  // The count after one tick in `state`.
  static int next(int elapsed, OverlayState state);
  // "m:ss", minutes without a leading zero.
  static QString text(int elapsed);
};

}  // namespace murmelo
