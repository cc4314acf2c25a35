/*
 * Meters each buffer by RMS, keeps the peak and limits how often a level is reported. The same
 * level feeds two independent quiet detectors: a one-shot silence timeout and a repeating
 * pause/resume tracker. `add` runs them in that order, and the returned outcome carries every flag
 * for the caller to act on.
 */
#include "capture/LevelMeter.h"

#include "platform/speech/VoiceGate.h"

#include <cmath>
#include <utility>

namespace murmelo {

// Decibels to linear amplitude. For example, a gate level of -40 dB less 3 is -43 dB, about
// 0.0071.
const float LevelMeter::pauseThresholdRMS =
    float(std::pow(10.0, (VoiceGate::quietestDb - 3.0) / 20.0));

float LevelMeter::rms(std::span<const int16_t> samples) {
  if (samples.empty()) return 0;
  double sum = 0;
  for (int16_t sample : samples) {
    // Dividing by 32768 maps -32768..32767 onto -1 up to just under 1.
    const double x = sample / 32768.0;
    sum += x * x;
  }
  return float(std::sqrt(sum / double(samples.size())));
}

LevelMeter::Outcome LevelMeter::add(std::span<const int16_t> samples, double now) {
  Outcome outcome;
  if (samples.empty()) return outcome;
  outcome.level = rms(samples);
  if (outcome.level > peakLevel_) peakLevel_ = outcome.level;
  if (now - lastLevelEmit_ >= levelInterval) {
    outcome.emitLevel = true;
    lastLevelEmit_ = now;
  }
  outcome.fireSilence = silenceElapsed(outcome.level, now);
  followSpeech(outcome.level, now, outcome);
  return outcome;
}

void LevelMeter::followSpeech(float level, double now, Outcome& outcome) {
  if (level >= pauseThresholdRMS) {
    // `exchange` yields whether a pause had been reported, so `speechResumed` is set only on the
    // first loud buffer after a pause.
    outcome.speechResumed = std::exchange(inPause_, false);
    speaking_ = true;
    quietSince_.reset();
    return;
  }
  if (!speaking_) return;
  if (!quietSince_) quietSince_ = now;
  // Quiet is timed from the first quiet buffer, so a pause is reported only after
  // `speechPauseSeconds` of continuous quiet.
  if (now - *quietSince_ < speechPauseSeconds) return;
  outcome.speechPaused = inPause_ = true;
  speaking_ = false;
}

// Leading silence never counts: the rule only starts once speech has been heard.
bool LevelMeter::silenceElapsed(float level, double now) {
  if (!silenceTimeoutSec_ || silenceFired_) return false;
  if (level >= silenceThresholdRMS) {
    hasDetectedSpeech_ = true;
    silentStartedAt_.reset();
    return false;
  }
  if (!hasDetectedSpeech_) return false;
  if (!silentStartedAt_) {
    // The first quiet buffer only starts the timer, so it never fires, even with a zero timeout.
    silentStartedAt_ = now;
    return false;
  }
  if (now - *silentStartedAt_ < *silenceTimeoutSec_) return false;
  silenceFired_ = true;
  return true;
}

}  // namespace murmelo
