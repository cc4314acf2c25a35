// What the fallback rules know of one decoded window: how sure the decoder was of
// its tokens, how much their text repeats itself, and how likely the window holds
// no speech at all.
#pragma once

#include <cstddef>
#include <string>

namespace murmelo::engine {

struct DecodeOptions;

enum class WindowVerdict {
    accept,      // keep the window's text
    retry,       // decode the window again at the next temperature
    noSpeech,    // silence: the window gives no text
    repetitive,  // still looping at the last temperature: the window gives no text
};

struct WindowScore {
    double sumLogprob = 0;
    double firstLogprob = 0;
    double avgLogprob = 0;
    double noSpeechProb = 0;
    double compression = 0;

    // One sampled token's log-probability, end-of-text included.
    void addToken(double logprob, bool first);
    // The average runs over the text tokens and one more for end-of-text (whether or
    // not it was reached), so a window cut short is not favoured.
    void finish(size_t textTokens, const std::string& text);

    bool isSilence(const DecodeOptions& options) const;
    WindowVerdict verdict(const DecodeOptions& options, bool lastTemperature) const;
};

// How much a text repeats itself: its length over its deflated length (0 for "").
double compressionRatio(const std::string& text);

}  // namespace murmelo::engine
