/*
 * Tests the decoding side of the engine on a small model with random weights. The fixture builds
 * one with makeTestModel, renames two stored vocabulary records to a colon and a space-then-quote,
 * serialises it and loads it back through loadModelFromBytes. The TokenFilter tests feed token
 * histories and check which logits stay finite. The WindowScore test builds token and no-speech
 * probabilities with known values and checks each verdict. The Transcriber tests run whole
 * transcriptions on seeded noise, one Decoder test compares beams stepped together against each
 * history decoded alone, and the last test checks how Result joins segment text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "TestModel.h"
#include "engine/Decoder.h"
#include "engine/Engine.h"
#include "engine/ModelLoader.h"
#include "engine/TokenFilter.h"
#include "engine/WindowScore.h"

namespace murmelo::engine {
namespace {

using test::makeTestModel;
using test::TestModelSpec;

// Stored vocabulary records the symbol rules look for.
constexpr int32_t kColon = 10, kQuote = 11;

// Every test rebuilds the same F32 model. The serialised bytes are kept as a member beside the
// loaded model for the whole life of the fixture.
class DecodingTest : public testing::Test {
protected:
    void SetUp() override {
        TestModelSpec shape;
        shape.nTextLayer = 3;  // two decoder layers would turn timestamps off
        shape.nAudioCtx = 50;  // a 1 s window
        shape.weightType = kernels::WeightType::F32;
        test::TestModel m = makeTestModel(shape);
        // These records would otherwise be "k10" and "l11". Renaming them before bytes() gives the
        // non-speech suppression real symbols to find.
        m.vocab[kColon] = ":";
        m.vocab[kQuote] = " \"";
        bytes_ = m.bytes();
        model_ = loadModelFromBytes(bytes_, nullptr);
    }
    std::vector<uint8_t> bytes_;
    std::shared_ptr<const Model> model_;
};

// Which tokens remain possible after the rules, for a few histories.
TEST_F(DecodingTest, TimestampRules) {
    const HParams& h = model_->hparams();
    // Id 300 lies just past the 300 stored records, and 220 is the stored record that holds a lone
    // space.
    const int32_t beg = h.timestampBegin(), eot = h.eot(), word = 300;
    DecodeOptions options;
    options.maxInitialTimestamp = 1.0f;
    // The cap of 50 equals nAudioCtx, so with maxInitialTimestamp at 1 s the opening timestamp may
    // go up to beg + 50 but not beg + 51.
    TokenFilter filter(*model_, options, /*timestamps=*/true, /*maxTimestamp=*/50);
    // Each call starts from fresh all-zero logits and applies the filter in place. A token counts
    // as allowed only if its logit is still finite afterwards.
    auto allowed = [&](std::vector<int32_t> sampled, int32_t token) {
        std::vector<float> logits(h.nVocab, 0.0f);
        logits[beg + 40] = 5.0f;  // a timestamp that would win on its own
        filter.apply(logits, sampled);
        return std::isfinite(logits[token]);
    };
    struct Case {
        std::vector<int32_t> sampled;
        int32_t token;
        bool allowed;
        const char* why;
    };
    const std::vector<Case> cases = {
        {{}, word, false, "a window opens with a timestamp"},
        {{}, eot, false, "nor with end-of-text"},
        {{}, beg + 50, true, "up to 1 s in"},
        {{}, beg + 51, false, "not later"},
        {{beg + 2}, beg + 2, false, "text follows an opening timestamp"},
        {{beg + 2, word}, beg + 1, false, "timestamps never go backwards"},
        {{beg + 2, word}, beg + 2, false, "a segment with text lasts at least one step"},
        {{beg + 2, word}, beg + 3, true, "and may close after it"},
        {{beg + 2, word, beg + 9}, word, false, "a closing timestamp pairs up before text"},
        {{beg + 2, word, beg + 9}, beg + 9, true, "the next segment may start where this ended"},
        {{beg + 2, word, beg + 9, beg + 9}, beg + 12, false, "after a pair comes text"},
        {{beg + 2, word, beg + 9, beg + 9}, eot, true, "or the end"},
        {{beg + 2, word}, h.sot(), false, "special tokens never appear"},
        {{beg + 2, word}, h.noSpeech(), false, "special tokens never appear"},
        {{beg + 2, word}, beg + 51, false, "nothing past the window"},
    };
    // The same filter object serves every case, so each outcome must depend only on the history
    // passed to apply.
    for (const Case& c : cases) EXPECT_EQ(allowed(c.sampled, c.token), c.allowed) << c.why;

    // With timestamps off, no timestamp logit may stay finite, even from an empty history.
    TokenFilter plain(*model_, options, /*timestamps=*/false, 50);
    std::vector<float> logits(h.nVocab, 0.0f);
    plain.apply(logits, std::vector<int32_t>{});
    EXPECT_FALSE(std::isfinite(logits[beg])) << "no timestamps when they are off";
    EXPECT_TRUE(std::isfinite(logits[220])) << "a blank may open the text by default";
    EXPECT_TRUE(std::isfinite(logits[word]));

    // With the default options and a cap of 1500, an opening timestamp at beg + 1400 must still be
    // allowed.
    TokenFilter uncapped(*model_, DecodeOptions{}, /*timestamps=*/true, /*maxTimestamp=*/1500);
    std::vector<float> opening(h.nVocab, 0.0f);
    uncapped.apply(opening, std::vector<int32_t>{});
    EXPECT_TRUE(std::isfinite(opening[beg + 1400])) << "without a cap the first timestamp may be late";
}

// Which tokens each suppression option takes away from the text.
TEST_F(DecodingTest, SuppressionOptions) {
    const HParams& h = model_->hparams();
    const int32_t word = 300, blank = 220;
    struct Case {
        const char* name;
        DecodeOptions options;
        bool colon, quote, word, blank;
    };
    DecodeOptions symbols, listed, blanks;
    symbols.suppressNonSpeech = true;
    // The test expects the out-of-range ids -5 and nVocab to be accepted without effect, while 300
    // is removed.
    listed.suppressTokens = {word, -5, h.nVocab};  // ids outside the vocabulary are ignored
    blanks.suppressBlank = true;
    // Each option removes exactly its own tokens: suppressNonSpeech removes both symbol records,
    // the listed ids remove the word, suppressBlank removes the blank, and the defaults remove
    // none of the four.
    const std::vector<Case> cases = {
        {"defaults", {}, true, true, true, true},
        {"symbols", symbols, false, false, true, true},
        {"listed", listed, true, true, false, true},
        {"blank", blanks, true, true, true, false},
    };
    for (const Case& c : cases) {
        TokenFilter filter(*model_, c.options, /*timestamps=*/false, 50);
        std::vector<float> logits(h.nVocab, 0.0f);
        filter.apply(logits, std::vector<int32_t>{});
        EXPECT_EQ(std::isfinite(logits[kColon]), c.colon) << c.name;
        EXPECT_EQ(std::isfinite(logits[kQuote]), c.quote) << c.name;
        EXPECT_EQ(std::isfinite(logits[word]), c.word) << c.name;
        EXPECT_EQ(std::isfinite(logits[blank]), c.blank) << c.name;
    }
}

// The log-probability a decoder step gives a token it scores with probability `p`,
// through the same log-softmax the decoder uses.
double stepLogprob(double p) {
    // The two logits log p and log(1 − p) already sum to 1 as probabilities, so the log-softmax
    // returns log p up to float rounding; p = 0.3 gives about −1.204.
    const std::vector<float> logits = {static_cast<float>(std::log(p)), static_cast<float>(std::log(1 - p))};
    std::vector<float> logprobs;
    logSoftmax(logits, logprobs);
    return logprobs[0];
}

// The fallback rules on each side of each threshold (2.4, -1.0, -1.5, 0.6).
TEST(WindowVerdict, FallbackThresholdsAndTheNoSpeechGate) {
    const std::string varied = "seven open four blue";
    const std::string looping = "help help help help help help help help help help help help";
    // These guards keep the two texts on opposite sides of the 2.4 ratio, which the loop cases
    // below rely on.
    ASSERT_LT(compressionRatio(varied), 2.4);
    ASSERT_GT(compressionRatio(looping), 2.4);
    struct Case {
        const char* why;
        double firstP, restP, noSpeechP;
        const std::string& text;
        bool last;
        WindowVerdict verdict;
    };
    using V = WindowVerdict;
    // In the first-token cases the later tokens sit at 0.95, which keeps the average above −1.0.
    // Only the −1.5 first-token threshold then separates log 0.2 = −1.61 from log 0.25 = −1.39.
    const std::vector<Case> cases = {
        {"confident and varied", 0.9, 0.9, 0.1, varied, false, V::accept},
        {"a loop is decoded again hotter", 0.9, 0.9, 0.1, looping, false, V::retry},
        {"a loop at the last temperature is dropped", 0.9, 0.9, 0.1, looping, true, V::repetitive},
        {"an unsure average (-1.20) is decoded again", 0.3, 0.3, 0.1, varied, false, V::retry},
        {"at the last temperature an unsure text is kept", 0.3, 0.3, 0.1, varied, true, V::accept},
        {"a sure enough average (-0.92) is kept", 0.4, 0.4, 0.1, varied, false, V::accept},
        {"an unsure first token (-1.61) is decoded again", 0.2, 0.95, 0.1, varied, false, V::retry},
        {"a sure enough first token (-1.39) is kept", 0.25, 0.95, 0.1, varied, false, V::accept},
        {"likely silence decoded unsurely is no speech, never retried", 0.3, 0.3, 0.7, varied, false, V::noSpeech},
        {"likely silence decoded surely is speech", 0.9, 0.9, 0.7, varied, false, V::accept},
        {"unlikely silence decoded unsurely is retried", 0.3, 0.3, 0.5, varied, false, V::retry},
    };
    const DecodeOptions options;
    for (const Case& c : cases) {
        WindowScore score;
        std::vector<float> sot(3, 0.0f), logprobs;
        // The softmax over x and two zeros is e^x / (e^x + 2), and e^x = 2q/(1−q) turns that back
        // into q. For example, q = 0.7 gives e^x ≈ 4.667 and 4.667 / 6.667 = 0.7.
        sot[0] = static_cast<float>(std::log(c.noSpeechP / (1 - c.noSpeechP) * 2));  // vs two rivals at 0
        logSoftmax(sot, logprobs);
        score.noSpeechProb = std::exp(logprobs[0]);
        const size_t tokens = 4;
        // The first token is flagged and is followed by four unflagged ones, so five addToken
        // calls are made while finish is given 4.
        score.addToken(stepLogprob(c.firstP), true);
        for (size_t i = 1; i <= tokens; ++i) score.addToken(stepLogprob(c.restP), false);  // end-of-text last
        score.finish(tokens, c.text);
        EXPECT_EQ(score.verdict(options, c.last), c.verdict) << c.why;
    }
}

// Seeded Gaussian samples at 16000 per second, so 3.3 s gives 52800 samples, and equal arguments
// always give equal audio.
std::vector<float> noise(double seconds, float amplitude, uint32_t seed = 3) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> n(0.0f, amplitude);
    std::vector<float> pcm(static_cast<size_t>(seconds * 16000));
    for (float& v : pcm) v = n(rng);
    return pcm;
}

TEST_F(DecodingTest, SeeksOverAudioLongerThanOneWindow) {
    Transcriber t(model_, 1);
    DecodeOptions options;
    // With no fallback temperatures, the first decode of each window is also the last.
    options.temperatureFallbackCount = 0;
    options.noSpeechThreshold = 2.0f;  // random weights: keep every window
    // A threshold this low means no window fails on its average log-probability.
    options.logProbThreshold = -1e9f;
    std::vector<double> progress;
    options.progress = [&](double p) { progress.push_back(p); };
    // 3.3 s of audio against 1 s windows makes the transcriber seek over several windows. Progress
    // must end at exactly 1.0 without ever going down, and segments must start in order and end
    // inside the audio.
    const Result r = t.transcribe(noise(3.3, 0.1f), options);
    ASSERT_FALSE(progress.empty());
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_GT(r.decodedTokens, 0);
    double last = 0;
    for (const Segment& s : r.segments) {
        EXPECT_LE(s.start, s.end);
        EXPECT_GE(s.start, last - 1e-9);
        EXPECT_LE(s.end, 3.3 + 1e-9);
        last = s.start;
    }
    EXPECT_EQ(r.language, "en");
}

// The verdicts reach the transcript: a dropped window gives no text.
TEST_F(DecodingTest, DroppedWindowsGiveNoText) {
    struct Case {
        const char* why;
        float noSpeechThreshold, logProbThreshold, compressionRatioThreshold;
        bool text;
    };
    // For "no speech", a threshold of −1 is below any probability and a log-probability threshold
    // of 1e9 makes every decode unsure. For the loop case, a compression threshold of 0 flags any
    // text, and with no fallbacks that first temperature is the last.
    const std::vector<Case> cases = {
        {"kept", 2.0f, -1e9f, 1e9f, true},
        {"no speech", -1.0f, 1e9f, 1e9f, false},
        {"a loop at the last temperature", 2.0f, -1e9f, 0.0f, false},
    };
    // Random weights: only the stored records, so that every window has some text.
    std::vector<int32_t> unnamed;
    // The range stops before eot, so end-of-text and every id after it stay out of the suppression
    // list.
    for (int32_t id = 300; id < model_->hparams().eot(); ++id) unnamed.push_back(id);
    Transcriber t(model_, 1);
    for (const Case& c : cases) {
        // Both settings are run, so the verdicts are checked on the greedy path and on the
        // beam-search path.
        for (int beam : {1, 5}) {
            DecodeOptions options;
            options.beamSize = beam;
            options.temperatureFallbackCount = 0;
            options.suppressBlank = true;
            options.suppressTokens = unnamed;
            options.withoutTimestamps = true;
            options.noSpeechThreshold = c.noSpeechThreshold;
            options.logProbThreshold = c.logProbThreshold;
            options.firstTokenLogProbThreshold = -1e9f;
            options.compressionRatioThreshold = c.compressionRatioThreshold;
            const Result r = t.transcribe(noise(0.9, 0.2f), options);
            EXPECT_EQ(!r.segments.empty(), c.text) << c.why << ", beam " << beam << ": \"" << r.text() << "\"";
        }
    }
}

// Beams fed in one step, on cache rows shared with their parents, see what each would see
// decoded alone from the start.
TEST_F(DecodingTest, BeamsDecodedTogetherMatchEachDecodedAlone) {
    const HParams& h = model_->hparams();
    kernels::ThreadPool pool(2);
    std::mt19937 rng(5);
    std::normal_distribution<float> n(0.0f, 1.0f);
    // Random values stand in for encoder output of nAudioCtx × nAudioState floats and go straight
    // to setAudio, so no encoder runs here.
    std::vector<float> audio(static_cast<size_t>(h.nAudioCtx) * h.nAudioState);
    for (float& v : audio) v = n(rng);
    const std::vector<int32_t> prompt = {h.sot(), h.noTimestamps()};
    // The index of the prompt's last row, passed as a one-element span so that run returns logits
    // for that row only.
    const int last = static_cast<int>(prompt.size()) - 1;
    std::vector<float> logits;

    Decoder together(*model_, pool);
    together.setAudio(audio.data(), h.nAudioCtx);
    together.run(prompt, {&last, 1}, logits);
    // Two beams from the prompt; then the first one's history taken over by both, one of
    // them a third sequence, the second beam's rows freed.
    Decoder::Sequence a = together.mainSequence(), b = a;
    std::vector<Decoder::Sequence*> beams = {&a, &b};
    // Each beam is fed one token: a gets 300 and b gets 301. logits then holds one nVocab-long row
    // per beam, in beam order.
    together.step(beams, std::vector<int32_t>{300, 301}, logits);
    // c is copied after the step, so it shares a's history of the prompt plus token 300.
    Decoder::Sequence c = a;
    beams = {&a, &c};
    together.keepOnly(std::vector<const Decoder::Sequence*>{&a, &c});
    // Both beams now extend the 300 history: a with 302 and c with 303. Row i of logits must
    // therefore match the alone[i] sequence below.
    together.step(beams, std::vector<int32_t>{302, 303}, logits);

    const std::vector<std::vector<int32_t>> alone = {{300, 302}, {300, 303}};
    Decoder single(*model_, pool);
    single.setAudio(audio.data(), h.nAudioCtx);
    for (size_t i = 0; i < alone.size(); ++i) {
        std::vector<int32_t> tokens = prompt;
        tokens.insert(tokens.end(), alone[i].begin(), alone[i].end());
        const int row = static_cast<int>(tokens.size()) - 1;
        std::vector<float> expected;
        // The reset keeps cache rows from the previous sequence out of each full rerun.
        single.reset();
        single.run(tokens, {&row, 1}, expected);
        double worst = 0;
        for (int32_t v = 0; v < h.nVocab; ++v) {
            // The largest absolute difference over the whole vocabulary must stay below 1e-4 for
            // each beam.
            worst = std::max(worst, double(std::abs(logits[i * h.nVocab + v] - expected[v])));
        }
        EXPECT_LT(worst, 1e-4) << "beam " << i;
    }
}

TEST_F(DecodingTest, ShortAudioIsEmptyAndAbortStops) {
    Transcriber t(model_, 1);
    // 0.05 s is 800 samples, and both this and empty input must give no segments.
    EXPECT_TRUE(t.transcribe(noise(0.05, 0.1f), {}).segments.empty());
    EXPECT_TRUE(t.transcribe({}, {}).segments.empty());
    DecodeOptions options;
    options.abort = [] { return true; };
    // An abort hook that always answers true makes the transcription throw EngineError. prewarm
    // must still succeed on the same transcriber afterwards.
    EXPECT_THROW(t.transcribe(noise(1.0, 0.1f), options), EngineError);
    EXPECT_NO_THROW(t.prewarm());
}

TEST_F(DecodingTest, SameInputSameResult) {
    // The two transcribers differ only in their second constructor argument. With the same seed,
    // sampling at 0.6 must give identical segment texts.
    Transcriber a(model_, 1), b(model_, 2);
    DecodeOptions options;
    options.temperature = 0.6f;  // sampling, seeded
    options.seed = 7;
    options.temperatureFallbackCount = 0;
    const auto pcm = noise(0.9, 0.2f);
    const Result ra = a.transcribe(pcm, options), rb = b.transcribe(pcm, options);
    ASSERT_EQ(ra.segments.size(), rb.segments.size());
    for (size_t i = 0; i < ra.segments.size(); ++i) EXPECT_EQ(ra.segments[i].text, rb.segments[i].text);
}

TEST(ResultText, JoinsWithSpacesAndTrimsTheEnds) {
    Result r;
    r.segments = {{0, 1, " Hello"}, {1, 2, "  world "}, {2, 3, "!\n"}};
    // The pieces are joined with one space each and left untrimmed inside, giving " Hello   world
    // !\n", and only the two ends are trimmed. An empty Result gives "".
    EXPECT_EQ(r.text(), "Hello   world  !");
    EXPECT_EQ(Result{}.text(), "");
}

}  // namespace
}  // namespace murmelo::engine
