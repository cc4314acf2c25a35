// Speech to text with a Parakeet model: features, encoder and greedy decoding over the
// whole recording at once (the work grows with its length; nothing is padded), the pieces
// joined into text with the time of every word.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "engine/Engine.h"
#include "engine/ParakeetDecoder.h"
#include "engine/ParakeetModel.h"

namespace murmelo::engine {

class ParakeetTranscriber {
public:
    // threads <= 0: one per hardware thread.
    explicit ParakeetTranscriber(std::shared_ptr<const ParakeetModel> model, int threads = 0);
    ~ParakeetTranscriber();
    ParakeetTranscriber(const ParakeetTranscriber&) = delete;
    ParakeetTranscriber& operator=(const ParakeetTranscriber&) = delete;

    // Of the options, Parakeet uses `threads`, `abort` and `progress`: it finds the
    // language itself, decodes greedily and has no temperature or beam.
    Result transcribe(std::span<const float> pcm16kMono, const DecodeOptions& options = {});
    // Runs a few seconds of silence so that the first real call is as fast as later ones.
    void prewarm();
    const ParakeetModel& model() const { return *model_; }
    // The tokens of the last transcription, before they became words.
    const std::vector<ParakeetToken>& tokens() const;

private:
    struct State;
    std::shared_ptr<const ParakeetModel> model_;
    std::unique_ptr<State> state_;
};

}  // namespace murmelo::engine
