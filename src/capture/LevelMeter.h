#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace murmelo {

// Input level, peak, the silence-after-speech rule and the pauses in speech, fed one converted
// buffer at a time.
// Not thread-safe: the recording session calls it under its lock.
class LevelMeter {
 public:
  static constexpr float silenceThresholdRMS = 0.01f;
  // Below this RMS, speech has paused: the voice gate's quietest level, less 3 dB for a whole
  // buffer's average against its 10 ms frames. A pause is reported only where the gate sees
  // the speech end too, so background noise between the two levels (a fan, a busy room) never
  // starts work on a recording that the key-up's gate would cut elsewhere.
  static const float pauseThresholdRMS;
  static constexpr double levelInterval = 1.0 / 30.0;
  // Quiet this long after speech is a pause: longer than the gaps between words, shorter
  // than the moment most people wait before letting go of the key.
  static constexpr double speechPauseSeconds = 0.3;

  // `silenceTimeoutSec` absent: silence never asks for a stop.
  explicit LevelMeter(std::optional<double> silenceTimeoutSec)
      : silenceTimeoutSec_(silenceTimeoutSec) {}

  struct Outcome {
    float level = 0;
    bool emitLevel = false;      // at most once per `levelInterval`
    bool fireSilence = false;    // once per meter
    bool speechPaused = false;   // speech has stopped for `speechPauseSeconds`
    bool speechResumed = false;  // speech again after such a pause
  };

  // Meters 16-bit samples captured at `now` (seconds on a monotonic clock). An empty buffer
  // changes nothing.
  Outcome add(std::span<const int16_t> samples, double now);

  // Plain RMS on a 0 to 1 scale.
  static float rms(std::span<const int16_t> samples);

  float peakLevel() const { return peakLevel_; }

 private:
  bool silenceElapsed(float level, double now);
  void followSpeech(float level, double now, Outcome& outcome);

  std::optional<double> silenceTimeoutSec_;
  float peakLevel_ = 0;
  double lastLevelEmit_ = 0;
  std::optional<double> silentStartedAt_;
  bool hasDetectedSpeech_ = false;
  bool silenceFired_ = false;
  bool speaking_ = false;  // speech heard since the last pause
  bool inPause_ = false;   // a pause was reported and speech has not come back
  std::optional<double> quietSince_;
};

}  // namespace murmelo
