/*
 * Parses a ggml Whisper model from bytes held in memory, front to back: hyper-parameters checked
 * against fixed ranges, the mel filter bank, the vocabulary strings, then tensor records until the
 * bytes end. TensorTable first derives from the hyper-parameters every tensor name the model
 * needs, with its shape, the storage types its use allows and a callback that fills the matching
 * ModelWeights field. Vectors are converted to float copies, while matrices keep pointers into the
 * bytes, so the Model holds the MappedFile for as long as it lives. Model::load adds the path to
 * any parse error and records the load time.
 */
#include "engine/ModelLoader.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <optional>

#include "engine/Engine.h"
#include "engine/MappedFile.h"
#include "engine/ModelWeights.h"
#include "engine/Vocabulary.h"
#include "engine/kernels/Blocks.h"

namespace murmelo::engine {

namespace {

// Compared with the first 32-bit word, read in host byte order.
constexpr uint32_t kMagic = 0x67676d6c;
// A 400-point FFT of a real frame has 400 / 2 + 1 = 201 distinct bins, and computeLogMel weighs
// exactly nFft bins of its 400-point FFT.
constexpr int32_t kFftBins = 201;
constexpr int32_t kMaxNameLength = 1024;
constexpr int32_t kMaxTokenLength = 1 << 16;

// Model::load puts the path in front of this message.
[[noreturn]] void invalid(const std::string& what) { throw EngineError("invalid model file: " + what); }

// Bounds-checked reading front to back.
class Reader {
public:
    // Does not own the bytes; every pointer it hands out points into them.
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    size_t remaining() const { return bytes_.size() - pos_; }
    bool atEnd() const { return pos_ == bytes_.size(); }

    // memcpy reads the value at any alignment, in host byte order.
    int32_t i32(const char* what) {
        int32_t v;
        std::memcpy(&v, take(4, what), 4);
        return v;
    }
    // Comparing n with remaining() rather than adding n to pos_ cannot overflow, whatever length
    // the file declares; the returned pointer is into the bytes, not a copy.
    const uint8_t* take(size_t n, const char* what) {
        if (n > remaining()) invalid(std::string("truncated (") + what + ")");
        const uint8_t* p = bytes_.data() + pos_;
        pos_ += n;
        return p;
    }

private:
    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
};

// Both bounds are inclusive; a value of 0 for n_mels, for instance, gives "n_mels = 0 is outside
// 1…512".
void requireRange(const char* name, int64_t v, int64_t lo, int64_t hi) {
    if (v < lo || v > hi) {
        invalid(std::string(name) + " = " + std::to_string(v) + " is outside " + std::to_string(lo) + "…" +
                std::to_string(hi));
    }
}

// All eleven fields are read before any is checked, so a file too short for the header fails as
// truncated first.
HParams readHParams(Reader& r) {
    uint32_t magic = static_cast<uint32_t>(r.i32("magic"));
    if (magic != kMagic) invalid("bad magic (not a ggml Whisper model)");
    HParams h;
    h.nVocab = r.i32("n_vocab");
    h.nAudioCtx = r.i32("n_audio_ctx");
    h.nAudioState = r.i32("n_audio_state");
    h.nAudioHead = r.i32("n_audio_head");
    h.nAudioLayer = r.i32("n_audio_layer");
    h.nTextCtx = r.i32("n_text_ctx");
    h.nTextState = r.i32("n_text_state");
    h.nTextHead = r.i32("n_text_head");
    h.nTextLayer = r.i32("n_text_layer");
    h.nMels = r.i32("n_mels");
    h.ftype = r.i32("ftype");

    // 51864 to 51866 are the vocabulary sizes the HParams token arithmetic handles; 51864 is the
    // English-only one.
    requireRange("n_vocab", h.nVocab, HParams::kEnglishVocab, 51866);
    requireRange("n_audio_ctx", h.nAudioCtx, 1, 1500);
    requireRange("n_audio_state", h.nAudioState, 1, 8192);
    requireRange("n_audio_head", h.nAudioHead, 1, 256);
    requireRange("n_audio_layer", h.nAudioLayer, 1, 128);
    requireRange("n_text_ctx", h.nTextCtx, 4, 4096);
    requireRange("n_text_state", h.nTextState, 1, 8192);
    requireRange("n_text_head", h.nTextHead, 1, 256);
    requireRange("n_text_layer", h.nTextLayer, 1, 128);
    requireRange("n_mels", h.nMels, 1, 512);
    requireRange("ftype", h.ftype, 0, 1000 * 1000);
    // The decoder tensors below are sized with the audio width, so the two widths must agree.
    if (h.nTextState != h.nAudioState) invalid("n_text_state differs from n_audio_state");
    if (h.nAudioState % h.nAudioHead != 0) invalid("n_audio_state is not a multiple of n_audio_head");
    if (h.nTextState % h.nTextHead != 0) invalid("n_text_state is not a multiple of n_text_head");
    // The base type is ftype % 1000; for example ftype 2008 gives base 8 and quantisation version
    // 2. invalid never returns, so cases 10 to 14 do not fall into default.
    switch (h.baseFtype()) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 7:
        case 8:
        case 9:
            break;
        case 10:
        case 11:
        case 12:
        case 13:
        case 14:
            invalid("k-quantised weights (ftype " + std::to_string(h.ftype) + ") are not supported");
        default:
            invalid("bad ftype value " + std::to_string(h.ftype));
    }
    return h;
}

// Must follow readHParams, whose n_mels it is checked against.
void readMelFilters(Reader& r, const HParams& h, ModelWeights& w) {
    w.nMel = r.i32("mel filter count");
    w.nFft = r.i32("mel filter width");
    if (w.nMel != h.nMels) {
        invalid("mel filter bank has " + std::to_string(w.nMel) + " filters but n_mels is " + std::to_string(h.nMels));
    }
    if (w.nFft != kFftBins) invalid("mel filter width " + std::to_string(w.nFft) + " (expected 201)");
    // At most 512 × 201 floats, so count * 4 cannot overflow.
    size_t count = static_cast<size_t>(w.nMel) * w.nFft;
    const uint8_t* p = r.take(count * 4, "mel filters");
    // Copied rather than pointed at, since the bytes need not be float-aligned.
    w.melFilters.resize(count);
    std::memcpy(w.melFilters.data(), p, count * 4);
    for (float f : w.melFilters) {
        if (!std::isfinite(f)) invalid("mel filter bank holds a non-finite value");
    }
}

std::vector<std::string> readVocabulary(Reader& r, const HParams& h) {
    int32_t count = r.i32("vocabulary size");
    // An empty vocabulary passes here; the count may not exceed n_vocab.
    requireRange("vocabulary size", count, 0, h.nVocab);
    std::vector<std::string> tokens;
    // Each entry needs at least its 4-byte length, so the reservation is capped by what the
    // remaining bytes could hold, however large the declared count.
    tokens.reserve(static_cast<size_t>(std::min<int64_t>(count, r.remaining() / 4)));
    for (int32_t i = 0; i < count; ++i) {
        int32_t len = r.i32("vocabulary entry length");
        if (len < 0 || len > kMaxTokenLength)
            invalid("vocabulary entry " + std::to_string(i) + " has length " + std::to_string(len));
        const uint8_t* p = r.take(static_cast<size_t>(len), "vocabulary entry");
        tokens.emplace_back(reinterpret_cast<const char*>(p), static_cast<size_t>(len));
    }
    return tokens;
}

// `block` is elements per block, `bytes` the storage of one block.
struct TypeInfo {
    bool known;
    int block;
    int bytes;
    const char* name;
};

// Accepts only the seven ids named below; ids 4 and 5, like any other, come back unknown. Block
// geometry comes from the kernels.
TypeInfo typeInfo(int32_t ttype) {
    const char* name = nullptr;
    switch (ttype) {
        case 0:
            name = "f32";
            break;
        case 1:
            name = "f16";
            break;
        case 2:
            name = "q4_0";
            break;
        case 3:
            name = "q4_1";
            break;
        case 6:
            name = "q5_0";
            break;
        case 7:
            name = "q5_1";
            break;
        case 8:
            name = "q8_0";
            break;
        default:
            return {false, 0, 0, "?"};
    }
    const auto type = static_cast<WeightType>(ttype);
    return {true, static_cast<int>(kernels::blockSize(type)), static_cast<int>(kernels::blockBytes(type)), name};
}

// What a tensor is used for decides which storage types are acceptable.
enum class Role { Vector, Conv, Linear };

// `store` runs once, when the tensor's record is accepted; `seen` catches duplicates and missing
// tensors.
struct Expected {
    std::vector<int64_t> shape;  // ggml ne order, without size-1 dimensions
    Role role;
    std::function<void(int32_t ttype, const uint8_t* data, size_t bytes)> store;
    bool seen = false;
};

// Only reached for f32 (type 0) or f16, because checkType restricts vectors to those two types.
std::vector<float> toFloats(int32_t ttype, const uint8_t* data, size_t count) {
    std::vector<float> out(count);
    if (ttype == 0) {
        std::memcpy(out.data(), data, count * 4);
    } else {
        for (size_t i = 0; i < count; ++i) {
            uint16_t hbits;
            std::memcpy(&hbits, data + 2 * i, 2);
            out[i] = kernels::f16ToF32(hbits);
        }
    }
    return out;
}

// For example {1, 384} becomes {384}, so a bias written as [1, s] or [s] matches either way.
std::vector<int64_t> withoutOnes(std::vector<int64_t> shape) {
    std::erase(shape, 1);
    return shape;
}

class TensorTable {
public:
    // Every expected tensor is registered before any record is read.
    TensorTable(const HParams& h, ModelWeights& w) : w_(w) { describe(h); }

    // Record layout: dimension count, name length, type, the dimensions innermost first, the name
    // bytes, then the data.
    void accept(Reader& r) {
        int32_t nDims = r.i32("tensor header");
        int32_t nameLen = r.i32("tensor header");
        int32_t ttype = r.i32("tensor header");
        requireRange("tensor dimension count", nDims, 1, 4);
        requireRange("tensor name length", nameLen, 1, kMaxNameLength);
        TypeInfo info = typeInfo(ttype);
        if (!info.known) invalid("tensor type " + std::to_string(ttype) + " is not supported");
        // Dimensions the record does not give count as 1.
        int64_t ne[4] = {1, 1, 1, 1};
        for (int i = 0; i < nDims; ++i) {
            ne[i] = r.i32("tensor dimensions");
            if (ne[i] < 1) invalid("tensor dimension " + std::to_string(ne[i]));
        }
        std::string name(reinterpret_cast<const char*>(r.take(static_cast<size_t>(nameLen), "tensor name")),
                         static_cast<size_t>(nameLen));
        auto it = expected_.find(name);
        // printable keeps bytes from the file out of the message as they are.
        if (it == expected_.end()) invalid("unknown tensor '" + printable(name) + "'");
        Expected& e = it->second;
        if (e.seen) invalid("tensor '" + name + "' appears twice");
        e.seen = true;
        checkShape(name, e, ne, nDims);
        checkType(name, e.role, ttype, ne[0]);
        // Shape checking comes first, so every factor equals one derived from range-checked
        // hyper-parameters.
        int64_t elements = ne[0] * ne[1] * ne[2] * ne[3];  // bounded by the expected shape
        if (elements % info.block != 0) invalid("tensor '" + name + "' does not fill whole blocks");
        // For example a 384 × 384 f16 matrix: 147456 elements, block 1 and 2 bytes give 294912
        // bytes.
        size_t bytes = static_cast<size_t>(elements / info.block) * info.bytes;
        const uint8_t* data = r.take(bytes, ("data of tensor " + name).c_str());
        e.store(ttype, data, bytes);
    }

    void requireComplete() const {
        for (const auto& [name, e] : expected_) {
            if (!e.seen) invalid("tensor '" + name + "' is missing");
        }
    }

private:
    // Truncates to 80 characters and turns every byte outside printable ASCII into '?'.
    static std::string printable(const std::string& s) {
        std::string out;
        for (char c : s.substr(0, 80)) out += (c >= 32 && c < 127) ? c : '?';
        return out;
    }

    // Size-1 dimensions are dropped before comparing, but order matters: [384, 1536] does not
    // match [1536, 384].
    static void checkShape(const std::string& name, const Expected& e, const int64_t* ne, int nDims) {
        std::vector<int64_t> got;
        for (int i = 0; i < nDims; ++i) {
            if (ne[i] != 1) got.push_back(ne[i]);
        }
        if (got != e.shape) {
            auto show = [](const std::vector<int64_t>& v) {
                std::string s = "[";
                for (size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + std::to_string(v[i]);
                return s + "]";
            };
            invalid("tensor '" + name + "' has shape " + show(got) + ", expected " + show(e.shape));
        }
    }

    // Linear weights may use any known type; vectors and convolutions only f32 or f16. A zero row
    // size from rowBytes is taken as rows that do not fill whole blocks; vectors skip that test
    // since they are converted to floats.
    static void checkType(const std::string& name, Role role, int32_t ttype, int64_t rowLength) {
        bool ok = role == Role::Linear ? true : (ttype == 0 || ttype == 1);
        if (!ok) invalid("tensor '" + name + "' cannot be stored as " + typeInfo(ttype).name);
        if (role != Role::Vector && kernels::rowBytes(static_cast<WeightType>(ttype), rowLength) == 0) {
            invalid("tensor '" + name + "' rows of " + std::to_string(rowLength) + " do not fit " +
                    typeInfo(ttype).name + " blocks");
        }
    }

    // The element count is taken from the full shape before size-1 dimensions are dropped. The
    // callback holds `dst` by reference, so the ModelWeights field must stay where it is until the
    // record is accepted.
    void vector(const std::string& name, std::vector<int64_t> shape, std::vector<float>& dst) {
        size_t count = 1;
        for (int64_t d : shape) count *= static_cast<size_t>(d);
        std::erase(shape, 1);
        expected_[name] = {std::move(shape), Role::Vector,
                           [&dst, count](int32_t t, const uint8_t* p, size_t) { dst = toFloats(t, p, count); }};
    }

    // The matrix is not copied: `dst.data` points into the file bytes, which the Model keeps
    // alive.
    void matrix(const std::string& name, int64_t cols, int64_t rows, Role role, Matrix& dst) {
        std::vector<int64_t> shape{cols, rows};
        std::erase(shape, 1);
        expected_[name] = {std::move(shape), role, [&dst, cols, rows](int32_t t, const uint8_t* p, size_t) {
                               dst.type = static_cast<WeightType>(t);
                               dst.rows = rows;
                               dst.cols = cols;
                               dst.rowBytes = kernels::rowBytes(dst.type, cols);
                               dst.data = p;  // kernels read rows at any alignment
                           }};
    }

    // No key bias is registered, so a file holding one is refused as an unknown tensor.
    void attention(const std::string& p, int64_t s, AttentionWeights& a) {
        matrix(p + "query.weight", s, s, Role::Linear, a.query);
        vector(p + "query.bias", {s}, a.queryBias);
        matrix(p + "key.weight", s, s, Role::Linear, a.key);
        matrix(p + "value.weight", s, s, Role::Linear, a.value);
        vector(p + "value.bias", {s}, a.valueBias);
        matrix(p + "out.weight", s, s, Role::Linear, a.out);
        vector(p + "out.bias", {s}, a.outBias);
    }

    void layerNorm(const std::string& p, int64_t s, LayerNormWeights& ln) {
        vector(p + ".weight", {s}, ln.weight);
        vector(p + ".bias", {s}, ln.bias);
    }

    // fc1 widens from s to 4s and fc2 narrows back; with s = 384 that is 384 × 1536 and 1536 ×
    // 384.
    void mlp(const std::string& p, int64_t s, MlpWeights& m) {
        matrix(p + "mlp.0.weight", s, 4 * s, Role::Linear, m.fc1);
        vector(p + "mlp.0.bias", {4 * s}, m.fc1Bias);
        matrix(p + "mlp.2.weight", 4 * s, s, Role::Linear, m.fc2);
        vector(p + "mlp.2.bias", {s}, m.fc2Bias);
    }

    // Convolution weights are registered as matrices of 3 × n_mels (or 3 × s) columns, then their
    // expected shape is replaced by the three-dimensional one the file holds; for n_mels 80 and s
    // 384, that is [3, 80, 384] read as a 240 × 384 matrix.
    void describe(const HParams& h) {
        const int64_t s = h.nAudioState;
        vector("encoder.positional_embedding", {s, h.nAudioCtx}, w_.encoderPositions);
        matrix("encoder.conv1.weight", 3 * h.nMels, s, Role::Conv, w_.conv1);
        expected_["encoder.conv1.weight"].shape = withoutOnes({3, h.nMels, s});
        vector("encoder.conv1.bias", {1, s}, w_.conv1Bias);
        matrix("encoder.conv2.weight", 3 * s, s, Role::Conv, w_.conv2);
        expected_["encoder.conv2.weight"].shape = withoutOnes({3, s, s});
        vector("encoder.conv2.bias", {1, s}, w_.conv2Bias);
        layerNorm("encoder.ln_post", s, w_.lnPost);
        // Resized once, before any reference into it is taken; resizing again afterwards would
        // leave the callbacks pointing at freed elements.
        w_.encoder.resize(static_cast<size_t>(h.nAudioLayer));
        for (int i = 0; i < h.nAudioLayer; ++i) {
            const std::string p = "encoder.blocks." + std::to_string(i) + ".";
            attention(p + "attn.", s, w_.encoder[i].attn);
            layerNorm(p + "attn_ln", s, w_.encoder[i].attnLn);
            mlp(p, s, w_.encoder[i].mlp);
            layerNorm(p + "mlp_ln", s, w_.encoder[i].mlpLn);
        }
        vector("decoder.positional_embedding", {s, h.nTextCtx}, w_.decoderPositions);
        // Linear role, so the token embedding may be quantised.
        matrix("decoder.token_embedding.weight", s, h.nVocab, Role::Linear, w_.tokenEmbedding);
        layerNorm("decoder.ln", s, w_.ln);
        w_.decoder.resize(static_cast<size_t>(h.nTextLayer));
        for (int i = 0; i < h.nTextLayer; ++i) {
            const std::string p = "decoder.blocks." + std::to_string(i) + ".";
            attention(p + "attn.", s, w_.decoder[i].attn);
            layerNorm(p + "attn_ln", s, w_.decoder[i].attnLn);
            attention(p + "cross_attn.", s, w_.decoder[i].cross);
            layerNorm(p + "cross_attn_ln", s, w_.decoder[i].crossLn);
            mlp(p, s, w_.decoder[i].mlp);
            layerNorm(p + "mlp_ln", s, w_.decoder[i].mlpLn);
        }
    }

    ModelWeights& w_;
    std::map<std::string, Expected> expected_;
};

void requireFinite(const std::vector<float>& v, const char* what) {
    for (float f : v) {
        if (!std::isfinite(f)) invalid(std::string(what) + " holds a non-finite value");
    }
}

}  // namespace

// The steps run in file order, each reader continuing where the previous one stopped; `file` is
// only handed to the Model, which keeps the bytes alive.
std::shared_ptr<Model> loadModelFromBytes(std::span<const uint8_t> bytes, std::shared_ptr<const MappedFile> file) {
    Reader r(bytes);
    HParams h = readHParams(r);
    auto weights = std::make_unique<ModelWeights>();
    readMelFilters(r, h, *weights);
    std::vector<std::string> tokens = readVocabulary(r, h);
    {
        TensorTable table(h, *weights);
        while (!r.atEnd()) table.accept(r);
        table.requireComplete();
    }
    // Of the tensors, only these two vectors are checked for non-finite values here.
    requireFinite(weights->encoderPositions, "encoder.positional_embedding");
    requireFinite(weights->decoderPositions, "decoder.positional_embedding");
    auto vocab = std::make_unique<Vocabulary>(std::move(tokens), h);
    return std::make_shared<Model>(h, std::move(vocab), std::move(weights), std::move(file));
}

Model::Model(HParams hparams, std::unique_ptr<Vocabulary> vocab, std::unique_ptr<ModelWeights> weights,
             std::shared_ptr<const MappedFile> file)
    : hparams_(hparams), vocab_(std::move(vocab)), weights_(std::move(weights)), file_(std::move(file)) {}

Model::~Model() = default;

// The measured time covers mapping or reading the file as well as parsing it. A failure in the
// MappedFile constructor is not caught here; its message already names the path.
std::shared_ptr<const Model> Model::load(const std::string& path, const LoadOptions& options) {
    const auto start = std::chrono::steady_clock::now();
    auto file = std::make_shared<const MappedFile>(path, options.readIntoMemory);
    try {
        std::shared_ptr<Model> model = loadModelFromBytes(file->bytes(), file);
        model->loadMs_ = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        return model;
    } catch (const EngineError& e) {
        throw EngineError(path + ": " + e.what());
    }
}

// Chosen by encoder layer count alone; at 32 layers, a vocabulary of 51866 separates "large v3".
// Any other count gives "custom".
std::string Model::sizeLabel() const {
    switch (hparams_.nAudioLayer) {
        case 4:
            return "tiny";
        case 6:
            return "base";
        case 12:
            return "small";
        case 24:
            return "medium";
        case 32:
            return hparams_.nVocab == 51866 ? "large v3" : "large";
        default:
            return "custom";
    }
}

// Expands one row into m.cols floats of the row's storage type; `out` must have room for all of
// them.
void dequantizeRow(const Matrix& m, int64_t row, float* out) {
    kernels::dequantizeRow(m.type, m.row(row), out, m.cols);
}

}  // namespace murmelo::engine
