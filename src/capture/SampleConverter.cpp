/*
 * Wraps a libsoxr resampler fixed from the input rate to 16 kHz mono float. `convert` checks the
 * block's layout, averages its channels into `mono_` and feeds the resampler. The output lands in
 * `output_` and is returned as a view that the next `convert` or `flush` overwrites. `flush`
 * drains what the filter still holds, and `quantize` turns the floats into 16-bit samples.
 */
#include "capture/SampleConverter.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>

namespace murmelo {

std::unique_ptr<SampleConverter> SampleConverter::create(AudioFormat input, QString& error) {
  // The negated comparison also rejects a NaN rate.
  if (!(input.sampleRate > 0) || input.channels < 1) {
    error = QStringLiteral("unsupported input format");
    return nullptr;
  }
  soxr_error_t failure = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  // One channel, because channels are mixed down before resampling.
  soxr_t resampler = soxr_create(input.sampleRate, outputRate, 1, &failure, &io, &quality, nullptr);
  if (!resampler) {
    error = QString::fromUtf8(failure ? failure : "resampler creation failed");
    return nullptr;
  }
  // The constructor is private, so `new` is used rather than `make_unique`.
  return std::unique_ptr<SampleConverter>(new SampleConverter(resampler, input));
}

SampleConverter::SampleConverter(soxr_t resampler, AudioFormat input)
    : resampler_(resampler), input_(input) {}

SampleConverter::~SampleConverter() {
  soxr_delete(resampler_);
}

std::span<const float> SampleConverter::convert(const AudioBlock& block) {
  // A block in another layout yields an empty span and is dropped.
  if (block.format.sampleRate != input_.sampleRate || block.format.channels != input_.channels) {
    return {};
  }
  const size_t channels = size_t(input_.channels);
  // A trailing partial frame is ignored: 2049 stereo samples give 1024 frames.
  const size_t frames = block.samples.size() / channels;
  if (channels == 1) return resample(block.samples.data(), frames);
  mono_.resize(frames);
  for (size_t frame = 0; frame < frames; ++frame) {
    float sum = 0;
    for (size_t c = 0; c < channels; ++c) sum += block.samples[frame * channels + c];
    // For example, channels at 0.5 and -0.1 average to 0.2.
    mono_[frame] = sum / float(channels);
  }
  return resample(mono_.data(), frames);
}

std::span<const float> SampleConverter::resample(const float* samples, size_t frames) {
  const double ratio = outputRate / input_.sampleRate;
  // For example, 1024 frames at 48 kHz give ratio 1/3, 341 frames, plus 1024 slots of room for
  // output the filter delay releases.
  output_.resize(size_t(double(frames) * ratio) + 1024);
  size_t produced = 0;
  size_t consumed = 0;
  while (true) {
    size_t used = 0;
    size_t made = 0;
    if (soxr_process(resampler_, samples + consumed, frames - consumed, &used,
                     output_.data() + produced, output_.size() - produced, &made)) {
      // On a resampler error, this block's output is dropped.
      return {};
    }
    consumed += used;
    produced += made;
    if (consumed >= frames) break;
    // The resampler stops taking input once the output space is full, so more room is added and
    // the loop continues.
    output_.resize(output_.size() + 1024);
  }
  return std::span<const float>(output_.data(), produced);
}

std::span<const float> SampleConverter::flush() {
  output_.resize(4096);
  size_t produced = 0;
  while (true) {
    size_t made = 0;
    // Null input tells the resampler the input has ended; the loop runs until it produces nothing
    // more.
    if (soxr_process(resampler_, nullptr, 0, nullptr, output_.data() + produced,
                     output_.size() - produced, &made) ||
        made == 0) {
      break;
    }
    produced += made;
    // Doubles the buffer when full so the next pass has room.
    if (produced == output_.size()) output_.resize(output_.size() * 2);
  }
  return std::span<const float>(output_.data(), produced);
}

void quantize(std::span<const float> samples, std::vector<int16_t>& out) {
  out.resize(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) {
    // Scaled by 32768: 1.0 becomes 32768 and is clipped to 32767, while -1.0 stays -32768. A NaN
    // sample becomes 0.
    const float scaled = std::nearbyint(samples[i] * 32768.0f);
    out[i] = std::isnan(scaled) ? 0 : int16_t(std::clamp(scaled, -32768.0f, 32767.0f));
  }
}

}  // namespace murmelo
