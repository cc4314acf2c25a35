#include "platform/speech/VoiceGate.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace murmelo {
namespace {

constexpr int kSampleRate = 16000;
constexpr size_t kFrame = kSampleRate / 100;  // the detector's 10 ms
// Speech rises this far above the quiet between its syllables and words.
constexpr double kAboveFloorDb = 9.0;
// Quieter than this is no speech whatever the detector says (a distant voice, a hiss).
constexpr double kQuietestDb = VoiceGate::quietestDb;
// Voiced frames a recording needs: fewer than a short word spoken fast holds ("Up", "Six" at
// 260 words a minute voice about 100 ms), which a dictation of one word must keep.
constexpr int kVoicedFramesNeeded = 8;
// The noise floor: the level the quieter frames of the recording sit at.
constexpr double kFloorQuantile = 0.15;
// Levels are taken above this frequency: below it lie the rumble of fans and traffic, whose
// slow swings would pass for syllables in 10 ms frames, and little of a voice.
constexpr double kHighPassHz = 200.0;

// A voice holds its level through a syllable, where a click, a tap or a knock dies away
// within a frame or two however loud it starts: only frames in such a held stretch count.
constexpr size_t kSyllableFrames = 6;       // 60 ms
constexpr double kSyllableSpreadDb = 10.0;  // the most a held sound's level moves in that time

// Second-order Butterworth high-pass (the audio cookbook's biquad).
std::vector<float> highPassed(std::span<const float> samples) {
  const double w0 = 2 * M_PI * kHighPassHz / kSampleRate;
  const double alpha = std::sin(w0) / (2 * M_SQRT1_2), c = std::cos(w0), a0 = 1 + alpha;
  const double b0 = (1 + c) / 2 / a0, b1 = -(1 + c) / a0, b2 = b0;
  const double a1 = -2 * c / a0, a2 = (1 - alpha) / a0;
  std::vector<float> out(samples.size());
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    const double x = samples[i];
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1, x1 = x, y2 = y1, y1 = y;
    out[i] = float(y);
  }
  return out;
}

double levelDb(const float* frame) {
  double sum = 0;
  for (size_t i = 0; i < kFrame; ++i) sum += double(frame[i]) * frame[i];
  return 10.0 * std::log10(sum / kFrame + 1e-12);
}

// The frames that lie in a stretch of kSyllableFrames, all at or above `threshold`, whose
// levels stay within kSyllableSpreadDb of one another.
std::vector<bool> heldFrames(const std::vector<double>& levels, double threshold) {
  std::vector<bool> held(levels.size());
  for (size_t start = 0; start + kSyllableFrames <= levels.size(); ++start) {
    const auto first = levels.begin() + std::ptrdiff_t(start);
    const auto [low, high] = std::minmax_element(first, first + std::ptrdiff_t(kSyllableFrames));
    if (*low < threshold || *high - *low > kSyllableSpreadDb) continue;
    std::fill_n(held.begin() + std::ptrdiff_t(start), kSyllableFrames, true);
  }
  return held;
}

// The detector's verdict per frame; none if it cannot run.
std::vector<bool> detectorVerdicts(std::span<const float> samples, size_t frames) {
  std::unique_ptr<webrtc::AudioProcessing> processing(webrtc::AudioProcessing::Create());
  if (!processing ||
      processing->voice_detection()->set_likelihood(webrtc::VoiceDetection::kLowLikelihood) != 0 ||
      processing->voice_detection()->Enable(true) != 0) {
    return {};
  }
  std::vector<bool> voiced(frames);
  std::vector<float> out(kFrame);
  for (size_t f = 0; f < frames; ++f) {
    const float* source = samples.data() + f * kFrame;
    float* destination = out.data();
    if (processing->ProcessStream(&source, kFrame, kSampleRate, webrtc::AudioProcessing::kMono,
                                  kSampleRate, webrtc::AudioProcessing::kMono, &destination) != 0) {
      return {};
    }
    voiced[f] = processing->voice_detection()->stream_has_voice();
  }
  return voiced;
}

// Where the last held sound at or above the quietest level ends, plus the margin; the whole
// recording when none is found, so nothing is cut on a doubt.
size_t speechEnd(const std::vector<double>& levels, size_t sampleCount) {
  const std::vector<bool> held = heldFrames(levels, kQuietestDb);
  const auto last = std::find(held.rbegin(), held.rend(), true);
  if (last == held.rend()) return sampleCount;
  const size_t endFrame = size_t(held.rend() - last);
  const size_t margin = size_t(VoiceGate::trailingMarginSeconds * kSampleRate);
  return std::min(sampleCount, endFrame * kFrame + margin);
}

}  // namespace

VoiceGate::Verdict VoiceGate::examine(std::span<const float> samples) {
  const size_t frames = samples.size() / kFrame;
  if (frames < size_t(kVoicedFramesNeeded)) return {false, samples.size()};
  const std::vector<float> band = highPassed(samples);
  std::vector<double> levels(frames);
  for (size_t f = 0; f < frames; ++f) levels[f] = levelDb(band.data() + f * kFrame);
  std::vector<double> sorted = levels;
  const auto nth = sorted.begin() + std::ptrdiff_t(double(frames - 1) * kFloorQuantile);
  std::nth_element(sorted.begin(), nth, sorted.end());
  const double threshold = std::max(*nth + kAboveFloorDb, kQuietestDb);

  const std::vector<bool> held = heldFrames(levels, threshold);
  const std::vector<bool> voiced = detectorVerdicts(samples, frames);
  // Without the detector the level contrast alone decides; better a word too many than a
  // dictation lost.
  int count = 0;
  for (size_t f = 0; f < frames; ++f) {
    if (held[f] && (voiced.empty() || voiced[f])) ++count;
  }
  return {count >= kVoicedFramesNeeded, speechEnd(levels, samples.size())};
}

}  // namespace murmelo
