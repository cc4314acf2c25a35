/*
 * A live pass copies the options and overrides three of them; the abstract bases' destructors are
 * defined here.
 */
#include "platform/speech/SpeechEngine.h"

namespace murmelo {

DecodingOptions DecodingOptions::forLivePass() const {
  DecodingOptions live = *this;
  live.beamSize = 1;
  live.temperatureFallbackCount = 0;
  live.encodeOnlyHeard = true;
  return live;
}

SpeechEngine::~SpeechEngine() = default;
SpeechEngineLoader::~SpeechEngineLoader() = default;

}  // namespace murmelo
