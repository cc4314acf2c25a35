#pragma once

#include "platform/speech/SpeechEngine.h"

namespace murmelo {

// Loads ggml Whisper model files with the engine in src/engine/.
class WhisperSpeechEngineLoader : public SpeechEngineLoader {
 public:
  // threads: 0 lets the engine use every core.
  explicit WhisperSpeechEngineLoader(int threads = 0) : threads_(threads) {}
  std::unique_ptr<SpeechEngine> load(const QString& modelPath) override;

 private:
  int threads_;
};

}  // namespace murmelo
