#pragma once

#include "platform/speech/SpeechEngine.h"

#include <optional>
#include <span>

namespace murmelo {

namespace engine {
struct DecodeOptions;
}  // namespace engine

// Loads model files of either family with the engine in src/engine/: ggml Whisper files and
// GGUF Parakeet files, told apart by their first bytes.
class LocalSpeechEngineLoader : public SpeechEngineLoader {
 public:
  // threads: 0 lets the engine use every core.
  explicit LocalSpeechEngineLoader(int threads = 0) : threads_(threads) {}
  std::unique_ptr<SpeechEngine> load(const QString& modelPath) override;

 private:
  int threads_;
};

// The engine's settings for a transcription's decoding options: the one mapping that the
// program and `murmelo transcribe` both decode with. A Parakeet model takes only the abort
// hook of them; the rest is Whisper's.
engine::DecodeOptions toEngineOptions(const DecodingOptions& options);

// What the model hears of 16 kHz mono samples: with the voice gate, none when they hold no
// speech and otherwise the samples up to the end of the speech; without it, all of them.
std::optional<std::span<const float>> heardSpeech(std::span<const float> samples, bool voiceGate);

}  // namespace murmelo
