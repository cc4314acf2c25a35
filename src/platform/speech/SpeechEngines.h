#pragma once

#include "platform/speech/SpeechEngine.h"

#include <memory>

namespace murmelo {

// The loader the program uses: our own engine, which opens Whisper and Parakeet model files
// alike.
std::unique_ptr<SpeechEngineLoader> makeSpeechEngineLoader();

}  // namespace murmelo
