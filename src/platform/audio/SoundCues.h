#pragma once

#include "core/SoundPlayer.h"

#include <vector>

namespace murmelo {

// The cues are synthesised rather than read from a sound theme, so they sound the same on
// every desktop and the start cue's single pitch is known to the recorder, which filters it
// out of the first moments of a recording.
struct SoundCues {
  static constexpr int sampleRate = 48000;
  static constexpr double startCueFrequencyHz = 2093.0;  // C7: a light "tink"
  static constexpr double startCueSeconds = 0.12;

  // Mono float samples of `cue` at `sampleRate`.
  static std::vector<float> samples(SoundCue cue);
};

}  // namespace murmelo
