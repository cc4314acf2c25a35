#include "engine/WindowScore.h"

#include <zlib.h>

#include <vector>

#include "engine/Engine.h"

namespace murmelo::engine {

void WindowScore::addToken(double logprob, bool first) {
    sumLogprob += logprob;
    if (first) firstLogprob = logprob;
}

void WindowScore::finish(size_t textTokens, const std::string& text) {
    avgLogprob = sumLogprob / static_cast<double>(textTokens + 1);
    compression = compressionRatio(text);
}

bool WindowScore::isSilence(const DecodeOptions& options) const {
    // A likely silent window whose text the decoder was nonetheless sure of is speech.
    return noSpeechProb > options.noSpeechThreshold && avgLogprob < options.logProbThreshold;
}

WindowVerdict WindowScore::verdict(const DecodeOptions& options, bool lastTemperature) const {
    // Silence is not worth a retry: a hotter decode would only invent words for it.
    if (isSilence(options)) return WindowVerdict::noSpeech;
    const bool repeats = compression > options.compressionRatioThreshold;
    const bool unsure = avgLogprob < options.logProbThreshold || firstLogprob < options.firstTokenLogProbThreshold;
    if (!repeats && !unsure) return WindowVerdict::accept;
    if (!lastTemperature) return WindowVerdict::retry;
    // An unsure text is the best there is; a loop is never what was said.
    return repeats ? WindowVerdict::repetitive : WindowVerdict::accept;
}

double compressionRatio(const std::string& text) {
    if (text.empty()) return 0;
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::vector<Bytef> out(size);
    if (compress2(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()),
                  Z_BEST_COMPRESSION) != Z_OK ||
        size == 0) {
        return 0;
    }
    return static_cast<double>(text.size()) / static_cast<double>(size);
}

}  // namespace murmelo::engine
