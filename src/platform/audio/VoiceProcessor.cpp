/*
 * Runs webrtc audio processing over one mono stream. create enables the high-pass filter, moderate
 * noise suppression and adaptive digital gain, and returns null when any of them fails. process
 * appends input to pending_, runs every whole 10 ms chunk through the module into output_ and
 * keeps the rest for the next call; the returned span views output_, so it holds only until the
 * next call.
 */
#include "platform/audio/VoiceProcessor.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>

namespace murmelo {

std::unique_ptr<VoiceProcessor> VoiceProcessor::create(int sampleRate, QString& error) {
  std::unique_ptr<webrtc::AudioProcessing> processing(webrtc::AudioProcessing::Create());
  if (!processing) {
    error = QStringLiteral("the audio processing module could not be created");
    return nullptr;
  }
  // Echo cancellation needs the played signal as a reference, which a capture client does
  // not have; the server's own echo-cancel module serves users who need it.
  const int failures =
      processing->high_pass_filter()->Enable(true) +
      processing->noise_suppression()->set_level(webrtc::NoiseSuppression::kModerate) +
      processing->noise_suppression()->Enable(true) +
      processing->gain_control()->set_mode(webrtc::GainControl::kAdaptiveDigital) +
      processing->gain_control()->Enable(true);
  // Each call returns zero on success and a negative code on failure, so the sum is zero only when
  // all five succeeded.
  if (failures != webrtc::AudioProcessing::kNoError) {
    error = QStringLiteral("noise suppression could not be enabled");
    return nullptr;
  }
  return std::unique_ptr<VoiceProcessor>(new VoiceProcessor(std::move(processing), sampleRate));
}

VoiceProcessor::VoiceProcessor(std::unique_ptr<webrtc::AudioProcessing> processing, int sampleRate)
    : processing_(std::move(processing)),
      sampleRate_(sampleRate),
      chunkFrames_(size_t(sampleRate / 100)) {}

VoiceProcessor::~VoiceProcessor() = default;

std::span<const float> VoiceProcessor::process(std::span<const float> samples) {
  pending_.insert(pending_.end(), samples.begin(), samples.end());
  // With 480-sample chunks and 1000 samples pending, 960 are processed and 40 wait for the next
  // call.
  const size_t whole = pending_.size() / chunkFrames_ * chunkFrames_;
  output_.resize(whole);
  for (size_t at = 0; at < whole; at += chunkFrames_) {
    const float* source = pending_.data() + at;
    float* destination = output_.data() + at;
    // A failed chunk passes through unprocessed rather than leaving a gap.
    if (processing_->ProcessStream(&source, chunkFrames_, sampleRate_,
                                   webrtc::AudioProcessing::kMono, sampleRate_,
                                   webrtc::AudioProcessing::kMono, &destination) != 0) {
      std::copy(source, source + chunkFrames_, destination);
    }
  }
  // Only processed samples are removed; the remainder stays at the front for the next call.
  pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(whole));
  return output_;
}

}  // namespace murmelo
