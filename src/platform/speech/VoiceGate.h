#pragma once

#include <span>

namespace murmelo {

// Decides whether a recording holds speech, so that noise alone (a fan, mains hum, a busy
// street) never reaches the speech model, which would otherwise invent words for it.
//
// A 10 ms frame counts as voiced when the WebRTC voice detector hears a voice in it, it
// stands clearly above the recording's own noise floor (steady noise can fool the detector's
// spectral model but never rises above itself), and it lies in a stretch held at a steady
// level for a syllable's length (clicks, taps and knocks die away at once). A recording holds
// speech when its voiced frames add up to the length of a short word.
class VoiceGate {
 public:
  // 16 kHz mono samples in [-1, 1].
  static bool holdsSpeech(std::span<const float> samples);
};

}  // namespace murmelo
