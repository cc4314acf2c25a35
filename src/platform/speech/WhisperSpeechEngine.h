#pragma once

#include "platform/speech/SpeechEngine.h"

#include <optional>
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

// What the model hears of 16 kHz mono samples: with the voice gate, none when they hold no
// speech and otherwise the samples up to the end of the speech; without it, all of them.
std::optional<std::span<const float>> heardSpeech(std::span<const float> samples, bool voiceGate);

// Runs `engineOptions` over 16 kHz mono samples, behind the voice gate when `voiceGate` is
// set: a recording without speech gives an empty result and never reaches the model, and the
// quiet after the speech is left out.
engine::Result transcribeSpeech(engine::Transcriber& transcriber, std::span<const float> samples,
                                bool voiceGate, const engine::DecodeOptions& engineOptions);

}  // namespace murmelo
