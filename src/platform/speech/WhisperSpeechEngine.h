#pragma once

#include "platform/speech/SpeechEngine.h"

#include <span>

namespace murmelo {

namespace engine {
struct DecodeOptions;
struct Result;
class Transcriber;
}  // namespace engine

// Loads ggml Whisper model files with the engine in src/engine/.
class WhisperSpeechEngineLoader : public SpeechEngineLoader {
 public:
  // threads: 0 lets the engine use every core.
  explicit WhisperSpeechEngineLoader(int threads = 0) : threads_(threads) {}
  std::unique_ptr<SpeechEngine> load(const QString& modelPath) override;

 private:
  int threads_;
};

// The engine's settings for a transcription's decoding options: the one mapping that the
// program and `murmelo transcribe` both decode with.
engine::DecodeOptions toEngineOptions(const DecodingOptions& options);

// Runs `engineOptions` over 16 kHz mono samples, behind the voice gate when `voiceGate` is
// set: a recording without speech gives an empty result and never reaches the model.
engine::Result transcribeSpeech(engine::Transcriber& transcriber, std::span<const float> samples,
                                bool voiceGate, const engine::DecodeOptions& engineOptions);

}  // namespace murmelo
