// The rules that shape the decoder's next-token scores: special tokens are
// never sampled, blanks cannot open a text, and timestamps come in pairs that
// never go backwards.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/Engine.h"

namespace murmelo::engine {

class TokenFilter {
public:
    TokenFilter(const Model& model, const DecodeOptions& options, bool timestamps, int maxTimestamp);

    // `sampled` are this window's tokens so far. Masks `logits` in place.
    void apply(std::span<float> logits, std::span<const int32_t> sampled) const;

private:
    void applyTimestampRules(std::span<float> logits, std::span<const int32_t> sampled) const;

    const HParams& hp_;
    bool timestamps_;
    bool suppressBlank_;
    int maxTimestamp_;         // last timestamp index allowed
    int maxInitialTimestamp_;  // last timestamp index a window may open with
    std::vector<int32_t> blankTokens_;
    std::vector<int32_t> alwaysSuppressed_;
};

// log-softmax of `logits` into `out`.
void logSoftmax(std::span<const float> logits, std::vector<float>& out);

}  // namespace murmelo::engine
