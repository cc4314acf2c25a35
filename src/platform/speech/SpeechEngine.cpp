#include "platform/speech/SpeechEngine.h"

namespace murmelo {

SpeechEngine::~SpeechEngine() = default;
SpeechEngineLoader::~SpeechEngineLoader() = default;

}  // namespace murmelo
