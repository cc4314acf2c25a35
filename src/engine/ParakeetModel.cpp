/*
 * Loads a Parakeet speech model from a GGUF byte image. It first reads the tokenizer pieces and
 * checks the front-end, encoder and head hyper-parameters. Every tensor those parameters call for
 * is then registered in a TensorTable and checked and stored in one pass. Afterwards each
 * conformer layer's batch norm is folded into its depthwise kernel, the LSTM input and hidden
 * matrices are joined row by row, and the subsampling 3×3 kernels are reordered to tap-major.
 * Quantised matrices keep pointing into the file's bytes, so the model holds the MappedFile.
 * decode turns token ids back into text.
 */
#include "engine/ParakeetModel.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>

#include "engine/Gguf.h"
#include "engine/LogMel.h"
#include "engine/MappedFile.h"
#include "engine/kernels/Kernels.h"

namespace murmelo::engine {

namespace {

constexpr float kBatchNormEps = 1e-5f;      // NeMo's BatchNorm1d
constexpr int kTokenTypeControl = 3;        // tokenizer.ggml.token_type of control pieces
const char kWordMarker[] = "\xE2\x96\x81";  // "▁", U+2581

// invalid is for malformed files and unsupported for well-formed variants this engine does not
// run; both throw EngineError, which load prefixes with the file's path.
[[noreturn]] void invalid(const std::string& what) { throw EngineError("invalid model file: " + what); }

[[noreturn]] void unsupported(const std::string& what) {
    throw EngineError("unsupported Parakeet model: " + what +
                      " (this engine runs the offline, full-attention models: parakeet-tdt, -rnnt, -ctc)");
}

// Passes 1 and max to GgufFile::integer as the bounds; every caller's max fits in int32_t, so the
// narrowing cast keeps the value.
int32_t positive(const GgufFile& f, const std::string& key, int32_t max) {
    return static_cast<int32_t>(f.integer(key, 1, max));
}

// A "<ll-RR>" language tag of the multilingual vocabularies (never part of the text).
bool isLanguageTag(const std::string& p) {
    // Seven characters is the shortest tag: '<', two language letters, '-', two region letters,
    // '>'. Tracing "<en-US>": i stops at 3 after "en", p[3] is '-', region is 4, i stops at 6 ==
    // size − 1, and the region is 2 long, so it is a tag. "<es-419>" is not one, because digits
    // end the region early.
    if (p.size() < 7 || p.front() != '<' || p.back() != '>') return false;
    size_t i = 1;
    while (i < p.size() - 1 && p[i] >= 'a' && p[i] <= 'z') ++i;
    // The language part is 2 to 3 lowercase letters and must be followed by '-'; the region is 2
    // to 4 letters of either case.
    if (i - 1 < 2 || i - 1 > 3 || p[i] != '-') return false;
    const size_t region = ++i;
    while (i < p.size() - 1 && std::isalpha(static_cast<unsigned char>(p[i]))) ++i;
    return i == p.size() - 1 && i - region >= 2 && i - region <= 4;
}

void readFrontEnd(const GgufFile& f, ParakeetHParams& h) {
    if (f.string("stt.frontend.type") != "mel") unsupported("front end '" + f.string("stt.frontend.type") + "'");
    h.sampleRate = positive(f, "stt.frontend.sample_rate", 192000);
    h.nMels = positive(f, "stt.frontend.num_mels", 512);
    h.nFft = positive(f, "stt.frontend.n_fft", 8192);
    h.winLength = positive(f, "stt.frontend.win_length", 8192);
    h.hopLength = positive(f, "stt.frontend.hop_length", 8192);
    const std::string window = f.string("stt.frontend.window");
    const std::string normalize = f.string("stt.frontend.normalize");
    h.preEmphasis = static_cast<float>(f.real("stt.frontend.pre_emphasis"));
    h.fMin = static_cast<float>(f.real("stt.frontend.f_min"));
    h.fMax = static_cast<float>(f.real("stt.frontend.f_max"));
    // Read only so that a negative value can be rejected below.
    const double dither = f.real("stt.frontend.dither");  // training only: never applied here

    // Our audio is 16 kHz; the models were all trained on it.
    if (h.sampleRate != kSampleRate) unsupported("sample rate " + std::to_string(h.sampleRate));
    // n & (n − 1) is zero only for powers of two: 512 & 511 is 0 but 400 & 399 is not. The
    // frontend's bit-reversed half-length transform depends on this.
    if (h.nFft < 16 || (h.nFft & (h.nFft - 1)))
        invalid("stt.frontend.n_fft = " + std::to_string(h.nFft) + " is not a power of two");
    if (h.winLength > h.nFft) invalid("stt.frontend.win_length is longer than n_fft");
    if (window != "hann") unsupported("window '" + window + "'");
    if (normalize != "per_feature" && normalize != "none") unsupported("feature normalisation '" + normalize + "'");
    h.normalizePerFeature = normalize == "per_feature";
    // The checks are written as !(in range) so that a NaN also fails them.
    if (!(h.preEmphasis >= 0 && h.preEmphasis < 1)) invalid("stt.frontend.pre_emphasis is outside 0…1");
    // At the required 16 kHz, f_max may be at most 8000 Hz.
    if (!(h.fMin >= 0 && h.fMax > h.fMin && h.fMax <= h.sampleRate / 2.0f)) invalid("stt.frontend mel band is invalid");
    if (!(dither >= 0)) invalid("stt.frontend.dither is negative");
}

void readEncoder(const GgufFile& f, ParakeetHParams& h) {
    const std::string p = "stt.parakeet.encoder.";
    h.layers = positive(f, p + "n_layers", 128);
    h.dModel = positive(f, p + "d_model", 8192);
    h.heads = positive(f, p + "n_heads", 256);
    h.dFf = positive(f, p + "d_ff", 65536);
    h.convKernel = positive(f, p + "conv_kernel", 255);
    h.subsampling = positive(f, p + "subsampling_factor", 64);
    h.subsamplingChannels = positive(f, p + "subsampling_channels", 8192);
    // Only the range is checked; the value itself is not used.
    f.integer(p + "pos_emb_max_len", 1, int64_t{1} << 31);
    h.useBias = f.booleanOr(p + "use_bias", false);
    h.xscaling = f.booleanOr(p + "xscaling", false);
    if (h.dModel % h.heads != 0) invalid(p + "d_model is not a multiple of n_heads");
    if (h.convKernel % 2 == 0) invalid(p + "conv_kernel is even");
    // Exactly 8 matches the three stride-2 stages that subsampledMels and encoderFrames apply.
    if (h.subsampling != 8) unsupported("subsampling factor " + std::to_string(h.subsampling));

    // Streaming and local-attention variants change the attention and convolutions.
    const std::string style = f.stringOr(p + "att_context_style", "regular");
    if (style != "regular") unsupported("attention context style '" + style + "'");
    // -1, the default, means no limit; any value of 0 or more on either side asks for local
    // attention.
    const int64_t left = f.integerOr(p + "att_context_left", -1, -1, 1 << 20);
    const int64_t right = f.integerOr(p + "att_context_right", -1, -1, 1 << 20);
    if (left >= 0 || right >= 0) unsupported("local attention");
    // For kernel 9, half is 4. A context of 4 on both sides, or -1 on both sides, is the symmetric
    // full-sequence convolution; anything else is refused.
    const int64_t half = (h.convKernel - 1) / 2;
    const int64_t convLeft = f.integerOr(p + "conv_context_left", -1, -1, 1 << 20);
    const int64_t convRight = f.integerOr(p + "conv_context_right", -1, -1, 1 << 20);
    if (!((convLeft == -1 && convRight == -1) || (convLeft == half && convRight == half)))
        unsupported("asymmetric (causal) convolution context");
    const std::string norm = f.stringOr(p + "conv_norm_type", "batch_norm");
    if (norm != "batch_norm") unsupported("convolution norm '" + norm + "'");
    if (f.has(p + "spk_kernel_layers")) unsupported("speaker kernels");
    if (f.has("stt.parakeet.prompt.num_prompts")) unsupported("language prompts");
}

void readHead(const GgufFile& f, ParakeetHParams& h) {
    const std::string kind = f.stringOr("stt.parakeet.head_kind", "tdt");
    if (kind == "tdt") {
        h.head = ParakeetHParams::Head::Tdt;
    } else if (kind == "rnnt") {
        h.head = ParakeetHParams::Head::Rnnt;
    } else if (kind == "ctc") {
        h.head = ParakeetHParams::Head::Ctc;
    } else {
        unsupported("head '" + kind + "'");
    }
    // A CTC head has no predictor or joint, so none of the keys below are read for it.
    if (h.head == ParakeetHParams::Head::Ctc) return;
    h.predHidden = positive(f, "stt.parakeet.predictor.hidden", 8192);
    h.predLayers = positive(f, "stt.parakeet.predictor.n_layers", 16);
    // The predictor embeds every piece plus the blank. h.vocab is already set by fromBytes, so
    // 1024 pieces require 1025 here; this is why readHead must run after the tokenizer is read.
    const int32_t predVocab = static_cast<int32_t>(f.integer("stt.parakeet.predictor.vocab", 2, 1 << 20));
    if (predVocab != h.vocab + 1)
        invalid("stt.parakeet.predictor.vocab = " + std::to_string(predVocab) + " but the tokenizer has " +
                std::to_string(h.vocab) + " pieces and a blank");
    h.jointHidden = positive(f, "stt.parakeet.joint.hidden", 8192);
    const int64_t extra = f.integer("stt.parakeet.joint.num_extra_outputs", 0, 64);
    const std::string activation = f.string("stt.parakeet.joint.activation");
    if (activation == "relu") {
        h.jointActivation = ParakeetHParams::Activation::Relu;
    } else if (activation == "sigmoid") {
        h.jointActivation = ParakeetHParams::Activation::Sigmoid;
    } else if (activation == "tanh") {
        h.jointActivation = ParakeetHParams::Activation::Tanh;
    } else {
        unsupported("joint activation '" + activation + "'");
    }
    // An RNN-T joint has only token outputs, and it always gets a limit of 10 symbols.
    if (h.head == ParakeetHParams::Head::Rnnt) {
        if (extra != 0) invalid("an RNN-T joint has duration outputs");
        h.maxSymbols = 10;
        return;
    }
    // Each duration must lie in 0…1024, and there must be one per extra joint output: five
    // durations need num_extra_outputs = 5.
    for (int64_t d : f.integers("stt.parakeet.tdt.durations")) {
        if (d < 0 || d > 1024) invalid("stt.parakeet.tdt.durations holds " + std::to_string(d));
        h.durations.push_back(static_cast<int32_t>(d));
    }
    if (h.durations.empty()) invalid("stt.parakeet.tdt.durations is empty");
    if (static_cast<int64_t>(h.durations.size()) != extra)
        invalid("stt.parakeet.tdt.durations has " + std::to_string(h.durations.size()) + " entries but the joint has " +
                std::to_string(extra) + " duration outputs");
    // Defaults to 10; 0 is accepted.
    h.maxSymbols = static_cast<int32_t>(f.integerOr("stt.parakeet.tdt.max_symbols", 10, 0, 1 << 16));
}

// What a tensor is for decides the storage types it may have.
enum class Role { Vector, Conv, Linear };

// Only Vector and Conv tensors reach this, and load has already checked that their type is 0 or 1.
// Type 0 is copied as 32-bit floats, and any other type is read as 16-bit halves and widened. A
// NaN or infinity anywhere rejects the file.
std::vector<float> toFloats(const GgufFile::Tensor& t) {
    std::vector<float> out(static_cast<size_t>(t.elements()));
    if (t.type == 0) {
        std::memcpy(out.data(), t.data, out.size() * 4);
    } else {
        std::vector<uint16_t> half(out.size());
        std::memcpy(half.data(), t.data, half.size() * 2);
        kernels::f16ToF32Row(half.data(), out.data(), static_cast<int64_t>(out.size()));
    }
    for (float v : out) {
        if (!std::isfinite(v)) invalid("tensor '" + t.name + "' holds a non-finite value");
    }
    return out;
}

// Every tensor the hyper-parameters call for, with its shape (innermost first) and role;
// each found, checked and stored once the whole list is known.
class TensorTable {
public:
    explicit TensorTable(const GgufFile& file) : file_(file) {}

    // vector and conv store identically, as float copies; both roles accept only type 0 or 1.
    void vector(const std::string& name, std::vector<int64_t> shape, std::vector<float>& dst) {
        add(name, std::move(shape), Role::Vector, [&dst](const GgufFile::Tensor& t) { dst = toFloats(t); });
    }
    void conv(const std::string& name, std::vector<int64_t> shape, std::vector<float>& dst) {
        add(name, std::move(shape), Role::Conv, [&dst](const GgufFile::Tensor& t) { dst = toFloats(t); });
    }
    // A matrix of `rows` × `cols` whose shape in the file is `shape` (a linear layer
    // [cols, rows], a 1×1 convolution [1, cols, rows] or [1, 1, cols, rows]).
    void matrix(const std::string& name, std::vector<int64_t> shape, int64_t rows, int64_t cols, Role role,
                Matrix& dst) {
        // Nothing is copied: dst points into the file's bytes, with rowBytes worked out for the
        // stored type. A Conv-role matrix must be stored as floats, while a Linear-role one may
        // have any type the kernels know.
        add(name, std::move(shape), role, [&dst, rows, cols](const GgufFile::Tensor& t) {
            dst.type = static_cast<kernels::WeightType>(t.type);
            dst.rows = rows;
            dst.cols = cols;
            dst.rowBytes = kernels::rowBytes(dst.type, cols);
            dst.data = t.data;  // kernels read rows at any alignment
        });
    }
    void linear(const std::string& name, int64_t rows, int64_t cols, Matrix& dst) {
        // Shapes are innermost first, so a file shape [cols, rows] is rows of cols elements:
        // ff1.linear1 with d 1024 and ff 4096 is {1024, 4096}, which is 4096 rows of 1024.
        matrix(name, {cols, rows}, rows, cols, Role::Linear, dst);
    }

    // Checks that the file holds exactly these tensors, then stores them.
    void load() {
        // The first pass rejects any tensor the parameters did not ask for. The second pass, in
        // the map's name order, requires each expected tensor to be present with a matching shape
        // and type before storing it.
        for (const GgufFile::Tensor& t : file_.tensors()) {
            if (!expected_.count(t.name)) invalid("unexpected tensor '" + t.name + "' for this model's shape");
        }
        for (auto& [name, e] : expected_) {
            const GgufFile::Tensor* t = file_.tensor(name);
            if (!t) invalid("tensor '" + name + "' is missing");
            // Trailing ones are ignored, so an expected {d} matches a file shape [d, 1]; at least
            // one dimension always remains.
            if (withoutTrailingOnes(t->ne) != withoutTrailingOnes(e.shape))
                invalid("tensor '" + name + "' has shape " + show(t->ne) + ", expected " + show(e.shape));
            const bool floatType = t->type == 0 || t->type == 1;
            if (e.role != Role::Linear && !floatType)
                invalid("tensor '" + name + "' cannot be stored as " + GgufFile::typeName(t->type));
            e.store(*t);
        }
    }

private:
    struct Expected {
        std::vector<int64_t> shape;
        Role role;
        std::function<void(const GgufFile::Tensor&)> store;
    };

    void add(const std::string& name, std::vector<int64_t> shape, Role role,
             std::function<void(const GgufFile::Tensor&)> store) {
        // Assignment means that registering a name twice keeps only the last registration.
        expected_[name] = {std::move(shape), role, std::move(store)};
    }
    static std::vector<int64_t> withoutTrailingOnes(std::vector<int64_t> v) {
        while (v.size() > 1 && v.back() == 1) v.pop_back();
        return v;
    }
    static std::string show(const std::vector<int64_t>& v) {
        std::string s = "[";
        for (size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + std::to_string(v[i]);
        return s + "]";
    }

    const GgufFile& file_;
    std::map<std::string, Expected> expected_;
};

// A 3×3 kernel [C, 1, 3, 3] from PyTorch order to [tap][channel].
std::vector<float> tapsMajor(const std::vector<float>& w, int64_t channels, int64_t taps) {
    // out[k·C + c] = w[c·taps + k]. For example, with C 256 and 9 taps, channel 2 tap 4 moves from
    // index 22 to index 1026.
    std::vector<float> out(w.size());
    for (int64_t c = 0; c < channels; ++c)
        for (int64_t k = 0; k < taps; ++k) out[k * channels + c] = w[c * taps + k];
    return out;
}

// Holds the depthwise convolution and its batch norm only until foldBatchNorm merges them;
// depthwiseBias stays empty when the model has no biases.
struct RawLayer {
    std::vector<float> depthwise, depthwiseBias, bnWeight, bnBias, bnMean, bnVar;
};

// Registers names, shapes and destinations only; nothing is read until table.load(). The
// destinations are held by reference, so w and raw must outlive the load.
void describe(const ParakeetHParams& h, TensorTable& table, ParakeetWeights& w, std::vector<RawLayer>& raw) {
    const int64_t d = h.dModel, ff = h.dFf, c = h.subsamplingChannels, k = h.convKernel;
    ParakeetSubsamplingWeights& s = w.subsampling;
    table.conv("enc.pre_encode.conv.0.weight", {3, 3, 1, c}, s.conv0);
    table.vector("enc.pre_encode.conv.0.bias", {c}, s.conv0Bias);
    table.conv("enc.pre_encode.conv.2.weight", {3, 3, 1, c}, s.conv2);
    table.vector("enc.pre_encode.conv.2.bias", {c}, s.conv2Bias);
    // The 1×1 convolutions are c × c matrices, so their storage is checked as a Conv role rather
    // than copied into floats.
    table.matrix("enc.pre_encode.conv.3.weight", {1, 1, c, c}, c, c, Role::Conv, s.conv3);
    table.vector("enc.pre_encode.conv.3.bias", {c}, s.conv3Bias);
    table.conv("enc.pre_encode.conv.5.weight", {3, 3, 1, c}, s.conv5);
    table.vector("enc.pre_encode.conv.5.bias", {c}, s.conv5Bias);
    table.matrix("enc.pre_encode.conv.6.weight", {1, 1, c, c}, c, c, Role::Conv, s.conv6);
    table.vector("enc.pre_encode.conv.6.bias", {c}, s.conv6Bias);
    // The flattened input is c channels times the subsampled bands: 128 mels become 64, 32 and
    // then 16, so the layer has 16·c columns.
    table.linear("enc.pre_encode.out.weight", d, c * h.subsampledMels(), s.out);
    table.vector("enc.pre_encode.out.bias", {d}, s.outBias);

    w.layers.resize(static_cast<size_t>(h.layers));
    raw.resize(static_cast<size_t>(h.layers));
    for (int i = 0; i < h.layers; ++i) {
        ConformerLayerWeights& l = w.layers[i];
        const std::string p = "enc.blocks." + std::to_string(i) + ".";
        auto norm = [&](const std::string& n, LayerNormWeights& ln) {
            table.vector(p + n + ".weight", {d}, ln.weight);
            table.vector(p + n + ".bias", {d}, ln.bias);
        };
        norm("norm_ff1", l.ff1Norm);
        norm("norm_attn", l.attnNorm);
        norm("norm_conv", l.convNorm);
        norm("norm_ff2", l.ff2Norm);
        norm("norm_out", l.outNorm);
        table.linear(p + "ff1.linear1.weight", ff, d, l.ff1Up);
        table.linear(p + "ff1.linear2.weight", d, ff, l.ff1Down);
        table.linear(p + "ff2.linear1.weight", ff, d, l.ff2Up);
        table.linear(p + "ff2.linear2.weight", d, ff, l.ff2Down);
        table.linear(p + "attn.linear_q.weight", d, d, l.query);
        table.linear(p + "attn.linear_k.weight", d, d, l.key);
        table.linear(p + "attn.linear_v.weight", d, d, l.value);
        table.linear(p + "attn.linear_out.weight", d, d, l.out);
        table.linear(p + "attn.linear_pos.weight", d, d, l.position);
        // Stored as heads rows of headDim values.
        table.vector(p + "attn.pos_bias_u", {h.headDim(), h.heads}, l.posBiasU);
        table.vector(p + "attn.pos_bias_v", {h.headDim(), h.heads}, l.posBiasV);
        table.matrix(p + "conv.pointwise1.weight", {1, d, 2 * d}, 2 * d, d, Role::Conv, l.pointwise1);
        table.matrix(p + "conv.pointwise2.weight", {1, d, d}, d, d, Role::Conv, l.pointwise2);
        // Goes into raw, because the kernel is rewritten when the batch norm is folded in.
        table.conv(p + "conv.depthwise.weight", {k, 1, d}, raw[i].depthwise);
        table.vector(p + "conv.bn.weight", {d}, raw[i].bnWeight);
        table.vector(p + "conv.bn.bias", {d}, raw[i].bnBias);
        table.vector(p + "conv.bn.running_mean", {d}, raw[i].bnMean);
        table.vector(p + "conv.bn.running_var", {d}, raw[i].bnVar);
        if (h.useBias) {
            table.vector(p + "ff1.linear1.bias", {ff}, l.ff1UpBias);
            table.vector(p + "ff1.linear2.bias", {d}, l.ff1DownBias);
            table.vector(p + "ff2.linear1.bias", {ff}, l.ff2UpBias);
            table.vector(p + "ff2.linear2.bias", {d}, l.ff2DownBias);
            table.vector(p + "attn.linear_q.bias", {d}, l.queryBias);
            table.vector(p + "attn.linear_k.bias", {d}, l.keyBias);
            table.vector(p + "attn.linear_v.bias", {d}, l.valueBias);
            table.vector(p + "attn.linear_out.bias", {d}, l.outBias);
            table.vector(p + "conv.pointwise1.bias", {2 * d}, l.pointwise1Bias);
            table.vector(p + "conv.depthwise.bias", {d}, raw[i].depthwiseBias);
            table.vector(p + "conv.pointwise2.bias", {d}, l.pointwise2Bias);
        }
    }

    if (h.head == ParakeetHParams::Head::Ctc) {
        // A 1×1 convolution in the file, but given the Linear role so that it may be quantised.
        table.matrix("head.ctc.weight", {1, d, h.tokenOutputs()}, h.tokenOutputs(), d, Role::Linear, w.ctc);
        table.vector("head.ctc.bias", {h.tokenOutputs()}, w.ctcBias);
        return;
    }
    const int64_t H = h.predHidden, J = h.jointHidden;
    // One row of H per output id.
    table.linear("pred.embed.weight", h.tokenOutputs(), H, w.embedding);
    w.lstm.resize(static_cast<size_t>(h.predLayers));
    for (int i = 0; i < h.predLayers; ++i) {
        const std::string p = "pred.lstm." + std::to_string(i) + ".";
        // 4H rows, one block of H for each of the LSTM's four gates.
        table.linear(p + "Wx", 4 * H, H, w.lstm[i].input);
        table.linear(p + "Wh", 4 * H, H, w.lstm[i].hidden);
        table.vector(p + "bias", {4 * H}, w.lstm[i].bias);
    }
    table.linear("joint.enc.weight", J, d, w.jointEncoder);
    table.vector("joint.enc.bias", {J}, w.jointEncoderBias);
    table.linear("joint.pred.weight", J, H, w.jointPredictor);
    table.vector("joint.pred.bias", {J}, w.jointPredictorBias);
    table.linear("joint.out.weight", h.jointOutputs(), J, w.jointOut);
    table.vector("joint.out.bias", {h.jointOutputs()}, w.jointOutBias);
}

// Batch norm after the depthwise convolution, folded into its kernel and bias:
// (conv(x) + b − mean) · γ / √(var + ε) + β.
void foldBatchNorm(const ParakeetHParams& h, const RawLayer& raw, ConformerLayerWeights& l) {
    const int64_t d = h.dModel, k = h.convKernel;
    // The new kernel is laid out [tap][channel], as tapsMajor does for the subsampling kernels.
    l.depthwise.assign(static_cast<size_t>(d * k), 0.0f);
    l.depthwiseBias.assign(static_cast<size_t>(d), 0.0f);
    for (int64_t c = 0; c < d; ++c) {
        // Written as !(var >= 0) so that a NaN variance is rejected too.
        if (!(raw.bnVar[c] >= 0)) invalid("a batch norm variance is negative");
        const float scale = raw.bnWeight[c] / std::sqrt(raw.bnVar[c] + kBatchNormEps);
        for (int64_t t = 0; t < k; ++t) l.depthwise[t * d + c] = raw.depthwise[c * k + t] * scale;
        const float bias = raw.depthwiseBias.empty() ? 0.0f : raw.depthwiseBias[c];
        // With γ = 1 and var + ε = 0.25, scale is 2; conv bias 0.5, mean 0.2 and β 0.1 give (0.5 −
        // 0.2)·2 + 0.1 = 0.7. A missing conv bias counts as 0.
        l.depthwiseBias[c] = (bias - raw.bnMean[c]) * scale + raw.bnBias[c];
    }
}

// The LSTM's input and hidden weights side by side, row by row: a row of 2H elements is a
// row of H followed by another in any block type, since H fills whole blocks.
void joinLstm(LstmLayerWeights& l) {
    // When the two types differ, `both` is not built.
    if (l.input.type != l.hidden.type) return;
    const size_t half = l.input.rowBytes;
    // Row r of `both` is row r of Wx followed by row r of Wh, so one product with [x; h] yields
    // Wx·x + Wh·h.
    l.bothStorage.resize(half * 2 * static_cast<size_t>(l.input.rows));
    for (int64_t r = 0; r < l.input.rows; ++r) {
        std::memcpy(l.bothStorage.data() + r * 2 * half, l.input.row(r), half);
        std::memcpy(l.bothStorage.data() + r * 2 * half + half, l.hidden.row(r), half);
    }
    l.both = l.input;
    l.both.cols = 2 * l.input.cols;
    l.both.rowBytes = 2 * half;
    // both.data points into bothStorage, so bothStorage must not be resized afterwards.
    l.both.data = l.bothStorage.data();
}

}  // namespace

int32_t ParakeetHParams::subsampledMels() const {
    int32_t f = nMels;
    // Each pass computes ceil(f / 2): 128 bands become 64, then 32, then 16.
    for (int i = 0; i < 3; ++i) f = (f - 1) / 2 + 1;  // kernel 3, stride 2, padding 1
    return f;
}

int64_t ParakeetHParams::encoderFrames(int64_t melFrames) const {
    int64_t t = melFrames;
    // Each stride-2 stage computes ceil(t / 2) and keeps 0 at 0. 1000 mel frames give 500, 250,
    // 125; 1001 give 501, 251, 126.
    for (int i = 0; i < 3; ++i) t = t < 1 ? 0 : (t - 1) / 2 + 1;
    return t;
}

bool looksLikeGguf(std::span<const uint8_t> bytes) {
    return bytes.size() >= 4 && std::memcmp(bytes.data(), "GGUF", 4) == 0;
}

ParakeetModel::~ParakeetModel() = default;

std::shared_ptr<ParakeetModel> ParakeetModel::fromBytes(std::span<const uint8_t> bytes,
                                                        std::shared_ptr<const MappedFile> file) {
    const GgufFile f(bytes);
    const std::string arch = f.string("general.architecture");
    if (arch != "parakeet") invalid("general.architecture is '" + arch + "', not 'parakeet'");

    auto model = std::shared_ptr<ParakeetModel>(new ParakeetModel());
    ParakeetHParams& h = model->hparams_;
    model->name_ = f.stringOr("general.name", "Parakeet");
    if (f.has("general.languages")) model->languages_ = f.strings("general.languages");

    // The pieces first: the blank's id is the vocabulary's size.
    if (f.string("tokenizer.ggml.model") != "bpe" && f.string("tokenizer.ggml.model") != "unigram")
        unsupported("tokenizer '" + f.string("tokenizer.ggml.model") + "'");
    model->pieces_ = f.strings("tokenizer.ggml.tokens");
    const int64_t count = static_cast<int64_t>(model->pieces_.size());
    if (count < 2 || count > (1 << 20)) invalid("tokenizer.ggml.tokens has " + std::to_string(count) + " pieces");
    // The blank must be the last id, so with 1025 tokens the blank is 1024 and ids 0…1023 are real
    // pieces.
    h.blank = static_cast<int32_t>(f.integer("tokenizer.ggml.blank_token_id", 0, count - 1));
    if (h.blank != count - 1) invalid("the blank is not the last token");
    h.vocab = h.blank;
    // When the file has no token types, every piece gets type 1, which is not control.
    std::vector<int64_t> types(static_cast<size_t>(count), 1);
    if (f.has("tokenizer.ggml.token_type")) {
        types = f.integers("tokenizer.ggml.token_type");
        if (static_cast<int64_t>(types.size()) != count) invalid("tokenizer.ggml.token_type does not match the tokens");
    }
    model->special_.resize(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i)
        model->special_[i] = types[i] == kTokenTypeControl || isLanguageTag(model->pieces_[i]) || i == h.blank;

    readFrontEnd(f, h);
    readEncoder(f, h);
    readHead(f, h);
    // Checked after readEncoder because it needs the subsampling factor (8): 128 bands pass, 100
    // do not.
    if (h.nMels % h.subsampling != 0) unsupported(std::to_string(h.nMels) + " mel bands");

    model->weights_ = std::make_unique<ParakeetWeights>();
    std::vector<RawLayer> raw;
    {
        TensorTable table(f);
        describe(h, table, *model->weights_, raw);
        table.load();
    }
    // Must run after table.load(), which is what fills raw.
    for (int i = 0; i < h.layers; ++i) foldBatchNorm(h, raw[i], model->weights_->layers[i]);
    for (LstmLayerWeights& l : model->weights_->lstm) joinLstm(l);
    ParakeetSubsamplingWeights& s = model->weights_->subsampling;
    const int64_t c = h.subsamplingChannels;
    // The kernels were stored in the file's PyTorch order; each has 9 taps, one per cell of its
    // 3×3 window.
    s.conv0 = tapsMajor(s.conv0, c, 9);
    s.conv2 = tapsMajor(s.conv2, c, 9);
    s.conv5 = tapsMajor(s.conv5, c, 9);
    // Unjoined matrices still point into the mapped bytes, so the mapping lives as long as the
    // model.
    model->file_ = std::move(file);
    return model;
}

std::shared_ptr<const ParakeetModel> ParakeetModel::load(const std::string& path, const LoadOptions& options) {
    // The load time covers mapping the file as well as parsing it.
    const auto start = std::chrono::steady_clock::now();
    auto file = std::make_shared<const MappedFile>(path, options.readIntoMemory);
    try {
        std::shared_ptr<ParakeetModel> model = fromBytes(file->bytes(), file);
        model->loadMs_ = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        return model;
    } catch (const EngineError& e) {
        // Only EngineError is rewrapped, so that its message names the file.
        throw EngineError(path + ": " + e.what());
    }
}

std::string ParakeetModel::decode(std::span<const int32_t> ids) const {
    std::string out;
    for (int32_t id : ids) {
        // Ids out of range and special pieces produce nothing.
        if (id < 0 || id >= static_cast<int32_t>(pieces_.size()) || special_[id]) continue;
        const std::string& p = pieces_[id];
        // Byte fallback: <0xHH>
        if (p.size() == 6 && p[0] == '<' && p[1] == '0' && p[2] == 'x' && p[5] == '>' &&
            std::isxdigit(static_cast<unsigned char>(p[3])) && std::isxdigit(static_cast<unsigned char>(p[4]))) {
            // Pushes one raw byte, so "<0x41>" becomes 'A', and a multi-byte character spread over
            // several ids is rebuilt byte by byte.
            out.push_back(static_cast<char>(std::stoi(p.substr(3, 2), nullptr, 16)));
            continue;
        }
        for (size_t i = 0; i < p.size();) {
            // Each word marker becomes a space wherever it appears in a piece, so text starting
            // with a word begins with a space; nothing here trims it.
            if (p.compare(i, 3, kWordMarker) == 0) {
                out.push_back(' ');
                i += 3;
            } else {
                out.push_back(p[i++]);
            }
        }
    }
    return out;
}

// True when the piece starts with the word marker, that is, when it begins a new word.
bool ParakeetModel::startsWord(int32_t id) const { return piece(id).rfind(kWordMarker, 0) == 0; }

}  // namespace murmelo::engine
