#include "engine/Encoder.h"

#include <algorithm>

#include <cmath>

#include "engine/ModelWeights.h"
#include "engine/Ops.h"

namespace murmelo::engine {

namespace {

// Queries per task of the encoder's attention: a multiple of the kernels' tiles (12 or 6 rows) that
// divides the 1500 positions of a whole window.
constexpr int64_t kQueryBlock = 60;

// The scores of one block of queries, kept per pool thread: the encoder asks for
// the same size every layer, and a fresh block per task would fault its pages in each time.
float* attentionScratch(size_t floats) {
    thread_local std::vector<float> buffer;
    if (buffer.size() < floats) buffer.resize(floats);
    return buffer.data();
}

// `buffer` grown to hold `floats` from a 64-byte boundary, and that boundary.
float* aligned(std::vector<float>& buffer, int64_t floats) {
    constexpr size_t kAlignFloats = 16;
    if (buffer.size() < static_cast<size_t>(floats) + kAlignFloats) buffer.resize(floats + kAlignFloats);
    const auto address = reinterpret_cast<uintptr_t>(buffer.data());
    return buffer.data() + (64 - address % 64) % 64 / sizeof(float);
}

// Floats of storage for a matrix packed in `format` (whole panels: a multiple of 16 floats).
int64_t packedFloats(kernels::PackedFormat format, int64_t M, int64_t K) {
    return kernels::packedBytes(format, M, K) / int64_t{sizeof(float)};
}

// Attention's products in bf16 where the CPU has them, except for models stored in f32:
// bf16 moves the encoder's output by about 1e-3 of its range, ten times what f32 products
// keep to, and whoever runs f32 weights has chosen precision over speed. Half-precision and
// quantised weights give the same words with bf16 attention.
kernels::PackedFormat attentionFormatFor(const Model& model) {
    const std::vector<EncoderLayerWeights>& layers = model.weights().encoder;
    const bool f32Weights = !layers.empty() && layers.front().attn.query.type == WeightType::F32;
    return f32Weights ? kernels::PackedFormat::F32 : kernels::attentionFormat();
}

}  // namespace

Encoder::Encoder(const Model& model, kernels::ThreadPool& pool)
    : model_(model), pool_(pool), format_(attentionFormatFor(model)) {}

void Encoder::prepare(int nCtx) {
    const HParams& hp = model_.hparams();
    const size_t t = static_cast<size_t>(nCtx), s = static_cast<size_t>(hp.nAudioState);
    const size_t frames = 2 * t;
    auto touch = [](std::vector<float>& v, size_t n) {
        if (v.size() < n) v.resize(n);  // zero-filled: every page written once here
    };
    for (std::vector<float>* v : {&x_, &out_, &q_, &k_, &v_, &attn_}) touch(*v, t * s);
    const int64_t heads = hp.nAudioHead, d = hp.nAudioState / heads;
    aligned(packedK_, heads * packedFloats(format_, nCtx, d));
    aligned(packedV_, heads * packedFloats(format_, d, nCtx));
    touch(cols_, std::max(frames * static_cast<size_t>(hp.nMels), t * s) * 3);
    touch(h_, frames * s);
    touch(big_, t * 4 * s);
}

bool Encoder::run(const Spectrogram& mel, int64_t firstFrame, int nCtx, const std::function<bool()>& abort) {
    const HParams& hp = model_.hparams();
    const ModelWeights& w = model_.weights();
    nCtx_ = nCtx;
    const int64_t s = hp.nAudioState;
    x_.resize(nCtx * s);
    convolutions(mel, firstFrame);
    ops::addInPlace(x_.data(), w.encoderPositions.data(), nCtx * s, pool_);
    for (const EncoderLayerWeights& layer : w.encoder) {
        if (abort && abort()) return false;
        attention(layer);
        mlp(layer);
    }
    out_.resize(x_.size());
    ops::layerNorm(x_.data(), out_.data(), nCtx, s, w.lnPost, pool_);
    return true;
}

// Both convolutions (kernel 3, padding 1; the second with stride 2) as
// products of the weights with unfolded input columns, each followed by GELU.
void Encoder::convolutions(const Spectrogram& mel, int64_t firstFrame) {
    const ModelWeights& w = model_.weights();
    const int64_t s = model_.hparams().nAudioState;
    const int nMels = model_.hparams().nMels;
    const int64_t frames = 2 * static_cast<int64_t>(nCtx_);

    auto melAt = [&](int m, int64_t t) -> float {  // t relative to the window
        if (t < 0 || t >= frames) return 0.0f;
        const int64_t f = firstFrame + t;
        return (f < mel.frames && m < mel.nMel) ? mel.at(m, f) : 0.0f;
    };
    cols_.resize(frames * nMels * 3);
    pool_.parallelFor(frames, [&](int64_t begin, int64_t end) {
        for (int64_t t = begin; t < end; ++t) {
            float* c = cols_.data() + t * nMels * 3;
            for (int m = 0; m < nMels; ++m) {
                for (int k = 0; k < 3; ++k) c[m * 3 + k] = melAt(m, t + k - 1);
            }
        }
    });
    h_.resize(frames * s);
    ops::linear(w.conv1, w.conv1Bias, cols_.data(), frames, h_.data(), pool_);
    ops::gelu(h_.data(), frames * s, pool_);

    cols_.resize(static_cast<size_t>(nCtx_) * s * 3);
    pool_.parallelFor(nCtx_, [&](int64_t begin, int64_t end) {
        for (int64_t t = begin; t < end; ++t) {
            float* c = cols_.data() + t * s * 3;
            for (int k = 0; k < 3; ++k) {
                const int64_t src = 2 * t + k - 1;
                for (int64_t i = 0; i < s; ++i) {
                    c[i * 3 + k] = (src >= 0 && src < frames) ? h_[src * s + i] : 0.0f;
                }
            }
        }
    });
    ops::linear(w.conv2, w.conv2Bias, cols_.data(), nCtx_, x_.data(), pool_);
    ops::gelu(x_.data(), static_cast<int64_t>(nCtx_) * s, pool_);
}

void Encoder::attention(const EncoderLayerWeights& layer) {
    const HParams& hp = model_.hparams();
    const int64_t s = hp.nAudioState, t = nCtx_;
    const int heads = hp.nAudioHead;
    const int d = static_cast<int>(s / heads);
    h_.resize(t * s);
    q_.resize(t * s);
    k_.resize(t * s);
    v_.resize(t * s);
    ops::layerNorm(x_.data(), h_.data(), t, s, layer.attnLn, pool_);
    ops::linear(layer.attn.query, layer.attn.queryBias, h_.data(), t, q_.data(), pool_);
    ops::linear(layer.attn.key, {}, h_.data(), t, k_.data(), pool_);
    ops::linear(layer.attn.value, layer.attn.valueBias, h_.data(), t, v_.data(), pool_);

    // Each head's keys and values packed once for the products below, the whole scale
    // 1/√d on the keys.
    const int64_t keyFloats = packedFloats(format_, t, d), valueFloats = packedFloats(format_, d, t);
    float* keys = aligned(packedK_, heads * keyFloats);
    float* values = aligned(packedV_, heads * valueFloats);
    const float scale = 1.0f / std::sqrt(static_cast<float>(d));
    pool_.parallelFor(2 * heads, [&](int64_t first, int64_t last) {
        for (int64_t i = first; i < last; ++i) {
            const int64_t h = i / 2;
            if (i % 2 == 0)
                kernels::packRows(format_, k_.data() + h * d, s, t, d, scale, keys + h * keyFloats);
            else
                kernels::packColumns(format_, v_.data() + h * d, s, d, t, values + h * valueFloats);
        }
    });

    // Every head's queries in blocks, all in one loop over the pool: a block's scores
    // (kQueryBlock × t) stay in its thread's cache instead of a t × t matrix per head going
    // out to memory and back, and the layer waits for the pool once rather than three times
    // per head. Queries are read and results written in place, at the head's columns.
    attn_.resize(t * s);
    const int64_t blocks = (t + kQueryBlock - 1) / kQueryBlock;
    pool_.parallelFor(heads * blocks, [&](int64_t first, int64_t last) {
        float* scores = attentionScratch(static_cast<size_t>(kQueryBlock * t));
        for (int64_t task = first; task < last; ++task) {
            const int64_t h = task / blocks, i0 = task % blocks * kQueryBlock;
            const int64_t rows = std::min<int64_t>(kQueryBlock, t - i0);
            float* out = attn_.data() + i0 * s + h * d;
            kernels::matmulPacked(format_, keys + h * keyFloats, t, d, q_.data() + i0 * s + h * d, s, rows, scores, t);
            if (format_ == kernels::PackedFormat::Bf16) {
                // Softmax and the rounding to bf16 in one pass over the scores.
                kernels::softmaxMatmulPacked(format_, values + h * valueFloats, d, t, scores, t, rows, out, s);
            } else {
                ops::softmaxRows(scores, rows, t, pool_);
                kernels::matmulPacked(format_, values + h * valueFloats, d, t, scores, t, rows, out, s);
            }
        }
    });
    ops::linear(layer.attn.out, layer.attn.outBias, attn_.data(), t, h_.data(), pool_);
    ops::addInPlace(x_.data(), h_.data(), t * s, pool_);
}

void Encoder::mlp(const EncoderLayerWeights& layer) {
    const int64_t s = model_.hparams().nAudioState, t = nCtx_;
    ops::layerNorm(x_.data(), h_.data(), t, s, layer.mlpLn, pool_);
    big_.resize(t * 4 * s);
    ops::linear(layer.mlp.fc1, layer.mlp.fc1Bias, h_.data(), t, big_.data(), pool_);
    ops::gelu(big_.data(), t * 4 * s, pool_);
    ops::linear(layer.mlp.fc2, layer.mlp.fc2Bias, big_.data(), t, h_.data(), pool_);
    ops::addInPlace(x_.data(), h_.data(), t * s, pool_);
}

}  // namespace murmelo::engine
