// The trained word models (Whisper and Parakeet) on held-out recordings: the right words,
// and nothing for silence and noise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "engine/Engine.h"
#include "engine/ParakeetModel.h"
#include "engine/ParakeetTranscriber.h"
#include "engine/kernels/Kernels.h"

namespace murmelo::engine {
namespace {

namespace fs = std::filesystem;

// Fixture root in the source tree. The clips, their manifest and the trained models sit beneath
// it.
const fs::path kFixtures = fs::path(MURMELO_SOURCE_DIR) / "tests/fixtures";

// One manifest row: the clip file, the expected transcript, and a mode. "mostly" allows one word
// error, and any other mode needs an exact match.
struct Clip {
    std::string file, expected, mode;
};

// Reads speech/manifest.tsv, one tab-separated clip per line. It skips blank lines, lines starting
// with '#', and the header row whose first field is "file". A missing manifest gives an empty
// list, which the tests assert against.
std::vector<Clip> manifest() {
    std::vector<Clip> clips;
    std::ifstream in(kFixtures / "speech/manifest.tsv");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        Clip c;
        std::getline(fields, c.file, '\t');
        std::getline(fields, c.expected, '\t');
        std::getline(fields, c.mode, '\t');
        if (c.file == "file") continue;  // header row
        clips.push_back(c);
    }
    return clips;
}

// Lower case words without punctuation.
std::vector<std::string> words(const std::string& text) {
    // Every byte that is not a letter or digit becomes a space and letters are lowercased. "Hello,
    // World!" gives {"hello", "world"}, and a text with no letters or digits gives an empty list.
    std::string cleaned;
    for (char ch : text) {
        cleaned += std::isalnum(static_cast<unsigned char>(ch)) ? static_cast<char>(std::tolower(ch)) : ' ';
    }
    std::istringstream in(cleaned);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Word-level Levenshtein distance over two rows that are swapped after each word of a, so prev
// holds the finished row. {"a", "b"} against {"a", "c"} gives 1, and an empty a gives b.size().
size_t wordErrors(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::vector<size_t> prev(b.size() + 1), cur(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) prev[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        cur[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        }
        std::swap(prev, cur);
    }
    return prev[b.size()];
}

// Both fields go straight into DecodeOptions for every clip of a run.
struct Mode {
    bool encodeOnlyNeeded;
    int beamSize;
};

class TrainedModel : public testing::TestWithParam<Mode> {
protected:
    // Skips rather than fails when the trained model fixture is absent. model_ is the f16 model
    // that every test here compares against.
    void SetUp() override {
        const fs::path model = kFixtures / "models/tiny-words.bin";
        if (!fs::exists(model)) GTEST_SKIP() << "no trained model at " << model;
        model_ = Model::load(model.string());
    }
    std::shared_ptr<const Model> model_;
};

TEST_P(TrainedModel, HeldOutPhrasesGiveTheirWordsAndSilenceGivesNothing) {
    const std::vector<Clip> clips = manifest();
    ASSERT_FALSE(clips.empty());
    // One transcriber, with two threads, is reused for every clip.
    Transcriber transcriber(model_, 2);
    DecodeOptions options;
    options.encodeOnlyNeeded = GetParam().encodeOnlyNeeded;
    options.beamSize = GetParam().beamSize;
    for (const Clip& c : clips) {
        const Result r = transcriber.transcribe(readAudioFile((kFixtures / "speech" / c.file).string()), options);
        const auto got = words(r.text()), want = words(c.expected);
        if (c.mode == "mostly") {
            EXPECT_LE(wordErrors(got, want), 1u) << c.file << ": \"" << r.text() << "\"";
        } else {
            EXPECT_EQ(got, want) << c.file << ": \"" << r.text() << "\"";
        }
        // Clips that expect no words must also give no segments at all.
        if (want.empty()) {
            EXPECT_TRUE(r.segments.empty()) << c.file;
        }
    }
}

// The whole window greedily, only the audio, and a beam of 5.
INSTANTIATE_TEST_SUITE_P(Modes, TrainedModel, testing::Values(Mode{false, 1}, Mode{true, 1}, Mode{false, 5}));

// The model's weights written again as `wtype` into `dir`, with the model tools.
fs::path requantised(const fs::path& model, const std::string& wtype, const fs::path& dir) {
    // The output is named after the input's stem plus the type; for example, tiny-words.bin in
    // q8_0 becomes tiny-words-q8_0.bin.
    const fs::path out = dir / (model.stem().string() + "-" + wtype + ".bin");
    fs::create_directories(dir);
    const std::string command = "/usr/bin/python3 " + std::string(MURMELO_SOURCE_DIR) +
                                "/scripts/model/quantize_model.py --wtype " + wtype + " " + model.string() + " " +
                                out.string();
    // A failing script throws std::runtime_error, which gtest reports as a failure of the calling
    // test.
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
    return out;
}

// Quantised weights meet activations rounded to 8 bits per block in the integer kernels; the
// words must stay those of the f16 model, on whichever instruction set this process runs.
TEST_F(TrainedModel, QuantisedWeightsGiveTheWordsOfTheF16Model) {
    // As a TEST_F on the parameterised fixture this still runs SetUp, so it also skips when the
    // model is absent.
    const fs::path f16 = kFixtures / "models/tiny-words.bin";
    const fs::path dir = fs::temp_directory_path() / ("murmelo-speech-test-" + std::to_string(::getpid()));
    // The expected words are those of the f16 model under default options, not the manifest's
    // transcripts.
    Transcriber reference(model_, 2);
    for (const std::string wtype : {"q8_0", "q5_0"}) {
        Transcriber quantised(Model::load(requantised(f16, wtype, dir).string()), 2);
        for (const Clip& c : manifest()) {
            const std::vector<float> pcm = readAudioFile((kFixtures / "speech" / c.file).string());
            const Result want = reference.transcribe(pcm, {}), got = quantised.transcribe(pcm, {});
            EXPECT_EQ(words(got.text()), words(want.text()))
                << wtype << " on " << kernels::activeIsa() << ", " << c.file << ": \"" << got.text() << "\"";
        }
    }
    fs::remove_all(dir);
}

// The Parakeet word model (a FastConformer-TDT) as stored, and its linear weights in q8_0
// with activations rounded to 8 bits per block in the integer kernels: the same phrases,
// each word timed inside its recording and after the one before.
class TrainedParakeet : public testing::TestWithParam<std::string> {};

TEST_P(TrainedParakeet, HeldOutPhrasesGiveTheirTimedWordsAndSilenceGivesNothing) {
    // There is no skip here: this test needs tiny-words-tdt.gguf to be present.
    const fs::path f16 = kFixtures / "models/tiny-words-tdt.gguf";
    const fs::path dir = fs::temp_directory_path() / ("murmelo-speech-test-" + std::to_string(::getpid()));
    fs::path file = f16;
    // The f16 model is used as stored. Any other storage type is first written into the temporary
    // directory by quantize_parakeet.py.
    if (GetParam() != "f16") {
        fs::create_directories(dir);
        file = dir / ("tiny-words-tdt-" + GetParam() + ".gguf");
        const std::string command = "/usr/bin/python3 " + std::string(MURMELO_SOURCE_DIR) +
                                    "/scripts/model/quantize_parakeet.py --wtype " + GetParam() + " " + f16.string() +
                                    " " + file.string();
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    ParakeetTranscriber transcriber(ParakeetModel::load(file.string()), 2);
    const std::vector<Clip> clips = manifest();
    ASSERT_FALSE(clips.empty());
    for (const Clip& c : clips) {
        const std::vector<float> pcm = readAudioFile((kFixtures / "speech" / c.file).string());
        const Result r = transcriber.transcribe(pcm);
        const auto got = words(r.text()), want = words(c.expected);
        const std::string where = GetParam() + " on " + kernels::activeIsa() + ", " + c.file + ": \"" + r.text() + "\"";
        if (c.mode == "mostly") {
            EXPECT_LE(wordErrors(got, want), 1u) << where;
        } else {
            EXPECT_EQ(got, want) << where;
        }
        // There must be one timed word for each normalised word of the text.
        ASSERT_EQ(r.words.size(), got.size()) << where;
        // The clip's length in seconds at 16 kHz.
        const double seconds = pcm.size() / 16000.0;
        for (size_t i = 0; i < r.words.size(); ++i) {
            // Each timed word's own text must normalise to exactly the matching word of the
            // transcript.
            EXPECT_EQ(words(r.words[i].text), std::vector<std::string>{got[i]}) << where;
            EXPECT_LE(r.words[i].start, r.words[i].end) << where << " word " << i;
            // Words never overlap: each starts at or after the previous word's end, and the first
            // starts at or after 0.
            EXPECT_GE(r.words[i].start, i == 0 ? 0.0 : r.words[i - 1].end) << where << " word " << i;
            // A word may end at most 0.08 s, one encoder frame, past the end of the clip.
            EXPECT_LE(r.words[i].end, seconds + 0.08) << where << " word " << i;
        }
        if (want.empty()) {
            EXPECT_TRUE(r.segments.empty()) << where;
        }
    }
    // For "f16" the directory was never created, and remove_all on a missing path removes nothing.
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Storage, TrainedParakeet, testing::Values("f16", "q8_0"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace murmelo::engine
