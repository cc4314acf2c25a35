#pragma once

#include <QString>
#include <memory>
#include <span>
#include <vector>

namespace webrtc {
class AudioProcessing;
}

namespace murmelo {

// Noise suppression, automatic gain and a high-pass filter (webrtc audio processing) on a
// mono float stream. The processor works in 10 ms chunks, so output lags input by less than
// one chunk.
class VoiceProcessor {
 public:
  // nullptr, with `error` set, when the processor cannot be created at `sampleRate`.
  static std::unique_ptr<VoiceProcessor> create(int sampleRate, QString& error);
  ~VoiceProcessor();

  // Takes the next samples and returns every whole chunk processed so far.
  std::span<const float> process(std::span<const float> samples);

 private:
  VoiceProcessor(std::unique_ptr<webrtc::AudioProcessing> processing, int sampleRate);

  std::unique_ptr<webrtc::AudioProcessing> processing_;
  int sampleRate_;
  size_t chunkFrames_;
  std::vector<float> pending_;
  std::vector<float> output_;
};

}  // namespace murmelo
