#pragma once

#include "platform/audio/AudioInput.h"

#include <QString>
#include <memory>
#include <span>
#include <vector>

typedef struct soxr* soxr_t;

namespace murmelo {

// Mixes captured blocks down to one channel and resamples them to the recording rate
// (libsoxr). Output lags input by the resampler's filter delay; `flush` returns the rest.
class SampleConverter {
 public:
  static constexpr double outputRate = 16000;

  // nullptr, with `error` set, for a format the resampler cannot take.
  static std::unique_ptr<SampleConverter> create(AudioFormat input, QString& error);
  ~SampleConverter();

  // Mono samples at `outputRate`, valid until the next call. Empty when the block's layout
  // differs from the one the converter was made for.
  std::span<const float> convert(const AudioBlock& block);
  std::span<const float> flush();

 private:
  SampleConverter(soxr_t resampler, AudioFormat input);
  std::span<const float> resample(const float* samples, size_t frames);

  soxr_t resampler_;
  AudioFormat input_;
  std::vector<float> mono_;
  std::vector<float> output_;
};

// Float samples to 16-bit integers, rounded and clipped.
void quantize(std::span<const float> samples, std::vector<int16_t>& out);

}  // namespace murmelo
