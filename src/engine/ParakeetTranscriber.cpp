/*
 * Runs one Parakeet transcription end to end. The frontend turns the PCM into features, the
 * encoder turns those into frames, and the decoder picks tokens, each with a frame and a duration.
 * Those tokens are grouped into timed words and one segment of text. ParakeetTranscriber::State
 * owns the thread pool and the three stages built on it, and keeps the last call's tokens for
 * tokens(). A call that asks for a different thread count replaces the whole state before it does
 * any work.
 */
#include "engine/ParakeetTranscriber.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/LogMel.h"
#include "engine/ParakeetEncoder.h"
#include "engine/ParakeetFrontend.h"

namespace murmelo::engine {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int64_t kMinimumSamples = kSampleRate / 10;  // shorter audio holds no words

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// std::thread::hardware_concurrency may report 0 when it cannot tell, so the max keeps the pool at
// one thread or more.
int defaultThreads() { return std::max(1u, std::thread::hardware_concurrency()); }

// Collapses runs of spaces and trims the ends.
std::string tidy(const std::string& s) {
    // A space is kept only when the output so far ends in something other than a space. Leading
    // spaces and repeated spaces are therefore never copied, and the loop below drops the one
    // trailing space that can remain: "  a   b " becomes "a b".
    std::string out;
    for (char c : s) {
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out.push_back(c);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

}  // namespace

struct ParakeetTranscriber::State {
    State(const ParakeetModel& model, int threads)
        : pool(threads > 0 ? threads : defaultThreads()),
          frontend(model.hparams()),
          encoder(model, pool),
          decoder(model, pool) {}

    // Declared before the stages because the encoder and decoder take the pool in their
    // constructors, and members are initialised in declaration order.
    kernels::ThreadPool pool;
    ParakeetFrontend frontend;
    ParakeetEncoder encoder;
    ParakeetDecoder decoder;
    std::vector<ParakeetToken> tokens;
};

ParakeetTranscriber::ParakeetTranscriber(std::shared_ptr<const ParakeetModel> model, int threads)
    : model_(std::move(model)), state_(std::make_unique<State>(*model_, threads)) {}

ParakeetTranscriber::~ParakeetTranscriber() = default;

const std::vector<ParakeetToken>& ParakeetTranscriber::tokens() const { return state_->tokens; }

Result ParakeetTranscriber::transcribe(std::span<const float> pcm, const DecodeOptions& options) {
    const auto start = Clock::now();
    // Rebuilding discards the previous tokens and any buffers the stages had grown; threads 0
    // keeps the pool already in place.
    if (options.threads > 0 && options.threads != state_->pool.size())
        state_ = std::make_unique<State>(*model_, options.threads);
    State& s = *state_;
    Result result;
    result.timings.loadMs = model_->loadMs();
    // English-only models say so; the multilingual ones do not tell which language they heard.
    if (model_->languages().size() == 1) result.language = model_->languages().front();
    s.tokens.clear();
    // Audio shorter than both this file's floor and the frontend's own minimum returns an empty
    // Result, with only the load and total timings filled in.
    if (static_cast<int64_t>(pcm.size()) < std::max(kMinimumSamples, s.frontend.minimumSamples())) {
        result.timings.totalMs = msSince(start);
        return result;
    }
    auto t0 = Clock::now();
    const ParakeetFeatures features = s.frontend.compute(pcm, s.pool);
    result.timings.melMs = msSince(t0);

    t0 = Clock::now();
    if (!s.encoder.run(features, options.abort)) throw EngineError("transcription aborted");
    result.timings.encodeMs = msSince(t0);
    if (options.progress) options.progress(0.5);

    t0 = Clock::now();
    // The decoder reads the encoder's output buffer in place, so the encoder must have run on
    // these features just before.
    s.tokens = s.decoder.decode(s.encoder.output().data(), s.encoder.frames(), options.abort);
    result.timings.decodeMs = msSince(t0);
    result.decodedTokens = static_cast<int>(s.tokens.size());

    // Words open at pieces that start with "▁"; each spans its tokens' frames.
    const ParakeetModel& m = *model_;
    const double frameSeconds = m.hparams().secondsPerEncoderFrame();
    std::vector<int32_t> ids, wordIds;
    // Fills in the word opened last: its text and its end. When its pieces decode to nothing (for
    // example a bare "▁"), the placeholder pushed at the word's start is removed instead.
    auto closeWord = [&](double end) {
        std::string text = tidy(m.decode(wordIds));
        if (!text.empty())
            result.words.back().text = std::move(text), result.words.back().end = end;
        else
            result.words.pop_back();
        wordIds.clear();
    };
    double lastEnd = 0;
    for (const ParakeetToken& t : s.tokens) {
        if (m.isSpecial(t.id)) continue;
        ids.push_back(t.id);
        // The first kept token always opens a word even without a leading "▁", so a text that
        // starts mid-word still has a word for its pieces.
        if (result.words.empty() || m.startsWord(t.id)) {
            if (!wordIds.empty()) closeWord(lastEnd);
            // The start is the token's encoder frame times the frame length. With subsampling 8,
            // hop 160 and 16000 Hz a frame lasts 0.08 s, so frame 25 starts at 2.0 s. The end is
            // filled in by closeWord.
            result.words.push_back({double(t.frame) * frameSeconds, 0, {}});
        }
        wordIds.push_back(t.id);
        // The end of the latest kept token: frame 25 with duration 2 gives 27 × 0.08 = 2.16 s.
        lastEnd = double(t.frame + t.duration) * frameSeconds;
    }
    if (!wordIds.empty()) closeWord(lastEnd);
    // The segment's text is decoded from all kept ids at once rather than by joining the words, so
    // it matches the decoder's own joining of pieces.
    std::string text = tidy(m.decode(ids));
    if (!text.empty()) {
        const double begin = result.words.empty() ? 0.0 : result.words.front().start;
        const double end = result.words.empty() ? lastEnd : result.words.back().end;
        result.segments.push_back({begin, end, std::move(text)});
    }
    if (options.progress) options.progress(1.0);
    result.timings.totalMs = msSince(start);
    return result;
}

void ParakeetTranscriber::prewarm() {
    // Two seconds of silence is longer than both minimum lengths that transcribe checks, so every
    // stage runs once.
    const std::vector<float> silence(2 * kSampleRate, 0.0f);
    // Buffers for a ten-second dictation; longer ones grow them as they come.
    state_->encoder.prepare(state_->frontend.framesFor(10 * kSampleRate));
    transcribe(silence);
}

}  // namespace murmelo::engine
