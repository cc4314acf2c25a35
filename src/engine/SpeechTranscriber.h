// One way into the engine for both model families: a model file of either kind, loaded
// with its per-run state, transcribes 16 kHz mono audio into the same Result.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "engine/Engine.h"

namespace murmelo::engine {

enum class ModelFamily { Whisper, Parakeet };

const char* familyName(ModelFamily family);  // "whisper", "parakeet"

// The family of the model file at `path`, from its first bytes: GGUF files are Parakeet
// models, ggml files Whisper models. Throws EngineError naming the path when it cannot be
// read or is neither.
ModelFamily modelFamilyOf(const std::string& path);

// Not thread-safe: one per thread of use (the models underneath may be shared).
class SpeechTranscriber {
public:
    // Loads the model at `path`, whichever its family, with a pool of `threads` threads
    // (0: one per hardware thread). Throws EngineError naming the path and what is wrong.
    static std::unique_ptr<SpeechTranscriber> open(const std::string& path, int threads = 0,
                                                   const LoadOptions& options = {});
    virtual ~SpeechTranscriber();

    virtual ModelFamily family() const = 0;
    // What the model is: "base", "large v3", "Parakeet TDT 0.6B v2", …
    virtual std::string label() const = 0;
    // Whether it speaks more than English (Whisper then takes a language or detects it;
    // multilingual Parakeet models always find it themselves).
    virtual bool isMultilingual() const = 0;
    virtual double loadMs() const = 0;
    // Whisper uses every option; Parakeet decodes greedily and uses only threads, abort
    // and progress.
    virtual Result transcribe(std::span<const float> pcm16kMono, const DecodeOptions& options) = 0;
    // A short silent run so that the first real call is as fast as later ones.
    virtual void prewarm() = 0;
};

}  // namespace murmelo::engine
