#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace murmelo {

// Input level, peak and the silence-after-speech rule, fed one converted buffer at a time.
// Not thread-safe: the recording session calls it under its lock.
class LevelMeter {
 public:
  static constexpr float silenceThresholdRMS = 0.01f;
  static constexpr double levelInterval = 1.0 / 30.0;

  // `silenceTimeoutSec` absent: silence never asks for a stop.
  explicit LevelMeter(std::optional<double> silenceTimeoutSec)
      : silenceTimeoutSec_(silenceTimeoutSec) {}

  struct Outcome {
    float level = 0;
    bool emitLevel = false;    // at most once per `levelInterval`
    bool fireSilence = false;  // once per meter
  };

  // Meters 16-bit samples captured at `now` (seconds on a monotonic clock). An empty buffer
  // changes nothing.
  Outcome add(std::span<const int16_t> samples, double now);

  // Plain RMS on a 0 to 1 scale.
  static float rms(std::span<const int16_t> samples);

  float peakLevel() const { return peakLevel_; }

 private:
  bool silenceElapsed(float level, double now);

  std::optional<double> silenceTimeoutSec_;
  float peakLevel_ = 0;
  double lastLevelEmit_ = 0;
  std::optional<double> silentStartedAt_;
  bool hasDetectedSpeech_ = false;
  bool silenceFired_ = false;
};

}  // namespace murmelo
