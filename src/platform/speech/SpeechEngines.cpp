/*
 * Hands out the program's one speech engine loader: the local engine's.
 */
#include "platform/speech/SpeechEngines.h"

#include "platform/speech/LocalSpeechEngine.h"

namespace murmelo {

std::unique_ptr<SpeechEngineLoader> makeSpeechEngineLoader() {
  return std::make_unique<LocalSpeechEngineLoader>();
}

}  // namespace murmelo
