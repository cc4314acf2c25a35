// Checks the front end, encoder and decoder against the independent numpy
// forward pass in scripts/model/reference.py on random-weight models.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <regex>

#include <unistd.h>

#include "engine/Decoder.h"
#include "engine/Encoder.h"
#include "engine/Engine.h"
#include "engine/LogMel.h"
#include "engine/ModelWeights.h"
#include "TestFiles.h"

namespace murmelo::engine {
namespace {

namespace fs = std::filesystem;
using namespace test;

class Numerics : public testing::Test {
protected:
    // The directory is per process, so parallel test runs do not share files, and it is created on
    // every call, so any test may call it first.
    static fs::path dir() {
        const fs::path d = fs::temp_directory_path() / ("murmelo-numerics-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }
    static std::string script(const char* name) { return std::string(MURMELO_SOURCE_DIR) + "/scripts/model/" + name; }
    // Output of the command goes to py.log, which is printed only when the command exits non-zero.
    static void run(const std::string& command) {
        ASSERT_EQ(std::system((command + " > " + (dir() / "py.log").string() + " 2>&1").c_str()), 0)
            << command << "\n"
            << std::ifstream(dir() / "py.log").rdbuf();
    }
    // Runs once after the whole suite, removing every model, wav and npy file written by its
    // tests.
    static void TearDownTestSuite() { fs::remove_all(dir()); }
};

TEST_F(Numerics, LogMelMatchesTheReference) {
    const fs::path model = dir() / "mel-model.bin", wav = dir() / "tone.wav", mel = dir() / "mel.npy";
    run("/usr/bin/python3 " + script("make_random_model.py") + " --shape test --n-mels 128 --wtype f16 --seed 1 " +
        model.string());
    // 1.37 seconds at 16 kHz is 21920 samples, which the size check below confirms survives the
    // round trip through the wav file.
    writeWav16(wav, testSignal(1.37));
    run("/usr/bin/python3 " + script("reference.py") + " --model " + model.string() + " --wav " + wav.string() +
        " --mel-out " + mel.string());
    auto m = Model::load(model.string());
    kernels::ThreadPool pool(2);
    const std::vector<float> pcm = readAudioFile(wav.string());
    ASSERT_EQ(pcm.size(), size_t(1.37 * 16000));
    // 3000 frames is the requested spectrogram length, so frames past contentFrames hold padding
    // rather than signal.
    const Spectrogram ours = computeLogMel(pcm, m->weights(), 3000, pool);
    const Array2D ref = loadNpy(mel);
    ASSERT_EQ(ref.rows, 128);
    ASSERT_EQ(ref.cols, ours.frames);
    double maxDiff = 0;
    for (size_t i = 0; i < ref.data.size(); ++i)
        maxDiff = std::max(maxDiff, double(std::abs(ours.data[i] - ref.data[i])));
    EXPECT_LT(maxDiff, 1e-4);
    // Spot checks cover the first frames, the first frame after the content, and the last frame,
    // in the lowest, a middle and the highest of the 128 bands.
    for (int64_t f : {int64_t(0), int64_t(1), int64_t(50), ours.contentFrames, ours.frames - 1}) {
        for (int b : {0, 60, 127}) {
            EXPECT_NEAR(ours.at(b, f), ref.data[b * ref.cols + f], 1e-4) << "band " << b << " frame " << f;
        }
    }
}

struct Case {
    const char* wtype;
    bool multilingual;
    int audioCtx;  // 0 = the model's whole window
    double tolerance;
};

class ForwardPass : public Numerics, public testing::WithParamInterface<Case> {};

TEST_P(ForwardPass, EncoderAndDecoderMatchTheReference) {
    const Case c = GetParam();
    const std::string tag = std::string(c.wtype) + (c.multilingual ? "-ml" : "") + std::to_string(c.audioCtx);
    const fs::path model = dir() / (tag + ".bin"), melPath = dir() / (tag + "-mel.npy"), out = dir() / tag;
    run("/usr/bin/python3 " + script("make_random_model.py") + " --shape test --n-audio-ctx 96 --wtype " + c.wtype +
        (c.multilingual ? " --multilingual" : "") + " --seed 5 " + model.string());
    auto m = Model::load(model.string());
    const HParams& hp = m->hparams();
    kernels::ThreadPool pool(2);

    // The signal is rescaled by 32768 so that it has the same scale as the pcm that readAudioFile
    // returns in the other test.
    std::vector<float> pcm(testSignal(1.5).size());
    const auto signal = testSignal(1.5);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = signal[i] / 32768.0f;
    // The encoder consumes two mel frames per output row: with audioCtx 40 the window has 80
    // frames and the reference encoder output has 40 rows.
    const Spectrogram mel = computeLogMel(pcm, m->weights(), 2 * hp.nAudioCtx, pool);
    const int nCtx = c.audioCtx ? c.audioCtx : hp.nAudioCtx;
    // Band-major copy of the first 2*nCtx frames into a flat array, the layout saveNpy writes as
    // an nMels by 2*nCtx matrix.
    std::vector<float> window(static_cast<size_t>(hp.nMels) * 2 * nCtx);
    for (int b = 0; b < hp.nMels; ++b) {
        for (int f = 0; f < 2 * nCtx; ++f) window[b * 2 * nCtx + f] = mel.at(b, f);
    }
    saveNpy(melPath, window.data(), hp.nMels, 2 * nCtx);

    // Multilingual models get a language and task token after sot; then come a timestamp, three
    // text tokens and a later timestamp, so the prompt has 6 or 8 tokens.
    std::vector<int32_t> tokens{hp.sot()};
    if (hp.isMultilingual()) tokens.insert(tokens.end(), {hp.languageToken(2), hp.transcribe()});
    tokens.insert(tokens.end(), {hp.timestampBegin(), 300, 1000, 220, hp.timestampBegin() + 20});
    std::string list;
    for (int32_t t : tokens) list += (list.empty() ? "" : ",") + std::to_string(t);
    run("/usr/bin/python3 " + script("reference.py") + " --model " + model.string() + " --mel " + melPath.string() +
        " --tokens " + list + " --audio-ctx " + std::to_string(nCtx) + " --out " + out.string());

    Encoder encoder(*m, pool);
    ASSERT_TRUE(encoder.run(mel, 0, nCtx, nullptr));
    const Array2D refEnc = loadNpy(out / "encoder.npy");
    ASSERT_EQ(refEnc.rows, nCtx);
    ASSERT_EQ(refEnc.cols, hp.nAudioState);
    EXPECT_LT(relativeError(encoder.output().data(), refEnc), c.tolerance);

    // The prompt in two pieces, so that the cache is used as well as filled.
    Decoder decoder(*m, pool);
    decoder.setAudio(encoder.output().data(), nCtx);
    // With 6 tokens the first call feeds 4 and the second 2; row indices restart at 0 in the
    // second call because they index its own tokens.
    const size_t split = tokens.size() - 2;
    std::vector<int> rowsA(split), rowsB(2);
    for (size_t i = 0; i < split; ++i) rowsA[i] = static_cast<int>(i);
    rowsB = {0, 1};
    std::vector<float> logitsA, logitsB;
    decoder.run(std::span(tokens).first(split), rowsA, logitsA);
    decoder.run(std::span(tokens).subspan(split), rowsB, logitsB);
    // Appending the second call's logits gives one row per prompt token in order, matching the
    // reference matrix row for row.
    logitsA.insert(logitsA.end(), logitsB.begin(), logitsB.end());
    const Array2D refLogits = loadNpy(out / "logits.npy");
    ASSERT_EQ(refLogits.rows, static_cast<int64_t>(tokens.size()));
    ASSERT_EQ(refLogits.cols, hp.nVocab);
    EXPECT_LT(relativeError(logitsA.data(), refLogits), c.tolerance);
}

// Quantised weights meet 8-bit quantised activations in the kernels: looser.
INSTANTIATE_TEST_SUITE_P(Types, ForwardPass,
                         testing::Values(Case{"f32", false, 0, 1e-4}, Case{"f16", true, 0, 1e-3},
                                         Case{"q8_0", false, 0, 3e-2}, Case{"q5_0", true, 0, 3e-2},
                                         Case{"f32", true, 40, 1e-4}));

}  // namespace
}  // namespace murmelo::engine
