#include "platform/speech/SpeechEngines.h"

#include <stdexcept>

#ifdef MURMELO_HAVE_ENGINE
#include "platform/speech/WhisperSpeechEngine.h"
#endif

namespace murmelo {
namespace {

#ifndef MURMELO_HAVE_ENGINE
class MissingSpeechEngineLoader : public SpeechEngineLoader {
 public:
  std::unique_ptr<SpeechEngine> load(const QString&) override {
    throw std::runtime_error("This build of Murmelo has no speech engine");
  }
};
#endif

}  // namespace

std::unique_ptr<SpeechEngineLoader> makeSpeechEngineLoader() {
#ifdef MURMELO_HAVE_ENGINE
  return std::make_unique<WhisperSpeechEngineLoader>();
#else
  return std::make_unique<MissingSpeechEngineLoader>();
#endif
}

}  // namespace murmelo
