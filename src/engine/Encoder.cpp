#include "engine/Encoder.h"

#include <algorithm>

#include <cmath>

#include "engine/ModelWeights.h"
#include "engine/Ops.h"

namespace murmelo::engine {

Encoder::Encoder(const Model& model, kernels::ThreadPool& pool) : model_(model), pool_(pool) {}

void Encoder::prepare(int nCtx) {
    const HParams& hp = model_.hparams();
    const size_t t = static_cast<size_t>(nCtx), s = static_cast<size_t>(hp.nAudioState);
    const size_t frames = 2 * t, d = s / static_cast<size_t>(hp.nAudioHead);
    auto touch = [](std::vector<float>& v, size_t n) {
        if (v.size() < n) v.resize(n);  // zero-filled: every page written once here
    };
    for (std::vector<float>* v : {&x_, &out_, &q_, &k_, &v_, &qh_, &kh_, &vh_}) touch(*v, t * s);
    touch(cols_, std::max(frames * static_cast<size_t>(hp.nMels), t * s) * 3);
    touch(h_, frames * s);
    touch(scores_, t * t);
    touch(heads_, t * d);
    touch(big_, t * 4 * s);
}

bool Encoder::run(const Spectrogram& mel, int64_t firstFrame, int nCtx, const std::function<bool()>& abort) {
    const HParams& hp = model_.hparams();
    const ModelWeights& w = model_.weights();
    nCtx_ = nCtx;
    const int64_t s = hp.nAudioState;
    x_.resize(nCtx * s);
    convolutions(mel, firstFrame);
    for (int64_t t = 0; t < nCtx; ++t) {
        ops::addInPlace(x_.data() + t * s, w.encoderPositions.data() + t * s, s);
    }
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

    const float scale = 1.0f / std::sqrt(std::sqrt(static_cast<float>(d)));
    qh_.resize(t * s);
    kh_.resize(t * s);
    vh_.resize(t * s);
    ops::splitHeads(q_.data(), t, heads, d, scale, qh_.data());
    ops::splitHeads(k_.data(), t, heads, d, scale, kh_.data());
    ops::splitHeadsTransposed(v_.data(), t, heads, d, vh_.data());

    scores_.resize(t * t);
    heads_.resize(t * d);
    for (int h = 0; h < heads; ++h) {
        const float* qh = qh_.data() + h * t * d;
        const float* kh = kh_.data() + h * t * d;
        const float* vh = vh_.data() + h * d * t;
        kernels::matmul(WeightType::F32, kh, t, d, qh, t, scores_.data(), pool_);
        ops::softmaxRows(scores_.data(), t, t, pool_);
        kernels::matmul(WeightType::F32, vh, d, t, scores_.data(), t, heads_.data(), pool_);
        for (int64_t i = 0; i < t; ++i) {
            std::copy_n(heads_.data() + i * d, d, q_.data() + i * s + h * d);
        }
    }
    ops::linear(layer.attn.out, layer.attn.outBias, q_.data(), t, h_.data(), pool_);
    ops::addInPlace(x_.data(), h_.data(), t * s);
}

void Encoder::mlp(const EncoderLayerWeights& layer) {
    const int64_t s = model_.hparams().nAudioState, t = nCtx_;
    ops::layerNorm(x_.data(), h_.data(), t, s, layer.mlpLn, pool_);
    big_.resize(t * 4 * s);
    ops::linear(layer.mlp.fc1, layer.mlp.fc1Bias, h_.data(), t, big_.data(), pool_);
    ops::gelu(big_.data(), t * 4 * s, pool_);
    ops::linear(layer.mlp.fc2, layer.mlp.fc2Bias, big_.data(), t, h_.data(), pool_);
    ops::addInPlace(x_.data(), h_.data(), t * s);
}

}  // namespace murmelo::engine
