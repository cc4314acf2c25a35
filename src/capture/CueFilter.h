#pragma once

#include <array>
#include <span>

namespace murmelo {

// Removes the start cue from the opening moments of a recording. The cue is one pure pitch,
// so a narrow notch there takes it out wherever it lands in time, while speech, whose
// energy spreads over the whole band, passes almost untouched. After `activeSamples` the
// filter passes samples through unchanged.
class CueFilter {
 public:
  CueFilter(double frequencyHz, double sampleRate, long activeSamples);

  void apply(std::span<float> samples);

 private:
  struct Section {
    double b0, b1, b2, a1, a2;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double step(double x);
  };

  std::array<Section, 2> sections_;
  long remaining_;
};

}  // namespace murmelo
