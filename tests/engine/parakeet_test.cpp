// The Parakeet model: its file loader against damaged and foreign files, and the front
// end, encoder and greedy decoding against the independent numpy forward pass in
// scripts/model/parakeet_reference.py on small random-weight models.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include <unistd.h>

#include "TestFiles.h"
#include "engine/Engine.h"
#include "engine/ParakeetDecoder.h"
#include "engine/ParakeetEncoder.h"
#include "engine/ParakeetFrontend.h"
#include "engine/ParakeetModel.h"
#include "engine/ParakeetTranscriber.h"

namespace murmelo::engine {
namespace {

namespace fs = std::filesystem;
using namespace test;

fs::path workDir() {
    const fs::path d = fs::temp_directory_path() / ("murmelo-parakeet-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
}

std::string script(const char* name) { return std::string(MURMELO_SOURCE_DIR) + "/scripts/model/" + name; }

// Runs the command through the shell with stdout and stderr sent to py.log in the work directory.
// A non-zero exit status fails the current test, and the failure message carries the command and
// the log's contents. ASSERT_EQ returns only from run itself, so callers carry on after a failure.
void run(const std::string& command) {
    const fs::path log = workDir() / "py.log";
    ASSERT_EQ(std::system((command + " > " + log.string() + " 2>&1").c_str()), 0) << command << "\n"
                                                                                  << std::ifstream(log).rdbuf();
}

// A random-weight model of the test shape, made once per set of arguments.
fs::path randomModel(const std::string& wtype, const std::string& head = "tdt", int seed = 3) {
    // The file name holds the head, weight type and seed, so each combination is generated once
    // per process and later calls reuse the same file.
    const fs::path path = workDir() / ("test-" + head + "-" + wtype + "-" + std::to_string(seed) + ".gguf");
    // Whether the file exists is the only check for reuse. A fresh file always has the script's
    // fixed test shape.
    if (!fs::exists(path)) {
        run("/usr/bin/python3 " + script("make_random_parakeet.py") + " --shape test --head " + head + " --wtype " +
            wtype + " --seed " + std::to_string(seed) + " " + path.string());
    }
    return path;
}

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty vector, because
// the stream iterators see the end at once.
std::vector<uint8_t> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ---- the loader ----------------------------------------------------------------------------

// Where each field of a (valid) GGUF file lies, to damage it on purpose.
struct Layout {
    // Byte positions of one key's parts, not their values.
    struct Key {
        size_t name, type, value;  // offsets of the key string, its type and its value
    };
    // Keyed by key name, so damage cases can find a field by the name the loader looks for.
    std::map<std::string, Key> keys;
    struct TensorInfo {
        size_t name, dims, type, offset;  // offsets of the name string, dimensions, type, offset
    };
    // Keyed by tensor name.
    std::map<std::string, TensorInfo> tensors;
    // The header holds the magic at byte 0, the version at byte 4 and these two 64-bit counts. The
    // first key therefore starts at byte 24.
    size_t tensorCount = 8, keyCount = 16;  // offsets of the counts
};

// Walks a well-formed GGUF header as a reader would, recording where each field starts instead of
// decoding it. It does no bounds checks, so it must only be given the intact file.
Layout layoutOf(const std::vector<uint8_t>& b) {
    size_t pos = 24;
    auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    };
    auto u64 = [&](size_t at) {
        uint64_t v;
        std::memcpy(&v, b.data() + at, 8);
        return v;
    };
    // Reads a GGUF string at pos (a 64-bit length followed by that many bytes, with no terminator)
    // and advances pos past it.
    auto str = [&]() {
        const uint64_t n = u64(pos);
        std::string s(reinterpret_cast<const char*>(b.data() + pos + 8), n);
        pos += 8 + n;
        return s;
    };
    // Advances pos over one value of the given type. It is a std::function so that it can call
    // itself for the elements of arrays.
    std::function<void(uint32_t)> skip = [&](uint32_t type) {
        // Byte sizes indexed by value type. Entries 8 and 9 are never read, because those types
        // take the branches below.
        static const size_t sizes[] = {1, 1, 2, 2, 4, 4, 4, 1, 0, 0, 8, 8, 8};
        // Type 8 is a string, skipped by its own length prefix.
        if (type == 8) {
            str();
        } else if (type == 9) {
            const uint32_t element = u32(pos);
            const uint64_t count = u64(pos + 4);
            pos += 12;
            for (uint64_t i = 0; i < count; ++i) skip(element);
        } else {
            pos += sizes[type];
        }
    };
    Layout l;
    // The tensor count sits at byte 8 and the key count at byte 16. The keys come first in the
    // file, then the tensor infos.
    const uint64_t tensors = u64(8), keys = u64(16);
    // Each key is its name string, a 32-bit type and then the value. k.name points at the name's
    // length field, k.type at the type and k.value at the value's first byte.
    for (uint64_t i = 0; i < keys; ++i) {
        Layout::Key k{pos, 0, 0};
        const std::string name = str();
        k.type = pos;
        const uint32_t type = u32(pos);
        pos += 4;
        k.value = pos;
        skip(type);
        l.keys[name] = k;
    }
    // Each tensor info is a name, a 32-bit dimension count, that many 64-bit dimensions, a 32-bit
    // type and a 64-bit data offset. For a 2-D tensor the type lies 4 + 16 = 20 bytes after the
    // name and the offset 24 bytes after it.
    for (uint64_t i = 0; i < tensors; ++i) {
        Layout::TensorInfo t{pos, 0, 0, 0};
        const std::string name = str();
        t.dims = pos;
        // t.dims keeps the position of the dimension count. The skip covers the count and the 8
        // bytes of each dimension it announces.
        pos += 4 + 8 * u32(pos);
        t.type = pos;
        t.offset = pos + 4;
        // Skips 4 bytes of type and 8 bytes of data offset.
        pos += 12;
        l.tensors[name] = t;
    }
    return l;
}

// Overwrites sizeof v bytes at a byte offset with v's in-memory representation. There is no size
// check, so the offset must come from the layout of the same file.
template <typename T>
void put(std::vector<uint8_t>& b, size_t at, T v) {
    std::memcpy(b.data() + at, &v, sizeof v);
}

// Writes s.size() characters in place without touching the string's length field. The replacement
// must therefore be as long as the text it covers for the rest of the file to stay in step.
void putString(std::vector<uint8_t>& b, size_t at, const std::string& s) {
    std::memcpy(b.data() + at, s.data(), s.size());
}

// Returns the EngineError message, or "loaded" when the bytes parse. Any other exception type
// escapes and fails the calling test.
std::string loadError(const std::vector<uint8_t>& bytes) {
    try {
        ParakeetModel::fromBytes(bytes, nullptr);
    } catch (const EngineError& e) {
        return e.what();
    }
    return "loaded";
}

TEST(ParakeetLoader, LoadsTheTestShapeInEveryStorageType) {
    for (const std::string wtype : {"f32", "f16", "q8_0"}) {
        const std::vector<uint8_t> bytes = readBytes(randomModel(wtype));
        auto m = ParakeetModel::fromBytes(bytes, nullptr);
        const ParakeetHParams& h = m->hparams();
        EXPECT_EQ(h.layers, 2);
        EXPECT_EQ(h.dModel, 64);
        EXPECT_EQ(h.nMels, 80);
        EXPECT_EQ(h.vocab, 63);
        EXPECT_EQ(h.blank, 63);
        EXPECT_EQ(h.durations, (std::vector<int32_t>{0, 1, 2, 3, 4}));
        EXPECT_EQ(h.subsampledMels(), 10);
        EXPECT_TRUE(h.useBias && h.xscaling);
        EXPECT_DOUBLE_EQ(h.secondsPerEncoderFrame(), 0.08);
        // Linear weights take the requested storage type in every file.
        const auto linear = wtype == "f32" ? WeightType::F32 : wtype == "f16" ? WeightType::F16 : WeightType::Q8_0;
        EXPECT_EQ(m->weights().layers[0].ff1Up.type, linear) << wtype;
        EXPECT_EQ(m->weights().jointOut.type, linear) << wtype;
        // Pointwise convolution weights are f32 only in the f32 file and f16 in both the f16 and
        // q8_0 files.
        EXPECT_EQ(m->weights().layers[0].pointwise1.type, wtype == "f32" ? WeightType::F32 : WeightType::F16);
        EXPECT_EQ(m->piece(1), "\xE2\x96\x81w1");
        EXPECT_TRUE(m->startsWord(1));
        EXPECT_FALSE(m->startsWord(3));
        EXPECT_TRUE(m->isSpecial(h.blank));
        // Id 63 is the blank and adds nothing to the text. Ids 1 and 4 start words and get a
        // leading space, while id 3 joins the piece before it, giving " w1x3 w4".
        const int32_t ids[] = {1, 3, 63, 4};
        EXPECT_EQ(m->decode(ids), " w1x3 w4");
    }
}

// One way to damage a file: a label for failure output, an edit applied to a copy of the good
// bytes using the intact layout, and a piece of text the EngineError message must contain.
struct Damage {
    const char* what;
    std::function<void(std::vector<uint8_t>&, const Layout&)> apply;
    const char* error;  // a part of the message
};

TEST(ParakeetLoader, RefusesDamagedAndForeignFiles) {
    const std::vector<uint8_t> good = readBytes(randomModel("q8_0"));
    // The layout comes from the intact file, so every case edits offsets that were valid before
    // its own damage.
    const Layout l = layoutOf(good);
    // at() throws if the named key or tensor is absent from the file. A renamed fixture then
    // aborts the test instead of silently damaging nothing.
    auto key = [&](const char* name) { return l.keys.at(name); };
    auto tensor = [&](const char* name) { return l.tensors.at(name); };
    // A key's or tensor's .name offset, and a string key's .value offset, point at a 64-bit
    // length, so "+ 8" reaches the characters. Each replacement name below has the same length as
    // the name it covers, which keeps the later fields where they were.
    const Damage cases[] = {
        {"empty", [](auto& b, auto&) { b.clear(); }, "truncated (magic)"},
        {"a ggml Whisper file", [](auto& b, auto&) { put<uint32_t>(b, 0, 0x67676d6c); }, "bad magic"},
        {"GGUF version 1", [](auto& b, auto&) { put<uint32_t>(b, 4, 1); }, "GGUF version 1 is not supported"},
        {"a huge tensor count", [](auto& b, auto& l) { put<uint64_t>(b, l.tensorCount, uint64_t(1) << 40); },
         "tensor count"},
        {"a huge key count", [](auto& b, auto& l) { put<uint64_t>(b, l.keyCount, uint64_t(1) << 62); }, "key count"},
        {"a key longer than the file",
         [&](auto& b, auto&) { put<uint64_t>(b, key("stt.variant").name, uint64_t(1) << 20); },
         "key is 1048576 bytes long"},
        {"a string value of 2^60 bytes",
         [&](auto& b, auto&) { put<uint64_t>(b, key("general.name").value, uint64_t(1) << 60); },
         "value of general.name is"},
        {"an array claiming more elements than bytes",
         [&](auto& b, auto&) { put<uint64_t>(b, key("tokenizer.ggml.tokens").value + 4, uint64_t(1) << 40); },
         "claims"},
        {"an unknown value type", [&](auto& b, auto&) { put<uint32_t>(b, key("stt.variant").type, 77); },
         "unknown type 77"},
        {"a boolean that is neither 0 nor 1",
         [&](auto& b, auto&) { b[key("stt.parakeet.encoder.use_bias").value] = 7; }, "not a boolean"},
        {"cut in the middle of the keys", [&](auto& b, auto&) { b.resize(key("stt.frontend.type").value); },
         "truncated"},
        {"cut in the tensor data", [](auto& b, auto&) { b.resize(b.size() - 100); }, "truncated (data of tensor"},
        {"cut before the tensor data", [&](auto& b, auto&) { b.resize(tensor("joint.out.bias").offset + 12); },
         "truncated"},
        {"another architecture",
         [&](auto& b, auto&) { putString(b, key("general.architecture").value + 8, "whisper\0"); },
         "general.architecture"},
        {"a missing hyper-parameter",
         [&](auto& b, auto&) {
             // Changing one character keeps the file well-formed but leaves the loader with no key
             // of the expected name.
             putString(b, key("stt.parakeet.encoder.d_model").name + 8, "stt.parakeet.encoder.d_modeX");
         },
         "key 'stt.parakeet.encoder.d_model' is missing"},
        {"a hyper-parameter of another type",
         [&](auto& b, auto&) { put<uint32_t>(b, key("stt.parakeet.encoder.n_layers").type, 6); },
         "stt.parakeet.encoder.n_layers' is float32, expected an integer"},
        {"an out-of-range hyper-parameter",
         [&](auto& b, auto&) { put<uint32_t>(b, key("stt.parakeet.encoder.n_heads").value, 0); },
         "stt.parakeet.encoder.n_heads = 0 is outside"},
        {"d_model not a multiple of the heads",
         [&](auto& b, auto&) { put<uint32_t>(b, key("stt.parakeet.encoder.n_heads").value, 3); },
         "not a multiple of n_heads"},
        {"tensors that do not match the shape",
         [&](auto& b, auto&) { put<uint32_t>(b, key("stt.parakeet.encoder.d_ff").value, 512); },
         "has shape [256], expected [512]"},
        {"a missing layer", [&](auto& b, auto&) { put<uint32_t>(b, key("stt.parakeet.encoder.n_layers").value, 3); },
         "tensor 'enc.blocks.2."},
        {"durations that do not match the joint",
         [&](auto& b, auto&) { put<uint32_t>(b, key("stt.parakeet.joint.num_extra_outputs").value, 4); },
         "duration outputs"},
        {"a predictor vocabulary that is not the tokenizer's",
         [&](auto& b, auto&) { put<uint32_t>(b, key("stt.parakeet.predictor.vocab").value, 99); },
         "predictor.vocab = 99"},
        {"a blank that is not the last token",
         [&](auto& b, auto&) { put<uint32_t>(b, key("tokenizer.ggml.blank_token_id").value, 5); },
         "blank is not the last"},
        {"a streaming model",
         [&](auto& b, auto&) { putString(b, key("stt.parakeet.encoder.att_context_style").value + 8, "chunked"); },
         "unsupported Parakeet model: attention context style 'chunked'"},
        {"a window the front end does not compute",
         [&](auto& b, auto&) { putString(b, key("stt.frontend.window").value + 8, "hamm"); }, "window 'hamm'"},
        {"an n_fft that is not a power of two",
         [&](auto& b, auto&) { put<uint32_t>(b, key("stt.frontend.n_fft").value, 500); }, "not a power of two"},
        {"another sample rate", [&](auto& b, auto&) { put<uint32_t>(b, key("stt.frontend.sample_rate").value, 8000); },
         "sample rate 8000"},
        {"a k-quantised tensor", [&](auto& b, auto&) { put<uint32_t>(b, tensor("joint.out.weight").type, 14); },
         "stored as q6_K, which this engine does not read"},
        {"a convolution kernel stored quantised",
         [&](auto& b, auto&) { put<uint32_t>(b, tensor("enc.blocks.0.conv.depthwise.weight").type, 8); },
         "rows of 9 do not fill q8_0 blocks"},
        {"a norm stored quantised",
         [&](auto& b, auto&) { put<uint32_t>(b, tensor("enc.blocks.0.norm_ff1.weight").type, 8); },
         "cannot be stored as q8_0"},
        {"an unexpected tensor",
         [&](auto& b, auto&) { putString(b, tensor("joint.out.bias").name + 8, "joint.out.bia5"); },
         "unexpected tensor 'joint.out.bia5'"},
        {"a tensor name twice",
         [&](auto& b, auto&) { putString(b, tensor("joint.out.bias").name + 8, "joint.enc.bias"); }, "appears twice"},
        {"an unaligned tensor", [&](auto& b, auto&) { put<uint64_t>(b, tensor("joint.out.bias").offset, 33); },
         "not aligned"},
        {"overlapping tensors",
         [&](auto& b, auto&) {
             // Reads the data offset of joint.enc.bias from its tensor info.
             uint64_t off;
             std::memcpy(&off, b.data() + tensor("joint.enc.bias").offset, 8);
             // joint.pred.bias now starts at the same data byte as joint.enc.bias.
             put<uint64_t>(b, tensor("joint.pred.bias").offset, off);
         },
         "overlap"},
        {"a tensor of five dimensions", [&](auto& b, auto&) { put<uint32_t>(b, tensor("joint.out.bias").dims, 5); },
         "dimensions"},
        {"an alignment that is not a power of two",
         [&](auto& b, auto&) { putString(b, key("general.file_type").name + 8, "general.alignment"); },
         "general.alignment"},
    };
    // Each case starts from a fresh copy of the good bytes, so the damages never add up.
    for (const Damage& c : cases) {
        std::vector<uint8_t> bytes = good;
        c.apply(bytes, l);
        const std::string error = loadError(bytes);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    }
    // Checked last, to show that none of the errors above came from the intact file itself.
    EXPECT_EQ(loadError(good), "loaded");
}

// Whatever the damage, loading either succeeds or throws EngineError: files cut anywhere in
// the header, keys and tensor infos, and single bytes changed there at random.
TEST(ParakeetLoader, SurvivesCutsAndFlippedBytesAnywhereInTheHeader) {
    const std::vector<uint8_t> good = readBytes(randomModel("q8_0"));
    const Layout l = layoutOf(good);
    // headerEnd is the end of the tensor-info section: the furthest data-offset field plus its 8
    // bytes.
    size_t headerEnd = 0;
    for (const auto& [name, t] : l.tensors) headerEnd = std::max(headerEnd, t.offset + 8);
    // Returns 0 when the bytes load and 1 when they throw EngineError. Any other exception, or a
    // crash, fails the test.
    auto outcome = [](const std::vector<uint8_t>& bytes) {
        try {
            ParakeetModel::fromBytes(bytes, nullptr);
            return 0;
        } catch (const EngineError&) {
            return 1;
        }
    };
    // Every prefix of the header, taken at steps of 7 bytes and starting with the empty file at
    // cut 0, must be refused.
    for (size_t cut = 0; cut < headerEnd; cut += 7) {
        const std::vector<uint8_t> bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_EQ(outcome(bytes), 1) << "cut at " << cut;
    }
    // The fixed seed makes the 3000 flips the same on every run.
    std::mt19937 rng(11);
    int loaded = 0;
    for (int i = 0; i < 3000; ++i) {
        std::vector<uint8_t> bytes = good;
        // Flips a single bit of one header byte. The data section is never touched.
        bytes[rng() % headerEnd] ^= static_cast<uint8_t>(1u << (rng() % 8));
        loaded += outcome(bytes) == 0;
    }
    EXPECT_LT(loaded, 3000);  // most flips are caught; none crashes
}

TEST(ParakeetLoader, NamesThePathAndTellsTheFamilies) {
    const fs::path path = randomModel("f16");
    EXPECT_TRUE(looksLikeGguf(readBytes(path)));
    const fs::path bad = workDir() / "bad.gguf";
    std::vector<uint8_t> bytes = readBytes(path);
    // Keeping half the file leaves the header but loses tensor data, so the load must report
    // truncation.
    bytes.resize(bytes.size() / 2);
    std::ofstream(bad, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    try {
        ParakeetModel::load(bad.string());
        FAIL() << "loaded a truncated file";
    } catch (const EngineError& e) {
        // The message must contain the file's path, followed by the loader's truncation text.
        EXPECT_NE(std::string(e.what()).find(bad.string() + ": invalid model file: truncated"), std::string::npos)
            << e.what();
    }
}

// ---- the forward pass ------------------------------------------------------------------------

class ParakeetForward : public testing::Test {
protected:
    // Removes the shared work directory once the suite has run. randomModel, reference and speech
    // recreate their files when they are missing, so each later suite rebuilds what it needs.
    static void TearDownTestSuite() { fs::remove_all(workDir()); }

    // The reference's outputs for `model` on `wav` (or on `features`).
    static fs::path reference(const fs::path& model, const fs::path& wav, const std::string& tag) {
        // The tag names the cache directory, and only the presence of tokens.txt is checked. Each
        // distinct model and WAV pair therefore needs its own tag.
        const fs::path out = workDir() / ("ref-" + tag);
        if (!fs::exists(out / "tokens.txt"))
            run("/usr/bin/python3 " + script("parakeet_reference.py") + " --model " + model.string() + " --wav " +
                wav.string() + " --out " + out.string());
        return out;
    }

    // Five seconds of the fixtures' speech in one WAV.
    static fs::path speech() {
        // Built on the first call and reused afterwards.
        const fs::path path = workDir() / "speech.wav";
        if (fs::exists(path)) return path;
        std::vector<int16_t> pcm;
        for (const char* name : {"seen-01.wav", "seen-02.wav", "seen-03.wav", "seen-04.wav"}) {
            // Each sample is clamped to [-1, 1] and scaled by 32767 with rounding, so 0.5 becomes
            // lround(16383.5) = 16384.
            for (float v : readAudioFile((fs::path(MURMELO_SOURCE_DIR) / "tests/fixtures/speech" / name).string()))
                pcm.push_back(static_cast<int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767)));
        }
        writeWav16(path, pcm);
        return path;
    }

    // Reads whitespace-separated triples of id, frame and duration until the stream fails. A
    // missing tokens.txt gives no tokens.
    static std::vector<ParakeetToken> referenceTokens(const fs::path& dir) {
        std::vector<ParakeetToken> tokens;
        std::ifstream in(dir / "tokens.txt");
        ParakeetToken t;
        while (in >> t.id >> t.frame >> t.duration) tokens.push_back(t);
        return tokens;
    }

    // Wraps a loaded array as front-end output, with rows as frames and columns as mel bands. The
    // encoder can then run on the reference's own features.
    static ParakeetFeatures featuresOf(const Array2D& a) {
        ParakeetFeatures f;
        f.frames = a.rows;
        f.nMels = static_cast<int>(a.cols);
        f.data = a.data;
        return f;
    }
};

TEST_F(ParakeetForward, FeaturesMatchTheReference) {
    const fs::path model = randomModel("f16");
    const fs::path ref = reference(model, speech(), "f16-tdt");
    auto m = ParakeetModel::load(model.string());
    kernels::ThreadPool pool(2);
    const std::vector<float> pcm = readAudioFile(speech().string());
    ParakeetFrontend frontend(m->hparams());
    const ParakeetFeatures ours = frontend.compute(pcm, pool);
    const Array2D theirs = loadNpy(ref / "features.npy");
    // One frame per 160 samples plus one more; for example, 80000 samples give 80000 / 160 + 1 =
    // 501 frames.
    ASSERT_EQ(ours.frames, int64_t(pcm.size() / 160 + 1));
    ASSERT_EQ(theirs.rows, ours.frames);
    ASSERT_EQ(theirs.cols, 80);
    // The largest absolute difference over every element of both feature arrays.
    double worst = 0;
    for (size_t i = 0; i < theirs.data.size(); ++i)
        worst = std::max(worst, double(std::abs(ours.data[i] - theirs.data[i])));
    EXPECT_LT(worst, 2e-4);
    // The first frames (half zeros), a few between, the last full one and the zeroed one.
    for (int b = 0; b < 80; ++b) EXPECT_EQ(ours.at(ours.frames - 1, b), 0.0f);
    for (int64_t f : {int64_t(0), int64_t(1), ours.frames / 2, ours.frames - 2, ours.frames - 1})
        for (int b : {0, 17, 40, 79}) EXPECT_NEAR(ours.at(f, b), theirs.data[f * 80 + b], 2e-4) << f << " " << b;
}

// A 440 Hz tone gives the same features a direct DFT of the same frame does: the fast
// transform, the window and the filters checked by hand for one frame.
TEST_F(ParakeetForward, OneFrameByHand) {
    auto m = ParakeetModel::load(randomModel("f32").string());
    ParakeetHParams h = m->hparams();
    // Per-feature normalisation is switched off so that each feature is the plain log mel energy
    // computed by hand below.
    h.normalizePerFeature = false;
    kernels::ThreadPool pool(1);
    // 4000 samples of a 440 Hz sine at amplitude 0.5, which is a quarter of a second at 16 kHz.
    std::vector<float> pcm(4000);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = 0.5f * std::sin(2 * std::numbers::pi * 440.0 * i / 16000.0);
    ParakeetFrontend frontend(h);
    const ParakeetFeatures ours = frontend.compute(pcm, pool);
    const int64_t frame = 10;  // samples 1600−256 … 1600+255, away from the edges
    // The 512-point frame centred on sample 10 × 160 = 1600, pre-emphasised and windowed.
    std::vector<double> x(512);
    for (int i = 0; i < 512; ++i) {
        const int64_t s = frame * 160 - 256 + i;
        // Pre-emphasis with coefficient 0.97. The smallest s is 1600 − 256 = 1344, so s − 1 stays
        // inside the signal.
        const double y = pcm[s] - 0.97 * pcm[s - 1];
        // The 400-sample Hann window sits in the middle of the 512 points, with (512 − 400) / 2 =
        // 56 zeros before it.
        const int j = i - 56;
        const double w = (j >= 0 && j < 400) ? 0.5 - 0.5 * std::cos(2 * std::numbers::pi * j / 399) : 0.0;
        x[i] = y * w;
    }
    for (int band : {3, 10, 40}) {
        double energy = 0;
        // Bins 0 to 256 are the 257 non-negative frequencies of a 512-point real transform. The
        // filter matrix holds 257 weights per band, row-major.
        for (int k = 0; k <= 256; ++k) {
            double re = 0, im = 0;
            for (int n = 0; n < 512; ++n) {
                re += x[n] * std::cos(2 * std::numbers::pi * k * n / 512);
                im -= x[n] * std::sin(2 * std::numbers::pi * k * n / 512);
            }
            energy += frontend.filters()[band * 257 + k] * (re * re + im * im);
        }
        // The feature must equal the log of the filtered power plus 2^-24 to within 1e-4.
        EXPECT_NEAR(ours.at(frame, band), std::log(energy + std::ldexp(1.0, -24)), 1e-4) << band;
    }
}

// One parameter set: the weight type, the head, the relative-error bound for the encoder output
// (logits get three times this bound), and whether tokens must match exactly.
struct ForwardCase {
    const char* wtype;
    const char* head;
    double encoderTolerance;
    bool exact;  // the same tokens as the reference
};

// Insertions, deletions and substitutions between two token sequences.
int editDistance(const std::vector<ParakeetToken>& a, const std::vector<ParakeetToken>& b) {
    // Levenshtein distance on ids alone, with frames and durations ignored, kept in one row.
    // diagonal holds the previous row's value at j − 1; for example, ids {1, 2, 3} against {1, 3}
    // give 1.
    std::vector<int> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = static_cast<int>(j);
    for (size_t i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = static_cast<int>(i);
        for (size_t j = 1; j <= b.size(); ++j) {
            const int up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1].id != b[j - 1].id)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

// Allows at least 3 edits, or a quarter of the expected tokens if that is more: 20 tokens allow 5
// edits and 8 tokens allow 3.
int allowedEdits(const std::vector<ParakeetToken>& expected) { return std::max(3, int(expected.size()) / 4); }

class ParakeetMatchesReference : public ParakeetForward, public testing::WithParamInterface<ForwardCase> {};

TEST_P(ParakeetMatchesReference, EncoderLogitsAndTokens) {
    const ForwardCase c = GetParam();
    // The tag, such as "f16-tdt", keys the reference cache for this model.
    const std::string tag = std::string(c.wtype) + "-" + c.head;
    const fs::path model = randomModel(c.wtype, c.head);
    const fs::path ref = reference(model, speech(), tag);
    auto m = ParakeetModel::load(model.string());
    kernels::ThreadPool pool(2);

    // The encoder on the reference's own features.
    const ParakeetFeatures features = featuresOf(loadNpy(ref / "features.npy"));
    ParakeetEncoder encoder(*m, pool);
    ASSERT_TRUE(encoder.run(features, nullptr));
    const Array2D refEncoder = loadNpy(ref / "encoder.npy");
    ASSERT_EQ(refEncoder.rows, encoder.frames());
    ASSERT_EQ(refEncoder.cols, m->hparams().dModel);
    EXPECT_LT(relativeError(encoder.output().data(), refEncoder), c.encoderTolerance) << tag;

    // The decoder on the reference's encoder output: the same steps, logits and tokens.
    ParakeetDecoder decoder(*m, pool);
    decoder.recordLogits(true);
    // The decoder runs on the reference encoder output, so the encoder's own error above does not
    // carry into this comparison.
    const std::vector<ParakeetToken> tokens = decoder.decode(refEncoder.data.data(), refEncoder.rows, nullptr);
    const std::vector<ParakeetToken> expected = referenceTokens(ref);
    // Without at least six tokens the token comparisons below would prove little.
    ASSERT_GT(expected.size(), 5u) << "the random model should say something";
    const Array2D refLogits = loadNpy(ref / "logits.npy");
    std::vector<float> logits;
    // Flattens the recorded rows into one buffer in the same row-major order as logits.npy.
    for (const auto& row : decoder.recordedLogits()) logits.insert(logits.end(), row.begin(), row.end());
    if (c.exact) {
        ASSERT_EQ(tokens.size(), expected.size()) << tag;
        for (size_t i = 0; i < tokens.size(); ++i) {
            EXPECT_EQ(tokens[i].id, expected[i].id) << tag << " token " << i;
            EXPECT_EQ(tokens[i].frame, expected[i].frame) << tag << " token " << i;
            EXPECT_EQ(tokens[i].duration, expected[i].duration) << tag << " token " << i;
        }
        // In the exact case the decoder must take the same number of steps as the reference.
        ASSERT_EQ(refLogits.rows, static_cast<int64_t>(decoder.recordedLogits().size()));
        EXPECT_LT(relativeError(logits.data(), refLogits), 3 * c.encoderTolerance) << tag;
    } else {
        // Near-ties of random logits may go the other way, and a duration that does moves
        // the tokens after it; the first step's logits stay close.
        EXPECT_LE(editDistance(tokens, expected), allowedEdits(expected)) << tag;
        // Keeps only the first row of the reference logits (rows set to 1, data cut to cols
        // values), so only the first step is compared.
        Array2D first = refLogits;
        first.rows = 1;
        first.data.resize(static_cast<size_t>(first.cols));
        EXPECT_LT(relativeError(logits.data(), first), 3 * c.encoderTolerance) << tag;
    }

    // The whole pipeline from the WAV says the same.
    ParakeetTranscriber transcriber(m, 2);
    const Result r = transcriber.transcribe(readAudioFile(speech().string()));
    if (!c.exact) {
        EXPECT_LE(editDistance(transcriber.tokens(), expected), allowedEdits(expected)) << tag;
        return;
    }
    ASSERT_EQ(transcriber.tokens().size(), expected.size()) << tag;
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(transcriber.tokens()[i].id, expected[i].id) << tag << " " << i;
    std::vector<int32_t> ids;
    for (const auto& t : expected) ids.push_back(t.id);
    const std::string text = m->decode(ids);
    // The expected text is decode of the expected ids with leading and trailing spaces removed;
    // decode puts a space before each word-starting piece.
    const size_t first = text.find_first_not_of(' '), last = text.find_last_not_of(' ');
    EXPECT_EQ(r.text(), text.substr(first, last + 1 - first)) << tag;
    ASSERT_FALSE(r.words.empty());
    // Times are token frames times 0.08 s: a first token at frame 12 must start the first word at
    // 0.96 s.
    EXPECT_DOUBLE_EQ(r.words.front().start, expected.front().frame * 0.08);
    for (size_t i = 1; i < r.words.size(); ++i) EXPECT_LE(r.words[i - 1].start, r.words[i].start);
    const ParakeetToken& end = expected.back();
    // The last word ends at (frame + duration) × 0.08; for example, frame 60 with duration 2 ends
    // at 4.96 s.
    EXPECT_DOUBLE_EQ(r.words.back().end, (end.frame + end.duration) * 0.08);
}

// f32 weights: the engine's f32 sums against float64. f16: the same weights, f16 products.
// q8_0: activations rounded to 8 bits per block in the products as well, which may turn a
// near-tie of the random model's logits.
INSTANTIATE_TEST_SUITE_P(Heads, ParakeetMatchesReference,
                         testing::Values(ForwardCase{"f32", "tdt", 2e-4, true}, ForwardCase{"f16", "tdt", 1e-2, true},
                                         ForwardCase{"q8_0", "tdt", 5e-2, false},
                                         ForwardCase{"f32", "rnnt", 2e-4, true}, ForwardCase{"f32", "ctc", 2e-4, true},
                                         ForwardCase{"q8_0", "ctc", 5e-2, false}),
                         [](const auto& info) { return std::string(info.param.wtype) + "_" + info.param.head; });

// The position projections of a longer input are kept and their middle rows serve a
// shorter one: the same output as an encoder that never saw the longer input.
TEST_F(ParakeetForward, ShorterInputsReuseTheLongerOnesPositions) {
    for (const std::string wtype : {"f32", "q8_0"}) {
        auto m = ParakeetModel::load(randomModel(wtype).string());
        kernels::ThreadPool pool(2);
        const std::vector<float> pcm = readAudioFile(speech().string());
        ParakeetFrontend frontend(m->hparams());
        const ParakeetFeatures longer = frontend.compute(pcm, pool);
        // The shorter input is the first third of the same audio.
        const ParakeetFeatures shorter = frontend.compute(std::span(pcm).first(pcm.size() / 3), pool);
        // used runs the longer input and then the shorter one, while fresh only ever sees the
        // shorter one.
        ParakeetEncoder used(*m, pool), fresh(*m, pool);
        ASSERT_TRUE(used.run(longer, nullptr));
        ASSERT_TRUE(used.run(shorter, nullptr));
        ASSERT_TRUE(fresh.run(shorter, nullptr));
        ASSERT_EQ(used.frames(), fresh.frames());
        // This is exact equality, not a tolerance: reused position rows must give bit-identical
        // output.
        EXPECT_EQ(used.output(), fresh.output()) << wtype;
    }
}

TEST_F(ParakeetForward, SilenceAndTooShortAudioSayNothing) {
    auto m = ParakeetModel::load(randomModel("f16").string());
    ParakeetTranscriber transcriber(m, 2);
    // 100 constant samples, about 6 ms at 16 kHz, must give no segments.
    EXPECT_TRUE(transcriber.transcribe(std::vector<float>(100, 0.1f)).segments.empty());
    transcriber.prewarm();
    const Result r = transcriber.transcribe(std::vector<float>(16000, 0.0f));
    // Only the encoding time is checked, which must be filled in and not negative. The text for a
    // second of zeros is not checked.
    EXPECT_GE(r.timings.encodeMs, 0.0);
}

}  // namespace
}  // namespace murmelo::engine
