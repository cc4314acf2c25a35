/*
 * Masks next-token logits in place with −infinity so that neither sampling nor beam search can
 * pick a forbidden token. The constructor builds the fixed lists once from the vocabulary and
 * options: blank tokens, non-speech symbols and the caller's own token ids. apply then masks the
 * tokens between end-of-text and the timestamps and those lists on every step. After that it
 * either masks all timestamps or hands over to applyTimestampRules, whose masks depend on the
 * tokens sampled so far in the window. logSoftmax turns the masked logits into log-probabilities
 * for scoring.
 */
#include "engine/TokenFilter.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/Ops.h"
#include "engine/Vocabulary.h"

namespace murmelo::engine {

namespace {

constexpr float kMasked = -INFINITY;
constexpr double kSecondsPerTimestamp = 0.02;

// Symbols that stand for sounds or markup rather than words.
std::vector<int32_t> nonSpeechTokens(const Vocabulary& vocab) {
    // Each symbol is looked up both bare and with a leading space; symbols the vocabulary lacks
    // are skipped.
    static const char* const kSymbols[] = {"\"", "#",  "(",   ")",   "*",  "+",  "/",   ":",   ";",   "<",  "=",
                                           ">",  "@",  "[",   "\\",  "]",  "^",  "_",   "`",   "{",   "|",  "}",
                                           "~",  "「", "」",  "『",  "』", "<<", ">>",  "<<<", ">>>", "--", "---",
                                           "-(", "-[", "('",  "(\"", "((", "))", "(((", ")))", "[[",  "]]", "{{",
                                           "}}", "♪♪", "♪♪♪", "♩",   "♪",  "♫",  "♬",   "♭",   "♮",   "♯"};
    std::vector<int32_t> ids;
    for (const char* s : kSymbols) {
        for (const std::string& form : {std::string(s), " " + std::string(s)}) {
            const int32_t id = vocab.find(form);
            if (id >= 0) ids.push_back(id);
        }
    }
    // These two are suppressed only in their spaced form, so the bare "-" and "'" stay available
    // inside words.
    const int32_t dash = vocab.find(" -"), quote = vocab.find(" '");
    if (dash >= 0) ids.push_back(dash);
    if (quote >= 0) ids.push_back(quote);
    return ids;
}

}  // namespace

void logSoftmax(std::span<const float> logits, std::vector<float>& out) {
    out.resize(logits.size());
    // Subtracting the log of the summed exponentials makes the outputs' exponentials sum to one;
    // masked entries stay at −infinity.
    const float logSum = ops::logSumExp(logits.data(), static_cast<int64_t>(logits.size()));
    const float* in = logits.data();
    float* o = out.data();
    for (size_t i = 0; i < logits.size(); ++i) o[i] = in[i] - logSum;
}

TokenFilter::TokenFilter(const Model& model, const DecodeOptions& options, bool timestamps, int maxTimestamp)
    : hp_(model.hparams()),
      timestamps_(timestamps),
      suppressBlank_(options.suppressBlank),
      maxTimestamp_(std::min(maxTimestamp, HParams::kTimestampCount - 1)),
      maxInitialTimestamp_(maxTimestamp_) {
    if (options.maxInitialTimestamp) {
        // Seconds become timestamp steps of 0.02 s: 1.0 s gives 50 steps, capped at maxTimestamp_.
        // A negative limit is clamped to step 0.
        const double steps = std::round(std::max(0.0f, *options.maxInitialTimestamp) / kSecondsPerTimestamp);
        maxInitialTimestamp_ = static_cast<int>(std::min<double>(steps, maxTimestamp_));
    }
    // The space token, when present, and end-of-text form the blanks. With suppressBlank set, a
    // window can neither open with a space nor end before its first token.
    const int32_t blank = model.vocab().find(" ");
    if (blank >= 0) blankTokens_.push_back(blank);
    blankTokens_.push_back(hp_.eot());
    if (options.suppressNonSpeech) alwaysSuppressed_ = nonSpeechTokens(model.vocab());
    for (int32_t id : options.suppressTokens) {
        // Ids outside the vocabulary are dropped here, so apply can index logits without a check.
        if (id >= 0 && id < hp_.nVocab) alwaysSuppressed_.push_back(id);
    }
}

void TokenFilter::apply(std::span<float> logits, std::span<const int32_t> sampled) const {
    const int32_t beg = hp_.timestampBegin();
    // Nothing between end-of-text and the timestamps is ever output.
    for (int32_t id = hp_.eot() + 1; id < beg; ++id) logits[id] = kMasked;
    for (int32_t id : alwaysSuppressed_) logits[id] = kMasked;
    // Blanks are masked only on the first step of a window.
    if (sampled.empty() && suppressBlank_) {
        for (int32_t id : blankTokens_) logits[id] = kMasked;
    }
    if (!timestamps_) {
        std::fill(logits.begin() + beg, logits.end(), kMasked);
        return;
    }
    applyTimestampRules(logits, sampled);
}

void TokenFilter::applyTimestampRules(std::span<float> logits, std::span<const int32_t> sampled) const {
    const int32_t beg = hp_.timestampBegin(), eot = hp_.eot();
    const auto n = sampled.size();
    // Fewer than two tokens counts as "penultimate was a timestamp". A window's lone opening
    // timestamp is therefore treated like a completed pair, and text or end-of-text must follow
    // it.
    const bool lastWasTimestamp = n >= 1 && sampled[n - 1] >= beg;
    const bool penultimateWasTimestamp = n < 2 || sampled[n - 2] >= beg;
    if (lastWasTimestamp) {
        if (penultimateWasTimestamp) {
            std::fill(logits.begin() + beg, logits.end(), kMasked);  // a pair is complete: text or end next
        } else {
            // Masks every text token below end-of-text, so after text and one timestamp the next
            // token is either a second timestamp or the end.
            std::fill(logits.begin(), logits.begin() + eot, kMasked);  // close the pair
        }
    }
    int32_t lastTimestamp = -1;
    for (int32_t t : sampled) {
        if (t >= beg) lastTimestamp = t;
    }
    if (lastTimestamp >= 0) {
        // Never backwards; a new segment cannot start where the last one ended.
        const int32_t lowest = (lastWasTimestamp && !penultimateWasTimestamp) ? lastTimestamp : lastTimestamp + 1;
        std::fill(logits.begin() + beg, logits.begin() + std::min<int64_t>(lowest, logits.size()), kMasked);
    }
    // A window's first token must be a timestamp no later than maxInitialTimestamp_: all text is
    // masked, and so is every later step.
    if (n == 0) {
        std::fill(logits.begin(), logits.begin() + beg, kMasked);
        const int64_t from = std::min<int64_t>(beg + maxInitialTimestamp_ + 1, logits.size());
        std::fill(logits.begin() + from, logits.end(), kMasked);
    }
    // Timestamps past the encoded audio (maxTimestamp_) are masked on every step.
    const int64_t pastWindow = std::min<int64_t>(beg + maxTimestamp_ + 1, logits.size());
    std::fill(logits.begin() + pastWindow, logits.end(), kMasked);

    // Prefer a timestamp when all timestamps together outweigh any single text token (in
    // probability; both sides share the softmax's normaliser, so logits compare as well).
    const float timestamps = ops::logSumExp(logits.data() + beg, static_cast<int64_t>(logits.size()) - beg);
    // With every timestamp masked there is nothing to weigh against the text, and comparing with
    // −infinity would be meaningless.
    if (timestamps == -INFINITY) return;
    const float maxText = ops::maxOf(logits.data(), beg);
    // Masking all text here forces the next token to be a timestamp.
    if (timestamps > maxText) std::fill(logits.begin(), logits.begin() + beg, kMasked);
}

}  // namespace murmelo::engine
