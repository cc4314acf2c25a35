/*
 * Builds a complete Whisper-style model in memory from a TestModelSpec and turns it into the byte
 * layout the engine's loader reads. makeTestModel fills a TestModel's hyperparameters, triangular
 * mel filters, a made-up vocabulary and a fixed list of named tensors. The values come from
 * generators seeded by the spec, so on a given standard library the same spec gives the same
 * bytes. encode converts each tensor's floats into its storage type. bytes() then writes the
 * header, filters, vocabulary and tensor records in that order, and writeTempFile puts such a
 * buffer on disk for tests that load from a path.
 */
#include "TestModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include <unistd.h>

namespace murmelo::engine::test {

namespace {

using kernels::WeightType;

// Appends v in the host's byte order, since memcpy copies its in-memory representation as it is.
void put32(std::vector<uint8_t>& out, int32_t v) {
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    out.insert(out.end(), b, b + 4);
}

// Rounds v to half precision and appends it low byte first, so the output is little-endian on any
// host.
void putHalf(std::vector<uint8_t>& out, float v) {
    uint16_t h = kernels::f32ToF16(v);
    out.push_back(static_cast<uint8_t>(h & 0xff));
    out.push_back(static_cast<uint8_t>(h >> 8));
}

// Quantised blocks get a real scale and random quants: every bit pattern is valid data.
std::vector<uint8_t> encode(WeightType type, const std::vector<float>& values, std::mt19937& rng) {
    std::vector<uint8_t> out;
    // F32 copies the floats' raw bytes and F16 converts each value. Every other type falls through
    // to the block path below, which uses only the count of the values and ignores the values
    // themselves.
    switch (type) {
        case WeightType::F32:
            out.resize(values.size() * 4);
            std::memcpy(out.data(), values.data(), out.size());
            return out;
        case WeightType::F16:
            for (float v : values) putHalf(out, v);
            return out;
        default:
            break;
    }
    // One block per 32 values, by integer division: a {64, 64} weight has 4096 values and gives
    // 128 blocks, each rowBytes(type, 32) bytes long.
    const size_t blocks = values.size() / 32;
    const size_t bytes = kernels::rowBytes(type, 32);
    for (size_t b = 0; b < blocks; ++b) {
        std::vector<uint8_t> block(bytes);
        // Every byte of the block, including the scale position, is first drawn from rng. The
        // generator therefore advances once per block byte, and tensors added later see a
        // different stream.
        for (auto& x : block) x = static_cast<uint8_t>(rng());
        // The leading two bytes are then overwritten with a fixed half-precision scale, so the
        // decoded weights stay small whatever the random codes are.
        uint16_t d = kernels::f32ToF16(0.004f);
        std::memcpy(block.data(), &d, 2);
        // Only these two types get a second half-precision field at offset 2, holding a fixed
        // minimum. The other types keep random bytes there.
        if (type == WeightType::Q4_1 || type == WeightType::Q5_1) {
            uint16_t m = kernels::f32ToF16(-0.03f);
            std::memcpy(block.data() + 2, &m, 2);
        }
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

}  // namespace

// The order of the writes below is the file layout: a magic word, the eleven hyperparameters in
// HParams order, the filter count and bin count, the filters as raw floats, the vocabulary, then
// the tensors. No tensor count is written, so the records simply run to the end of the buffer.
std::vector<uint8_t> TestModel::bytes() const {
    std::vector<uint8_t> out;
    put32(out, 0x67676d6c);
    const HParams& h = hparams;
    for (int32_t v : {h.nVocab, h.nAudioCtx, h.nAudioState, h.nAudioHead, h.nAudioLayer, h.nTextCtx, h.nTextState,
                      h.nTextHead, h.nTextLayer, h.nMels, h.ftype}) {
        put32(out, v);
    }
    put32(out, h.nMels);
    put32(out, 201);
    const size_t melBytes = melFilters.size() * 4;
    out.resize(out.size() + melBytes);
    std::memcpy(out.data() + out.size() - melBytes, melFilters.data(), melBytes);
    // The record count is vocab.size(), which can be smaller than hparams.nVocab. Each record is a
    // length followed by its bytes, with no terminator.
    put32(out, static_cast<int32_t>(vocab.size()));
    for (const std::string& t : vocab) {
        put32(out, static_cast<int32_t>(t.size()));
        out.insert(out.end(), t.begin(), t.end());
    }
    for (const TensorRecord& t : tensors) {
        // Each tensor record holds its dimension count, name length, type code, the dimensions,
        // the name, and then the encoded data, whose byte length is not written.
        put32(out, static_cast<int32_t>(t.ne.size()));
        put32(out, static_cast<int32_t>(t.name.size()));
        put32(out, t.type);
        for (int32_t d : t.ne) put32(out, d);
        out.insert(out.end(), t.name.begin(), t.name.end());
        out.insert(out.end(), t.data.begin(), t.data.end());
    }
    return out;
}

// Returns a pointer into tensors for the first record with this name, or nullptr if there is none.
// The pointer lasts only while tensors is not resized, and edits made through it change what
// bytes() writes later.
TensorRecord* TestModel::find(const std::string& name) {
    for (auto& t : tensors) {
        if (t.name == name) return &t;
    }
    return nullptr;
}

TestModel makeTestModel(const TestModelSpec& shape) {
    std::mt19937 rng(shape.seed);
    // Uniform with the spread of N(0, scale): cheap enough for the big embedding.
    std::uniform_real_distribution<float> uniform(-1.7320508f * shape.weightScale, 1.7320508f * shape.weightScale);
    std::minstd_rand fast(shape.seed);
    // The lambda ignores its generator argument and draws from minstd_rand. Weight values and the
    // quantised blocks' random bytes therefore come from two separate streams that share the seed.
    auto normal = [&](std::mt19937&) { return uniform(fast); };
    TestModel m;
    HParams& h = m.hparams;
    // The audio and text sides share nState and nHead. ftype starts at 0 and is set from the
    // weight type just below.
    h = {shape.nVocab,
         shape.nAudioCtx,
         shape.nState,
         shape.nHead,
         shape.nAudioLayer,
         shape.nTextCtx,
         shape.nState,
         shape.nHead,
         shape.nTextLayer,
         shape.nMels,
         0};
    // There is no default branch: a weight type outside these seven leaves ftype at 0.
    switch (shape.weightType) {
        case WeightType::F32:
            h.ftype = 0;
            break;
        case WeightType::F16:
            h.ftype = 1;
            break;
        case WeightType::Q4_0:
            h.ftype = 2002;
            break;
        case WeightType::Q4_1:
            h.ftype = 2003;
            break;
        case WeightType::Q8_0:
            h.ftype = 2007;
            break;
        case WeightType::Q5_0:
            h.ftype = 2008;
            break;
        case WeightType::Q5_1:
            h.ftype = 2009;
            break;
    }
    // Triangular filters over the 201 bins: shape matters little for tests.
    m.melFilters.assign(static_cast<size_t>(shape.nMels) * 201, 0.0f);
    for (int f = 0; f < shape.nMels; ++f) {
        // Filter centres spread over bins 1 to 199. With 80 filters, f = 0 gives centre 1 and f =
        // 79 gives 1 + 15721 / 80 = 197.
        const int centre = 1 + f * 199 / shape.nMels;
        // Each filter covers up to seven bins around its centre, clipped to 0–200. The weights run
        // from 0.08 at the centre down to 0.02 three bins away.
        for (int k = std::max(0, centre - 3); k <= std::min(200, centre + 3); ++k) {
            m.melFilters[f * 201 + k] = 0.02f * (4 - std::abs(k - centre));
        }
    }
    // Ids below 256 get the letter 'a' + i % 26 followed by the id, such as "k10"; id 220 is a
    // lone space instead. Higher ids get " w" plus the id. Only vocabCount records are made,
    // whatever nVocab is.
    for (int i = 0; i < shape.vocabCount; ++i) {
        if (i < 256) {
            m.vocab.push_back(std::string(1, static_cast<char>(i == 220 ? ' ' : 'a' + i % 26)) +
                              (i == 220 ? "" : std::to_string(i)));
        } else {
            m.vocab.push_back(" w" + std::to_string(i));
        }
    }

    const int32_t s = shape.nState;
    // Draws one value per element (the product of the dimensions), each being offset plus the
    // uniform noise, and appends a record that stores the type as its integer code. encode also
    // draws from rng, so the order of the add calls fixes every tensor's bytes.
    auto add = [&](const std::string& name, std::vector<int32_t> ne, WeightType type, float offset = 0.0f) {
        size_t count = 1;
        for (int32_t d : ne) count *= static_cast<size_t>(d);
        std::vector<float> values(count);
        for (float& v : values) v = offset + normal(rng);
        m.tensors.push_back({name, std::move(ne), static_cast<int32_t>(type), encode(type, values, rng)});
    };
    const WeightType w = shape.weightType;
    // Convolution weights are never quantised: they are F32 when the spec asks for F32 and F16 for
    // every other type. Biases and norms are always F32.
    const WeightType conv = w == WeightType::F32 ? WeightType::F32 : WeightType::F16;
    const WeightType f32 = WeightType::F32;
    // Each attention gets query, key, value and out weights, with biases for query, value and out
    // only.
    auto attention = [&](const std::string& p) {
        add(p + "query.weight", {s, s}, w);
        add(p + "query.bias", {s}, f32);
        add(p + "key.weight", {s, s}, w);
        add(p + "value.weight", {s, s}, w);
        add(p + "value.bias", {s}, f32);
        add(p + "out.weight", {s, s}, w);
        add(p + "out.bias", {s}, f32);
    };
    auto norm = [&](const std::string& p) {
        // The 1.0 offset puts norm weights near 1, while norm biases stay near 0.
        add(p + ".weight", {s}, f32, 1.0f);
        add(p + ".bias", {s}, f32);
    };
    auto mlp = [&](const std::string& p) {
        add(p + "mlp.0.weight", {s, 4 * s}, w);
        add(p + "mlp.0.bias", {4 * s}, f32);
        add(p + "mlp.2.weight", {4 * s, s}, w);
        add(p + "mlp.2.bias", {s}, f32);
        norm(p + "mlp_ln");
    };
    // Tensors are added in this order: the encoder embedding and both convolutions, each encoder
    // block, the encoder's final norm, the decoder embeddings, each decoder block with self- and
    // cross-attention, and the decoder's final norm.
    add("encoder.positional_embedding", {s, shape.nAudioCtx}, f32);
    add("encoder.conv1.weight", {3, shape.nMels, s}, conv);
    add("encoder.conv1.bias", {1, s}, f32);
    add("encoder.conv2.weight", {3, s, s}, conv);
    add("encoder.conv2.bias", {1, s}, f32);
    for (int i = 0; i < shape.nAudioLayer; ++i) {
        const std::string p = "encoder.blocks." + std::to_string(i) + ".";
        attention(p + "attn.");
        norm(p + "attn_ln");
        mlp(p);
    }
    norm("encoder.ln_post");
    add("decoder.positional_embedding", {s, shape.nTextCtx}, f32);
    add("decoder.token_embedding.weight", {s, shape.nVocab}, w);
    for (int i = 0; i < shape.nTextLayer; ++i) {
        const std::string p = "decoder.blocks." + std::to_string(i) + ".";
        attention(p + "attn.");
        norm(p + "attn_ln");
        attention(p + "cross_attn.");
        norm(p + "cross_attn_ln");
        mlp(p);
    }
    norm("decoder.ln");
    // The shuffle draws from rng after every tensor has been encoded, so the shuffled order is
    // also fixed by the seed.
    if (shape.shuffleTensors) std::shuffle(m.tensors.begin(), m.tensors.end(), rng);
    return m;
}

std::string writeTempFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    // Uses one directory per process id under the system temp directory. create_directories does
    // nothing if it already exists, and a second write with the same name replaces the earlier
    // file.
    const auto dir = std::filesystem::temp_directory_path() / ("murmelo-engine-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto path = dir / name;
    // The temporary ofstream is destroyed at the end of this statement, so the data is flushed and
    // the file closed before the path is returned.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path.string();
}

}  // namespace murmelo::engine::test
