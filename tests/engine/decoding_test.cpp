#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "TestModel.h"
#include "engine/Engine.h"
#include "engine/ModelLoader.h"
#include "engine/TokenFilter.h"

namespace murmelo::engine {
namespace {

using test::makeTestModel;
using test::TestModelSpec;

class DecodingTest : public testing::Test {
protected:
    void SetUp() override {
        TestModelSpec shape;
        shape.nTextLayer = 3;  // two decoder layers would turn timestamps off
        shape.nAudioCtx = 50;  // a 1 s window
        shape.weightType = kernels::WeightType::F32;
        bytes_ = makeTestModel(shape).bytes();
        model_ = loadModelFromBytes(bytes_, nullptr);
    }
    std::vector<uint8_t> bytes_;
    std::shared_ptr<const Model> model_;
};

// Which tokens remain possible after the rules, for a few histories.
TEST_F(DecodingTest, TimestampRules) {
    const HParams& h = model_->hparams();
    const int32_t beg = h.timestampBegin(), eot = h.eot(), word = 300;
    DecodeOptions options;
    options.suppressNonSpeech = false;
    TokenFilter filter(*model_, options, /*timestamps=*/true, /*maxTimestamp=*/50);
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
    for (const Case& c : cases) EXPECT_EQ(allowed(c.sampled, c.token), c.allowed) << c.why;

    TokenFilter plain(*model_, options, /*timestamps=*/false, 50);
    std::vector<float> logits(h.nVocab, 0.0f);
    plain.apply(logits, std::vector<int32_t>{});
    EXPECT_FALSE(std::isfinite(logits[beg])) << "no timestamps when they are off";
    EXPECT_FALSE(std::isfinite(logits[220])) << "no blank first";
    EXPECT_TRUE(std::isfinite(logits[word]));
}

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
    options.temperatureFallbackCount = 0;
    options.noSpeechThreshold = 2.0f;  // random weights: keep every window
    options.logProbThreshold = -1e9f;
    std::vector<double> progress;
    options.progress = [&](double p) { progress.push_back(p); };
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

TEST_F(DecodingTest, ShortAudioIsEmptyAndAbortStops) {
    Transcriber t(model_, 1);
    EXPECT_TRUE(t.transcribe(noise(0.05, 0.1f), {}).segments.empty());
    EXPECT_TRUE(t.transcribe({}, {}).segments.empty());
    DecodeOptions options;
    options.abort = [] { return true; };
    EXPECT_THROW(t.transcribe(noise(1.0, 0.1f), options), EngineError);
    EXPECT_NO_THROW(t.prewarm());
}

TEST_F(DecodingTest, SameInputSameResult) {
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
    EXPECT_EQ(r.text(), "Hello   world  !");
    EXPECT_EQ(Result{}.text(), "");
}

}  // namespace
}  // namespace murmelo::engine
