#include "platform/speech/SpeechEngines.h"

#include "platform/speech/WhisperSpeechEngine.h"

namespace murmelo {

std::unique_ptr<SpeechEngineLoader> makeSpeechEngineLoader() {
  return std::make_unique<WhisperSpeechEngineLoader>();
}

}  // namespace murmelo
