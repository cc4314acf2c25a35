/*
 * Exercises the model loader on synthetic models from makeTestModel. Each test serialises a
 * TestModel to bytes, loads it through loadModelFromBytes or Model::load, and checks either what
 * the Model reports or the text of the EngineError thrown. The parameterised suite covers each
 * weight type with vocabulary sizes on both sides of the multilingual threshold. The other tests
 * pin the special-token arithmetic of HParams, refuse truncated input at many offsets, tie
 * specific corruptions to specific messages, and load from a file in both read modes.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "TestModel.h"
#include "engine/Engine.h"
#include "engine/ModelLoader.h"
#include "engine/ModelWeights.h"
#include "engine/Vocabulary.h"

namespace murmelo::engine {
namespace {

using kernels::WeightType;
using test::makeTestModel;
using test::TestModelSpec;

std::shared_ptr<Model> loadBytes(const std::vector<uint8_t>& bytes) { return loadModelFromBytes(bytes, nullptr); }

// Turns a load into a string so tests can search the error text: the EngineError message, or
// "loaded" when nothing was thrown; exceptions of other types still propagate.
std::string loadError(const std::vector<uint8_t>& bytes) {
    try {
        loadBytes(bytes);
    } catch (const EngineError& e) {
        return e.what();
    }
    return "loaded";
}

// One parameter row: the weight type applied to the whole test model plus the mel and vocabulary
// sizes that select the hyperparameter variant.
struct Shape {
    WeightType type;
    int32_t nMels;
    int32_t nVocab;
};

class LoadsEveryShape : public testing::TestWithParam<Shape> {};

TEST_P(LoadsEveryShape, HyperParametersTokensAndWeights) {
    TestModelSpec shape;
    shape.weightType = GetParam().type;
    shape.nMels = GetParam().nMels;
    shape.nVocab = GetParam().nVocab;
    shape.shuffleTensors = true;  // records may come in any order
    test::TestModel source = makeTestModel(shape);
    // The loaded model refers into this buffer rather than copying it, so the vector must outlive
    // model for the rest of the test.
    const std::vector<uint8_t> bytes = source.bytes();  // the model reads weights in place
    auto model = loadBytes(bytes);

    const HParams& h = model->hparams();
    EXPECT_EQ(h.nVocab, shape.nVocab);
    EXPECT_EQ(h.nMels, shape.nMels);
    // The threshold sits between the rows used below: 51864 is English-only, while 51865 and 51866
    // are multilingual.
    EXPECT_EQ(model->isMultilingual(), shape.nVocab >= 51865);
    EXPECT_EQ(model->weights().tokenEmbedding.type, shape.weightType);
    EXPECT_EQ(model->vocab().size(), shape.nVocab);
    EXPECT_EQ(model->vocab().find(" "), 220);
    EXPECT_EQ(model->vocab().token(h.timestampBegin() + 3), "[_TT_3]");
    EXPECT_EQ(model->vocab().token(h.sot()), "[_SOT_]");
    EXPECT_EQ(model->vocab().token(h.nVocab - 1), "[_TT_1500]");

    // A conv kernel row and a norm read back as written.
    const float* ln = reinterpret_cast<const float*>(source.find("decoder.ln.weight")->data.data());
    EXPECT_EQ(model->weights().ln.weight[5], ln[5]);
    const auto& conv = source.find("encoder.conv1.weight")->data;
    // Row 1 of conv1 is dequantised and element 2 is compared with the raw bytes of the source
    // tensor.
    std::vector<float> row(model->weights().conv1.cols);
    dequantizeRow(model->weights().conv1, 1, row.data());
    float expected;
    // For F32 the element lies at row.size()*4 bytes for row 1 plus 2*4; for every other type the
    // test expects conv1 stored as half floats, so the offset is row.size()*2 plus 2*2 and the
    // bits are widened with f16ToF32.
    if (shape.weightType == WeightType::F32) {
        std::memcpy(&expected, conv.data() + row.size() * 4 + 8, 4);
    } else {
        uint16_t hbits;
        std::memcpy(&hbits, conv.data() + row.size() * 2 + 4, 2);
        expected = kernels::f16ToF32(hbits);
    }
    EXPECT_EQ(row[2], expected);
}

INSTANTIATE_TEST_SUITE_P(Types, LoadsEveryShape,
                         testing::Values(Shape{WeightType::F32, 80, 51864}, Shape{WeightType::F16, 80, 51865},
                                         Shape{WeightType::Q8_0, 128, 51866}, Shape{WeightType::Q5_0, 80, 51864},
                                         Shape{WeightType::Q5_1, 128, 51865}, Shape{WeightType::Q4_0, 80, 51865},
                                         Shape{WeightType::Q4_1, 80, 51866}));

// Worked through the first row: with nVocab 51864 timestampBegin is 50363, and 50363 plus
// kTimestampCount must land exactly on 51864, so the timestamp tokens fill the end of the
// vocabulary.
TEST(SpecialTokens, FollowTheVocabularySize) {
    struct Case {
        int32_t nVocab, eot, sot, translate, transcribe, prev, nosp, notimestamps, beg, languages;
    };
    for (const Case& c : {Case{51864, 50256, 50257, 50357, 50358, 50360, 50361, 50362, 50363, 99},
                          Case{51865, 50257, 50258, 50358, 50359, 50361, 50362, 50363, 50364, 99},
                          Case{51866, 50257, 50258, 50359, 50360, 50362, 50363, 50364, 50365, 100}}) {
        HParams h;
        h.nVocab = c.nVocab;
        EXPECT_EQ(h.eot(), c.eot);
        EXPECT_EQ(h.sot(), c.sot);
        EXPECT_EQ(h.translate(), c.translate);
        EXPECT_EQ(h.transcribe(), c.transcribe);
        EXPECT_EQ(h.prev(), c.prev);
        EXPECT_EQ(h.noSpeech(), c.nosp);
        EXPECT_EQ(h.noTimestamps(), c.notimestamps);
        EXPECT_EQ(h.timestampBegin(), c.beg);
        EXPECT_EQ(h.languageCount(), c.languages);
        EXPECT_EQ(h.timestampBegin() + HParams::kTimestampCount, c.nVocab);
    }
}

// A shortened vocabulary keeps the file small; the offsets 56 + 80*201*4 are where the vocabulary
// count begins (see the patch cases below), so +2 cuts inside that count and +30 inside the
// vocabulary entries.
TEST(ModelLoader, EveryTruncationIsRefusedCleanly) {
    TestModelSpec shape;
    shape.vocabCount = 40;
    const std::vector<uint8_t> whole = makeTestModel(shape).bytes();
    ASSERT_NO_THROW(loadBytes(whole));
    // Cut points in the header, filters, vocabulary, a tensor header and tensor data.
    for (size_t cut : {size_t(0), size_t(3), size_t(20), size_t(47), size_t(60), size_t(56 + 80 * 201 * 4 + 2),
                       size_t(56 + 80 * 201 * 4 + 30), whole.size() / 2, whole.size() - 1}) {
        // Each cut copies only the prefix, so every load sees a buffer that ends early rather than
        // one with garbage after the cut.
        std::vector<uint8_t> part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_THROW(loadBytes(part), EngineError) << "cut at " << cut;
    }
}

TEST(ModelLoader, NamesWhatIsWrong) {
    TestModelSpec shape;
    shape.vocabCount = 40;
    // A case either edits the structured model before serialisation (damage) or overwrites raw
    // bytes afterwards (patch); expect is a substring the error message must contain.
    struct Case {
        const char* expect;
        std::function<void(test::TestModel&)> damage;
        std::function<void(std::vector<uint8_t>&)> patch;
    };
    auto setI32 = [](std::vector<uint8_t>& b, size_t at, int32_t v) { std::memcpy(b.data() + at, &v, 4); };
    const std::vector<Case> cases = {
        {"bad magic", nullptr, [&](auto& b) { b[0] = 'x'; }},
        {"n_vocab", nullptr, [&](auto& b) { setI32(b, 4, 1000); }},
        {"n_audio_ctx", nullptr, [&](auto& b) { setI32(b, 8, -5); }},
        {"n_audio_head", nullptr, [&](auto& b) { setI32(b, 16, 3); }},  // 64 not divisible by 3
        {"bad ftype", nullptr, [&](auto& b) { setI32(b, 44, 5); }},
        {"k-quantised", nullptr, [&](auto& b) { setI32(b, 44, 2012); }},
        {"filters", nullptr, [&](auto& b) { setI32(b, 48, 81); }},
        {"vocabulary size", nullptr, [&](auto& b) { setI32(b, 56 + 80 * 201 * 4, 1 << 30); }},
        {"vocabulary entry 0", nullptr, [&](auto& b) { setI32(b, 60 + 80 * 201 * 4, -1); }},
        {"unknown tensor", [](auto& m) { m.tensors[3].name = "encoder.blocks.7.attn.query.weight"; }, nullptr},
        {"appears twice", [](auto& m) { m.tensors[4] = m.tensors[3]; }, nullptr},
        {"is missing", [](auto& m) { m.tensors.pop_back(); }, nullptr},
        {"has shape", [](auto& m) { m.find("decoder.ln.bias")->ne = {32}; }, nullptr},
        {"cannot be stored as q8_0", [](auto& m) { m.find("decoder.ln.bias")->type = 8; }, nullptr},
        {"not supported", [](auto& m) { m.find("decoder.ln.bias")->type = 12; }, nullptr},
        {"tensor dimension count",
         [](auto& m) {
             m.find("decoder.ln.bias")->ne = {64, 1, 1, 1, 1};
         },
         nullptr},
        {"truncated", [](auto& m) { m.tensors.back().data.resize(10); }, nullptr},
    };
    const test::TestModel base = makeTestModel(shape);
    for (const Case& c : cases) {
        // A fresh copy per case keeps damage from one case out of the next.
        test::TestModel m = base;
        if (c.damage) c.damage(m);
        std::vector<uint8_t> bytes = m.bytes();
        if (c.patch) c.patch(bytes);
        // The second loadError runs only when the expectation fails, since gtest evaluates the
        // streamed message just on failure, and shows the message actually produced.
        EXPECT_NE(loadError(bytes).find(c.expect), std::string::npos) << c.expect << " → " << loadError(bytes);
    }
}

TEST(ModelLoader, LoadsFromFileAndNamesAMissingOne) {
    TestModelSpec shape;
    const std::string path = test::writeTempFile("model.bin", makeTestModel(shape).bytes());
    // Both the in-place read and the read into memory must give the same hyperparameters; the test
    // shape reports the size label "custom".
    for (bool readIntoMemory : {false, true}) {
        auto model = Model::load(path, LoadOptions{readIntoMemory});
        EXPECT_EQ(model->hparams().nAudioCtx, shape.nAudioCtx);
        EXPECT_EQ(model->sizeLabel(), "custom");
    }
    try {
        // Default options are used here; the message must name the missing path so a user can tell
        // which file was not found.
        Model::load(path + ".absent");
        FAIL() << "loaded a missing file";
    } catch (const EngineError& e) {
        EXPECT_NE(std::string(e.what()).find("model.bin.absent"), std::string::npos);
    }
}

}  // namespace
}  // namespace murmelo::engine
