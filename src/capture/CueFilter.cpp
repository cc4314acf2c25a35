/*
 * Builds a notch filter at one frequency from two identical biquad sections in series, and runs
 * samples through both until a fixed sample count is used up. The count and each section's past
 * inputs and outputs carry over from one `apply` call to the next.
 */
#include "capture/CueFilter.h"

#include <cmath>
#include <numbers>

namespace murmelo {
namespace {

// Wide enough to hold the cue's short attack, narrow enough to leave speech intelligible.
constexpr double notchQ = 3.0;

}  // namespace

CueFilter::CueFilter(double frequencyHz, double sampleRate, long activeSamples)
    : remaining_(activeSamples) {
  const double w0 = 2 * std::numbers::pi * frequencyHz / sampleRate;
  // Bandwidth term of the notch. For example, 1000 Hz at 16000 Hz gives w0 = 2π/16 ≈ 0.393 rad,
  // and alpha ≈ 0.383 / 6 ≈ 0.064.
  const double alpha = std::sin(w0) / (2 * notchQ);
  const double a0 = 1 + alpha;
  const Section notch{1 / a0, -2 * std::cos(w0) / a0, 1 / a0, -2 * std::cos(w0) / a0,
                      (1 - alpha) / a0};
  sections_ = {notch, notch};
}

double CueFilter::Section::step(double x) {
  const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
  x2 = x1;
  x1 = x;
  y2 = y1;
  y1 = y;
  return y;
}

void CueFilter::apply(std::span<float> samples) {
  for (float& sample : samples) {
    // Once the count reaches zero, the rest of this buffer, and every later one, is left as
    // captured.
    if (remaining_ <= 0) return;
    --remaining_;
    double value = sample;
    for (Section& section : sections_) value = section.step(value);
    sample = float(value);
  }
}

}  // namespace murmelo
