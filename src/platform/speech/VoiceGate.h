#pragma once

#include <cstddef>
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
//
// The quiet after the last held sound carries no words, so the gate lets through only the
// recording up to a short margin past it. That end is found with a fixed level rather than
// the recording's own floor, and frame by frame from the start, so it is the same for any
// recording that begins with the same samples and holds no further sound: a dictation
// transcribed while the user pauses hands the engine exactly the samples the whole recording
// will.
class VoiceGate {
 public:
  struct Verdict {
    bool holdsSpeech = false;
    size_t speechEnd = 0;  // samples worth hearing, from the start
  };

  // 16 kHz mono samples in [-1, 1].
  static Verdict examine(std::span<const float> samples);
  static bool holdsSpeech(std::span<const float> samples) { return examine(samples).holdsSpeech; }

  static constexpr double trailingMarginSeconds = 0.2;
  // Quieter than this (dB of full scale, 10 ms frames) is no speech: the end of the speech is
  // the last held sound at or above it. The recorder's pause detector listens for the same
  // level, so the recording so far that it hands over ends where the whole one will.
  static constexpr double quietestDb = -50.0;
};

}  // namespace murmelo
