/*
 * Transcribes audio with a Whisper-style encoder and decoder by sliding a window over the log-mel
 * spectrogram. Each window is encoded, then decoded into tokens by sampling or beam search under
 * the TokenFilter rules, and scored. A rejected window is retried at higher temperatures, and an
 * accepted one is cut into timed segments that also decide how far the window moves.
 * TranscriberState holds the pool, encoder, decoder, random generator and per-run flags. run sets
 * those flags before any decoding, picks the language once on the first window, and carries
 * accepted tokens forward as the prompt history. Transcriber owns one state and rebuilds it
 * whenever a call asks for a different thread count.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>

#include "engine/Decoder.h"
#include "engine/Encoder.h"
#include "engine/Engine.h"
#include "engine/LogMel.h"
#include "engine/Ops.h"
#include "engine/ModelWeights.h"
#include "engine/TokenFilter.h"
#include "engine/Vocabulary.h"
#include "engine/WindowScore.h"

namespace murmelo::engine {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int64_t kMinimumSamples = kSampleRate / 10;  // shorter audio holds no words
// The loop in run stops once fewer than this many spectrogram frames remain, so a shorter tail is
// never decoded.
constexpr int64_t kMinimumWindowFrames = 10;
constexpr double kSecondsPerFrame = double(kHop) / kSampleRate;
// One timestamp token step, used to turn timestamp indices into seconds.
constexpr double kSecondsPerTimestamp = 0.02;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int defaultThreads() { return std::max(1u, std::thread::hardware_concurrency()); }

struct WindowResult {
    std::vector<int32_t> tokens;  // sampled, without end-of-text
    WindowScore score;
    float temperature = 0;
    // A dropped window adds no segments and no history; run still advances past all of its frames.
    bool dropped = false;  // silence, or a loop the fallback could not break
};

// The temperatures a window is decoded at, in order, until one satisfies the rules.
std::vector<float> fallbackTemperatures(const DecodeOptions& options) {
    // For example, temperature 0, increment 0.2 and count 5 give 0, 0.2, 0.4, 0.6, 0.8 and 1.0.
    // The small tolerance keeps 1.0 when float rounding lands just above it, and anything clearly
    // above 1 ends the list. A non-positive increment leaves the base temperature alone.
    std::vector<float> temperatures{options.temperature};
    if (options.temperatureIncrement <= 0) return temperatures;
    for (int attempt = 1; attempt <= options.temperatureFallbackCount; ++attempt) {
        const float t = options.temperature + static_cast<float>(attempt) * options.temperatureIncrement;
        if (t > 1.0f + 1e-6f) break;
        temperatures.push_back(t);
    }
    return temperatures;
}

}  // namespace

class TranscriberState {
public:
    // The pool is initialised before encoder and decoder because they take it by reference, and
    // the buffers are sized for a full audio context up front.
    TranscriberState(const Model& model, int threads)
        : model(model), pool(threads > 0 ? threads : defaultThreads()), encoder(model, pool), decoder(model, pool) {
        encoder.prepare(model.hparams().nAudioCtx);
        decoder.prepare(model.hparams().nAudioCtx);
    }

    Result run(std::span<const float> pcm, const DecodeOptions& options);

private:
    struct Window {
        // The spectrogram frame where the window starts.
        int64_t seek;
        int64_t frames;  // audio frames in this window
        int nCtx;        // encoder positions used
    };

    std::string chooseLanguage(const DecodeOptions& options);
    std::vector<int32_t> prompt(const std::vector<int32_t>& history, float temperature, int& sotIndex) const;
    WindowResult decodeWithFallback(const std::vector<int32_t>& history, const DecodeOptions& options,
                                    const Window& window);
    WindowResult decodeOnce(const std::vector<int32_t>& history, const DecodeOptions& options, const Window& window,
                            float temperature);
    WindowResult beamSearch(const std::vector<int32_t>& history, const DecodeOptions& options, const Window& window);
    struct Hypothesis {
        std::vector<int32_t> tokens;
        double sumLogprob = 0, firstLogprob = 0;
        // Continues from its parent's sequence; decodeBeams frees the cache rows that no live
        // sequence still uses.
        Decoder::Sequence sequence;  // the prompt and `tokens` in the decoder's cache
        std::vector<float> logits;   // for the token after `tokens`
    };
    struct Candidate {
        // Index into the live hypotheses the candidate extends; score is that parent's summed
        // log-probability plus this token's.
        size_t parent;
        int32_t token;
        double score, logprob;
    };
    std::vector<Candidate> expandBeams(std::vector<Hypothesis>& live, const TokenFilter& filter, int beam);
    std::vector<Hypothesis> selectBeams(const std::vector<Candidate>& candidates, const std::vector<Hypothesis>& live,
                                        std::vector<Hypothesis>& finished, int beam, bool first);
    void decodeBeams(std::vector<Hypothesis>& beams);
    int32_t pick(std::span<const float> logits, float temperature, int topK);
    int64_t addSegments(const WindowResult& r, const Window& window, std::vector<Segment>& out) const;
    void checkAbort(const DecodeOptions& options) const {
        if (options.abort && options.abort()) throw EngineError("transcription aborted");
    }

public:
    const Model& model;
    kernels::ThreadPool pool;
    Encoder encoder;
    Decoder decoder;

private:
    std::mt19937_64 rng_;
    bool timestamps_ = true;
    bool translate_ = false;
    int languageIndex_ = 0;
    int decodedTokens_ = 0;
    std::vector<float> logits_, logprobs_;
};

// English-only models always use "en" and language index 0. A given code must map to a language
// the model has, or an EngineError names it. Otherwise one decoder step on start-of-transcript
// compares the language tokens' logits; on ties the earlier language wins. The result sets
// languageIndex_, which prompt reads, and the decoder must already have this window's audio.
std::string TranscriberState::chooseLanguage(const DecodeOptions& options) {
    const HParams& hp = model.hparams();
    if (!hp.isMultilingual()) {
        languageIndex_ = 0;
        return "en";
    }
    if (!options.language.empty()) {
        languageIndex_ = Vocabulary::languageIndex(options.language);
        if (languageIndex_ < 0 || languageIndex_ >= hp.languageCount()) {
            throw EngineError("unknown language code '" + options.language + "'");
        }
        return options.language;
    }
    // Detection: the language token the model expects right after start-of-transcript.
    decoder.reset();
    const int32_t sot = hp.sot();
    const int row = 0;
    decoder.run({&sot, 1}, {&row, 1}, logits_);
    int best = 0;
    // Bounded by both the model's language count and the code table, so neither is indexed past
    // its end.
    const int count = std::min<int>(hp.languageCount(), static_cast<int>(Vocabulary::languageCodes().size()));
    for (int i = 1; i < count; ++i) {
        if (logits_[hp.languageToken(i)] > logits_[hp.languageToken(best)]) best = i;
    }
    languageIndex_ = best;
    return Vocabulary::languageCodes()[best];
}

// Earlier text is used as a prompt only below temperature 0.5, and then only its latest tokens, at
// most nTextCtx / 2 − 1 of them after the previous-text marker. With nTextCtx 448 that is up to
// 223 tokens. sotIndex records where start-of-transcript sits so its logits row can give the
// no-speech probability.
std::vector<int32_t> TranscriberState::prompt(const std::vector<int32_t>& history, float temperature,
                                              int& sotIndex) const {
    const HParams& hp = model.hparams();
    std::vector<int32_t> p;
    if (!history.empty() && temperature < 0.5f) {
        const size_t keep = std::min<size_t>(history.size(), static_cast<size_t>(hp.nTextCtx / 2 - 1));
        if (keep > 0) {
            p.push_back(hp.prev());
            p.insert(p.end(), history.end() - static_cast<std::ptrdiff_t>(keep), history.end());
        }
    }
    sotIndex = static_cast<int>(p.size());
    p.push_back(hp.sot());
    if (hp.isMultilingual()) {
        p.push_back(hp.languageToken(languageIndex_));
        p.push_back(translate_ ? hp.translate() : hp.transcribe());
    }
    if (!timestamps_) p.push_back(hp.noTimestamps());
    return p;
}

// Greedy at temperature 0 or below, or when topK is 1. Otherwise the k best ids are kept (all ids
// when topK ≤ 0) and weighted by exp((logit − best) / T). Subtracting the best logit keeps exp
// from overflowing, and masked ids get weight 0. At T = 0.5, logits 2 and 1 weigh 1 and about
// 0.135.
int32_t TranscriberState::pick(std::span<const float> logits, float temperature, int topK) {
    if (temperature <= 0 || topK == 1) {
        return static_cast<int32_t>(ops::argMax(logits.data(), static_cast<int64_t>(logits.size())));
    }
    std::vector<int32_t> ids(logits.size());
    for (size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<int32_t>(i);
    const size_t k = std::min<size_t>(topK > 0 ? topK : ids.size(), ids.size());
    std::partial_sort(ids.begin(), ids.begin() + k, ids.end(),
                      [&](int32_t a, int32_t b) { return logits[a] > logits[b]; });
    std::vector<double> weights(k);
    for (size_t i = 0; i < k; ++i) {
        weights[i] = std::isfinite(logits[ids[i]]) ? std::exp((logits[ids[i]] - logits[ids[0]]) / temperature) : 0.0;
    }
    std::discrete_distribution<size_t> dist(weights.begin(), weights.end());
    return ids[dist(rng_)];
}

WindowResult TranscriberState::decodeOnce(const std::vector<int32_t>& history, const DecodeOptions& options,
                                          const Window& window, float temperature) {
    const HParams& hp = model.hparams();
    int sotIndex = 0;
    const std::vector<int32_t> tokens = prompt(history, temperature, sotIndex);
    const int maxSampled = std::min(options.sampleLength, hp.nTextCtx - static_cast<int>(tokens.size()));
    TokenFilter filter(model, options, timestamps_, window.nCtx);

    WindowResult r;
    r.temperature = temperature;
    decoder.reset();
    // The decoder returns two logits rows, one after the other: the start-of-transcript position
    // (for no-speech) and the last prompt token (the first prediction), which begins nVocab floats
    // in.
    const int rows[2] = {sotIndex, static_cast<int>(tokens.size()) - 1};
    decoder.run(tokens, rows, logits_);
    const float* sotLogits = logits_.data();
    // The no-speech probability is the softmax of the start-of-transcript row at the no-speech
    // token, read before any filtering.
    r.score.noSpeechProb = std::exp(sotLogits[hp.noSpeech()] - ops::logSumExp(sotLogits, hp.nVocab));
    // The rules and the pick work on the decoder's own logits, without a copy per token.
    std::span<float> row(logits_.data() + hp.nVocab, hp.nVocab);

    const int one = 0;
    for (int step = 0; step < maxSampled; ++step) {
        filter.apply(row, r.tokens);
        const int32_t next = pick(row, temperature, options.topK);
        // Only the picked token's log-probability is needed, not the whole row's.
        r.score.addToken(row[next] - ops::logSumExp(row.data(), hp.nVocab), step == 0);
        ++decodedTokens_;
        // End-of-text is counted in decodedTokens_ and scored, but it is not kept in the tokens.
        if (next == hp.eot()) break;
        r.tokens.push_back(next);
        // The last allowed token is never fed back, which saves one decoder pass whose logits
        // would go unused.
        if (step + 1 == maxSampled) break;
        // After the prompt each step feeds one token and asks for one row, so the next logits
        // start at offset 0.
        decoder.run({&next, 1}, {&one, 1}, logits_);
        row = std::span<float>(logits_.data(), hp.nVocab);
        checkAbort(options);
    }
    r.score.finish(r.tokens.size(), model.vocab().decode(r.tokens));
    return r;
}

// Keeps the `beamSize` most likely continuations at every step (temperature 0). The
// beams share the prompt's cache rows and are decoded together, one pass over the
// weights per step.
WindowResult TranscriberState::beamSearch(const std::vector<int32_t>& history, const DecodeOptions& options,
                                          const Window& window) {
    const HParams& hp = model.hparams();
    const int beam = options.beamSize;
    int sotIndex = 0;
    const std::vector<int32_t> tokens = prompt(history, 0.0f, sotIndex);
    const int maxSampled = std::min(options.sampleLength, hp.nTextCtx - static_cast<int>(tokens.size()));
    TokenFilter filter(model, options, timestamps_, window.nCtx);

    WindowResult r;
    decoder.reset();
    const int rows[2] = {sotIndex, static_cast<int>(tokens.size()) - 1};
    decoder.run(tokens, rows, logits_);
    logSoftmax(std::span<const float>(logits_.data(), hp.nVocab), logprobs_);
    // The no-speech probability comes from the start-of-transcript row, as in decodeOnce; its
    // first candidates come from the second row.
    r.score.noSpeechProb = std::exp(logprobs_[hp.noSpeech()]);

    std::vector<Hypothesis> live(1);
    live[0].logits.assign(logits_.begin() + hp.nVocab, logits_.begin() + 2 * hp.nVocab);
    live[0].sequence = decoder.mainSequence();
    std::vector<Hypothesis> finished;
    for (int step = 0; step < maxSampled && !live.empty(); ++step) {
        const std::vector<Candidate> candidates = expandBeams(live, filter, beam);
        live = selectBeams(candidates, live, finished, beam, step == 0);
        // Once beam hypotheses have ended, no live one can still be chosen, so the search stops.
        if (static_cast<int>(finished.size()) >= beam) break;
        // No decoder pass after the final step, since its logits would never be expanded.
        if (step + 1 < maxSampled) decodeBeams(live);
        checkAbort(options);
    }
    // When no hypothesis reached end-of-text within maxSampled steps, the live ones compete
    // instead.
    if (finished.empty()) finished = std::move(live);
    // The summed log-probability is divided by token count + 1, counting the end-of-text. Sum −3
    // over 2 tokens averages −1, and an empty hypothesis still has a defined average.
    auto average = [](const Hypothesis& h) { return h.sumLogprob / static_cast<double>(h.tokens.size() + 1); };
    const Hypothesis& best = *std::max_element(finished.begin(), finished.end(),
                                               [&](const auto& a, const auto& b) { return average(a) < average(b); });
    r.tokens = best.tokens;
    r.score.sumLogprob = best.sumLogprob;
    r.score.firstLogprob = best.firstLogprob;
    r.score.finish(r.tokens.size(), model.vocab().decode(r.tokens));
    return r;
}

// The `beam` + 1 best next tokens of every live hypothesis, best first: enough that `beam`
// of them remain even if one ends each hypothesis.
std::vector<TranscriberState::Candidate> TranscriberState::expandBeams(std::vector<Hypothesis>& live,
                                                                       const TokenFilter& filter, int beam) {
    // Filtering writes into each hypothesis's logits, which is why live is taken by non-const
    // reference. logprobs_ is a buffer reused for every hypothesis, and candidates whose
    // log-probability is −infinity are skipped. The final sort ranks all hypotheses' candidates
    // together by total score.
    std::vector<Candidate> candidates;
    std::vector<int32_t> ids;
    for (size_t h = 0; h < live.size(); ++h) {
        filter.apply(live[h].logits, live[h].tokens);
        logSoftmax(live[h].logits, logprobs_);
        ids.resize(logprobs_.size());
        for (size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<int32_t>(i);
        const size_t k = std::min<size_t>(beam + 1, ids.size());
        std::partial_sort(ids.begin(), ids.begin() + k, ids.end(),
                          [&](int32_t a, int32_t b) { return logprobs_[a] > logprobs_[b]; });
        for (size_t i = 0; i < k; ++i) {
            if (std::isfinite(logprobs_[ids[i]])) {
                candidates.push_back({h, ids[i], live[h].sumLogprob + logprobs_[ids[i]], logprobs_[ids[i]]});
            }
        }
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    return candidates;
}

// The best `beam` candidates: those that end the text join `finished`, the others form the
// next live set, each on its parent's cache rows.
std::vector<TranscriberState::Hypothesis> TranscriberState::selectBeams(const std::vector<Candidate>& candidates,
                                                                        const std::vector<Hypothesis>& live,
                                                                        std::vector<Hypothesis>& finished, int beam,
                                                                        bool first) {
    // Candidates are taken best first until beam live ones are found. End-of-text candidates go to
    // finished without counting toward that limit, so finished may gain several in one step. Each
    // chosen candidate, ended or not, counts as one decoded token. firstLogprob is set only on the
    // first step and inherited afterwards.
    const HParams& hp = model.hparams();
    std::vector<Hypothesis> next;
    for (const Candidate& c : candidates) {
        if (static_cast<int>(next.size()) == beam) break;
        const Hypothesis& parent = live[c.parent];
        Hypothesis h;
        h.tokens = parent.tokens;
        h.sumLogprob = c.score;
        h.firstLogprob = first ? c.logprob : parent.firstLogprob;
        ++decodedTokens_;
        if (c.token == hp.eot()) {
            finished.push_back(std::move(h));
            continue;
        }
        h.tokens.push_back(c.token);
        h.sequence = parent.sequence;
        next.push_back(std::move(h));
    }
    return next;
}

// Feeds each beam its last token, all in one decoder step, and frees the cache rows of
// the histories no beam continues.
void TranscriberState::decodeBeams(std::vector<Hypothesis>& beams) {
    // keepOnly runs before the step so that cache rows no surviving beam refers to are released
    // first. The step then fills logits_ with one nVocab row per beam, in beam order.
    if (beams.empty()) return;
    const int32_t nVocab = model.hparams().nVocab;
    std::vector<Decoder::Sequence*> sequences;
    std::vector<int32_t> tokens;
    for (Hypothesis& h : beams) {
        sequences.push_back(&h.sequence);
        tokens.push_back(h.tokens.back());
    }
    decoder.keepOnly(std::vector<const Decoder::Sequence*>(sequences.begin(), sequences.end()));
    decoder.step(sequences, tokens, logits_);
    for (size_t i = 0; i < beams.size(); ++i) {
        const auto row = logits_.begin() + static_cast<std::ptrdiff_t>(i * nVocab);
        beams[i].logits.assign(row, row + nVocab);
    }
}

// Temperatures are tried in order; a retry verdict moves on to the next one, and the verdict is
// told when the attempt is the last. Any other verdict stops the loop, and anything but accept
// marks the window dropped.
WindowResult TranscriberState::decodeWithFallback(const std::vector<int32_t>& history, const DecodeOptions& options,
                                                  const Window& window) {
    const std::vector<float> temperatures = fallbackTemperatures(options);
    WindowResult r;
    for (size_t i = 0; i < temperatures.size(); ++i) {
        const float t = temperatures[i];
        // Beam search is used only at temperature 0 or below with beamSize above 1; every other
        // attempt samples.
        r = (t <= 0 && options.beamSize > 1) ? beamSearch(history, options, window)
                                             : decodeOnce(history, options, window, t);
        const WindowVerdict verdict = r.score.verdict(options, i + 1 == temperatures.size());
        if (verdict == WindowVerdict::retry) continue;
        r.dropped = verdict != WindowVerdict::accept;
        break;
    }
    return r;
}

// Turns one window's tokens into segments; returns how many frames to advance.
int64_t TranscriberState::addSegments(const WindowResult& r, const Window& window, std::vector<Segment>& out) const {
    const Vocabulary& vocab = model.vocab();
    const int32_t beg = model.hparams().timestampBegin();
    const double offset = static_cast<double>(window.seek) * kSecondsPerFrame;
    const double windowSeconds = static_cast<double>(window.frames) * kSecondsPerFrame;
    auto add = [&](double start, double end, std::span<const int32_t> ids) {
        std::string text = vocab.decode(ids);
        if (text.find_first_not_of(" \t\n") == std::string::npos) return;
        out.push_back({offset + start, offset + std::min(end, windowSeconds), std::move(text)});
    };
    const auto& t = r.tokens;
    const size_t n = t.size();
    std::vector<size_t> boundaries;  // positions where a pair of timestamps closes one segment and opens the next
    // A boundary sits where two timestamps follow each other: the first closes one segment and the
    // second opens the next.
    for (size_t i = 1; i < n; ++i) {
        if (t[i - 1] >= beg && t[i] >= beg) boundaries.push_back(i);
    }
    const bool endsWithSingleTimestamp = n >= 2 && t[n - 1] >= beg && t[n - 2] < beg;
    // Without timestamps or a complete pair, all tokens form one segment. It ends at the last
    // timestamp above zero, else at the window's length, and the whole window is consumed.
    if (!timestamps_ || boundaries.empty()) {
        double end = windowSeconds;
        for (size_t i = n; i-- > 0;) {
            if (t[i] >= beg) {
                // Timestamp step 150 gives 150 × 0.02 = 3.0 s.
                if (t[i] > beg) end = (t[i] - beg) * kSecondsPerTimestamp;
                break;
            }
        }
        add(0, end, t);
        return window.frames;
    }
    // A single timestamp after text closes the final segment, so the token count becomes one more
    // cut.
    if (endsWithSingleTimestamp) boundaries.push_back(n);
    size_t last = 0;
    for (size_t cut : boundaries) {
        std::span<const int32_t> slice(t.data() + last, cut - last);
        // Each slice runs from its opening timestamp to its closing one: <|0.00|> text <|2.40|>
        // gives 0 to 2.4 s.
        const double start = (slice.front() - beg) * kSecondsPerTimestamp;
        const double end = (slice.back() - beg) * kSecondsPerTimestamp;
        add(start, end, slice);
        last = cut;
    }
    if (endsWithSingleTimestamp) return window.frames;
    // The window advances to the last closed segment's end at 2 frames per timestamp step: step
    // 150 gives 300 frames. Tokens after that point are decoded again in the next window. A zero
    // advance becomes the whole window, so seek always moves.
    const int64_t advance = static_cast<int64_t>(t[last - 1] - beg) * 2;
    return advance > 0 ? std::min(advance, window.frames) : window.frames;
}

Result TranscriberState::run(std::span<const float> pcm, const DecodeOptions& options) {
    const auto start = Clock::now();
    const HParams& hp = model.hparams();
    Result result;
    // Seeding per run makes sampled output repeat for the same seed and audio.
    rng_.seed(options.seed);
    decodedTokens_ = 0;
    translate_ = options.translate;
    // Models with two decoder layers and an English-sized vocabulary are
    // trained without timestamps.
    timestamps_ = !options.withoutTimestamps && !(hp.nTextLayer == 2 && hp.nVocab != 51866);
    // For audio this short a multilingual model reports the language passed in, which may be
    // empty.
    if (static_cast<int64_t>(pcm.size()) < kMinimumSamples) {
        result.language = hp.isMultilingual() ? options.language : "en";
        result.timings.totalMs = msSince(start);
        return result;
    }

    // Two spectrogram frames per encoder position; computeLogMel takes this window length too.
    const int64_t windowFrames = 2 * static_cast<int64_t>(hp.nAudioCtx);
    auto t0 = Clock::now();
    const Spectrogram mel = computeLogMel(pcm, model.weights(), windowFrames, pool);
    result.timings.melMs = msSince(t0);

    std::vector<int32_t> history;
    bool languageKnown = false;
    int64_t seek = 0;
    while (mel.contentFrames - seek >= kMinimumWindowFrames) {
        checkAbort(options);
        Window w{seek, std::min(windowFrames, mel.contentFrames - seek), hp.nAudioCtx};
        // Encodes only the positions the window's frames fill, rounding up: 501 frames give 251.
        // The TokenFilter uses nCtx as its last timestamp, so timestamps cannot pass the encoded
        // audio.
        if (options.encodeOnlyNeeded) w.nCtx = static_cast<int>(std::min<int64_t>(hp.nAudioCtx, (w.frames + 1) / 2));
        t0 = Clock::now();
        if (!encoder.run(mel, seek, w.nCtx, options.abort)) throw EngineError("transcription aborted");
        result.timings.encodeMs += msSince(t0);

        t0 = Clock::now();
        // The audio is handed to the decoder before language detection, which itself runs the
        // decoder.
        decoder.setAudio(encoder.output().data(), w.nCtx);
        if (!languageKnown) {
            result.language = chooseLanguage(options);
            languageKnown = true;
        }
        const WindowResult r = decodeWithFallback(history, options, w);
        result.timings.decodeMs += msSince(t0);

        // A dropped window is skipped whole and leaves the history as it was.
        if (r.dropped) {
            seek += w.frames;
        } else {
            seek += addSegments(r, w, result.segments);
            // An accepted high-temperature result clears the older history, so the next prompt
            // holds only this window's tokens.
            if (r.temperature >= 0.5f) history.clear();
            history.insert(history.end(), r.tokens.begin(), r.tokens.end());
        }
        // Clamped because seek can pass the content frames when the last window is consumed whole.
        if (options.progress) options.progress(std::min(1.0, double(seek) / double(mel.contentFrames)));
    }
    result.decodedTokens = decodedTokens_;
    result.timings.totalMs = msSince(start);
    return result;
}

Transcriber::Transcriber(std::shared_ptr<const Model> model, int threads)
    : model_(std::move(model)), state_(std::make_unique<TranscriberState>(*model_, threads)) {}

Transcriber::~Transcriber() = default;

Result Transcriber::transcribe(std::span<const float> pcm16kMono, const DecodeOptions& options) {
    // Rebuilding replaces the pool, encoder and decoder together, since they refer to each other.
    if (options.threads > 0 && options.threads != state_->pool.size()) {
        state_ = std::make_unique<TranscriberState>(*model_, options.threads);
    }
    Result r = state_->run(pcm16kMono, options);
    r.timings.loadMs = model_->loadMs();
    return r;
}

void Transcriber::prewarm() {
    const std::vector<float> silence(kSampleRate, 0.0f);
    DecodeOptions options;
    // One second of silence at a single temperature, so prewarming never tries the fallback
    // temperatures.
    options.temperatureFallbackCount = 0;
    state_->run(silence, options);
}

// Segments are joined with single spaces and the result is trimmed of surrounding whitespace;
// all-blank text gives an empty string.
std::string Result::text() const {
    std::string joined;
    for (const Segment& s : segments) {
        if (!joined.empty()) joined += ' ';
        joined += s.text;
    }
    const auto first = joined.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = joined.find_last_not_of(" \t\r\n");
    return joined.substr(first, last - first + 1);
}

}  // namespace murmelo::engine
