#pragma once

#include "platform/speech/SpeechEngine.h"

#include <memory>

namespace murmelo {

// The loader the program uses: our Whisper engine, or, in a build without it, a loader whose
// every load fails with a clear message.
std::unique_ptr<SpeechEngineLoader> makeSpeechEngineLoader();

}  // namespace murmelo
