#include "platform/audio/SoundCues.h"

#include <cmath>
#include <numbers>

namespace murmelo {
namespace {

// A raised-cosine attack keeps the onset click-free and the spectrum narrow.
double attack(double t, double seconds) {
  if (t >= seconds) return 1.0;
  return 0.5 - 0.5 * std::cos(std::numbers::pi * t / seconds);
}

// A single decaying sine: bright and short, with all its energy at one pitch.
std::vector<float> tink() {
  const int count = static_cast<int>(SoundCues::startCueSeconds * SoundCues::sampleRate);
  std::vector<float> out(count);
  for (int i = 0; i < count; ++i) {
    const double t = double(i) / SoundCues::sampleRate;
    const double envelope = attack(t, 0.004) * std::exp(-t / 0.03);
    out[i] =
        float(0.3 * envelope * std::sin(2 * std::numbers::pi * SoundCues::startCueFrequencyHz * t));
  }
  return out;
}

// A low sine falling in pitch, like a soft cork pop.
std::vector<float> pop() {
  const double seconds = 0.09;
  const int count = static_cast<int>(seconds * SoundCues::sampleRate);
  std::vector<float> out(count);
  double phase = 0;
  for (int i = 0; i < count; ++i) {
    const double t = double(i) / SoundCues::sampleRate;
    const double frequency = 320 + 620 * std::exp(-t / 0.015);
    phase += 2 * std::numbers::pi * frequency / SoundCues::sampleRate;
    const double envelope = attack(t, 0.003) * std::exp(-t / 0.025);
    out[i] = float(0.4 * envelope * std::sin(phase));
  }
  return out;
}

}  // namespace

std::vector<float> SoundCues::samples(SoundCue cue) {
  return cue == SoundCue::start ? tink() : pop();
}

}  // namespace murmelo
