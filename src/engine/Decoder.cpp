#include "engine/Decoder.h"

#include <algorithm>
#include <cmath>

#include "engine/ModelWeights.h"
#include "engine/Ops.h"

namespace murmelo::engine {

Decoder::Decoder(const Model& model, kernels::ThreadPool& pool)
    : model_(model),
      pool_(pool),
      state_(model.hparams().nTextState),
      heads_(model.hparams().nTextHead),
      headDim_(model.hparams().nTextState / model.hparams().nTextHead),
      ctx_(model.hparams().nTextCtx),
      crossType_(model.weights().tokenEmbedding.type == WeightType::F32 ? WeightType::F32 : WeightType::F16) {
    const size_t perLayer = static_cast<size_t>(ctx_) * state_;
    kCache_.assign(perLayer * model.hparams().nTextLayer, 0.0f);
    vCache_.assign(perLayer * model.hparams().nTextLayer, 0.0f);
}

void Decoder::prepare(int nCtx) {
    const size_t perLayer = static_cast<size_t>(nCtx) * state_;
    const size_t all = crossBytes(perLayer) * model_.weights().decoder.size();
    if (crossK_.size() < all) crossK_.resize(all);
    if (crossV_.size() < all) crossV_.resize(all);
    if (k_.size() < perLayer) k_.resize(perLayer);
    if (split_.size() < perLayer) split_.resize(perLayer);
}

size_t Decoder::crossBytes(size_t elements) const {
    return elements * (crossType_ == WeightType::F32 ? sizeof(float) : sizeof(uint16_t));
}

void Decoder::storeCross(const float* in, size_t elements, unsigned char* out) const {
    if (crossType_ == WeightType::F32) {
        std::copy_n(in, elements, reinterpret_cast<float*>(out));
    } else {
        kernels::f32ToF16Row(in, reinterpret_cast<uint16_t*>(out), static_cast<int64_t>(elements));
    }
}

void Decoder::setAudio(const float* encoded, int nCtx) {
    audioCtx_ = nCtx;
    const auto& layers = model_.weights().decoder;
    const size_t perLayer = static_cast<size_t>(nCtx) * state_;
    const size_t layerBytes = crossBytes(perLayer);
    crossK_.resize(layerBytes * layers.size());
    crossV_.resize(layerBytes * layers.size());
    k_.resize(perLayer);
    split_.resize(perLayer);
    const float scale = 1.0f / std::sqrt(std::sqrt(static_cast<float>(headDim_)));
    for (size_t l = 0; l < layers.size(); ++l) {
        ops::linear(layers[l].cross.key, {}, encoded, nCtx, k_.data(), pool_);
        ops::splitHeads(k_.data(), nCtx, heads_, headDim_, scale, split_.data());
        storeCross(split_.data(), perLayer, crossK_.data() + l * layerBytes);
        ops::linear(layers[l].cross.value, layers[l].cross.valueBias, encoded, nCtx, k_.data(), pool_);
        ops::splitHeadsTransposed(k_.data(), nCtx, heads_, headDim_, split_.data());
        storeCross(split_.data(), perLayer, crossV_.data() + l * layerBytes);
    }
    length_ = 0;
}

void Decoder::run(std::span<const int32_t> tokens, std::span<const int> logitRows, std::vector<float>& logits) {
    const ModelWeights& w = model_.weights();
    const int n = static_cast<int>(tokens.size());
    if (n == 0 || length_ + n > ctx_) throw EngineError("decoder context overflow");
    x_.resize(static_cast<size_t>(n) * state_);
    row_.resize(state_);
    for (int i = 0; i < n; ++i) {
        dequantizeRow(w.tokenEmbedding, tokens[i], x_.data() + i * state_);
        const float* pos = w.decoderPositions.data() + static_cast<size_t>(length_ + i) * state_;
        ops::addInPlace(x_.data() + i * state_, pos, state_);
    }
    for (size_t l = 0; l < w.decoder.size(); ++l) {
        selfAttention(static_cast<int>(l), n);
        crossAttention(static_cast<int>(l), n);
        mlp(static_cast<int>(l), n);
    }
    length_ += n;

    const int rows = static_cast<int>(logitRows.size());
    last_.resize(static_cast<size_t>(rows) * state_);
    h_.resize(static_cast<size_t>(n) * state_);
    ops::layerNorm(x_.data(), h_.data(), n, state_, w.ln, pool_);
    for (int r = 0; r < rows; ++r) {
        std::copy_n(h_.data() + static_cast<size_t>(logitRows[r]) * state_, state_, last_.data() + r * state_);
    }
    logits.resize(static_cast<size_t>(rows) * w.tokenEmbedding.rows);
    kernels::matmul(w.tokenEmbedding.type, w.tokenEmbedding.data, w.tokenEmbedding.rows, state_, last_.data(), rows,
                    logits.data(), pool_);
}

void Decoder::selfAttention(int layer, int n) {
    const DecoderLayerWeights& lw = model_.weights().decoder[layer];
    const size_t ns = static_cast<size_t>(n) * state_;
    h_.resize(ns);
    q_.resize(ns);
    k_.resize(ns);
    v_.resize(ns);
    ops::layerNorm(x_.data(), h_.data(), n, state_, lw.attnLn, pool_);
    ops::linearTogether({{lw.attn.query, lw.attn.queryBias, q_.data()},
                         {lw.attn.key, noBias_, k_.data()},
                         {lw.attn.value, lw.attn.valueBias, v_.data()}},
                        h_.data(), n, pool_);

    const float scale = 1.0f / std::sqrt(static_cast<float>(headDim_));
    const size_t perLayer = static_cast<size_t>(ctx_) * state_;
    float* kc = kCache_.data() + layer * perLayer;
    float* vc = vCache_.data() + layer * perLayer;
    for (int i = 0; i < n; ++i) {
        for (int h = 0; h < heads_; ++h) {
            const size_t dst = (static_cast<size_t>(h) * ctx_ + length_ + i) * headDim_;
            std::copy_n(k_.data() + i * state_ + h * headDim_, headDim_, kc + dst);
            std::copy_n(v_.data() + i * state_ + h * headDim_, headDim_, vc + dst);
        }
    }
    const int total = length_ + n;
    att_.assign(ns, 0.0f);
    auto perHeads = [&](int64_t hb, int64_t he) {
        std::vector<float> p(total);
        for (int64_t h = hb; h < he; ++h) {
            const float* keys = kc + h * ctx_ * headDim_;
            const float* values = vc + h * ctx_ * headDim_;
            for (int i = 0; i < n; ++i) {
                const float* q = q_.data() + i * state_ + h * headDim_;
                const int visible = length_ + i + 1;  // causal: itself and earlier tokens
                float max = -INFINITY;
                for (int j = 0; j < visible; ++j) {
                    float dot = 0;
                    for (int d = 0; d < headDim_; ++d) dot += q[d] * keys[j * headDim_ + d];
                    p[j] = dot * scale;
                    max = std::max(max, p[j]);
                }
                float sum = 0;
                for (int j = 0; j < visible; ++j) sum += (p[j] = std::exp(p[j] - max));
                float* out = att_.data() + i * state_ + h * headDim_;
                for (int j = 0; j < visible; ++j) {
                    const float pj = p[j] / sum;
                    for (int d = 0; d < headDim_; ++d) out[d] += pj * values[j * headDim_ + d];
                }
            }
        }
    };
    // Waking the pool costs more than a short sequence's attention.
    if (static_cast<int64_t>(n) * total < 4096) {
        perHeads(0, heads_);
    } else {
        pool_.parallelFor(heads_, perHeads);
    }
    ops::linear(lw.attn.out, lw.attn.outBias, att_.data(), n, h_.data(), pool_);
    ops::addInPlace(x_.data(), h_.data(), static_cast<int64_t>(ns));
}

void Decoder::crossAttention(int layer, int n) {
    const DecoderLayerWeights& lw = model_.weights().decoder[layer];
    const size_t ns = static_cast<size_t>(n) * state_;
    const size_t layerBytes = crossBytes(static_cast<size_t>(audioCtx_) * state_);
    const unsigned char* keys = crossK_.data() + layer * layerBytes;
    const unsigned char* values = crossV_.data() + layer * layerBytes;
    const size_t headBytes = crossBytes(static_cast<size_t>(audioCtx_) * headDim_);
    ops::layerNorm(x_.data(), h_.data(), n, state_, lw.crossLn, pool_);

    // All heads in one loop over the pool, each from its own queries on: per head the
    // products are too small to pay for waking the pool more than once.
    const float scale = 1.0f / std::sqrt(std::sqrt(static_cast<float>(headDim_)));
    k_.resize(ns);
    const size_t scoresPerHead = static_cast<size_t>(n) * audioCtx_, valuesPerHead = static_cast<size_t>(n) * headDim_;
    scores_.resize(scoresPerHead * heads_);
    v_.resize(valuesPerHead * heads_);
    pool_.parallelFor(heads_, [&](int64_t first, int64_t last) {
        for (int64_t h = first; h < last; ++h) {
            // The head's queries ([n][d], pre-scaled like the keys) from its rows of the weights.
            float* query = k_.data() + static_cast<size_t>(h) * n * headDim_;
            const Matrix& wq = lw.cross.query;
            kernels::matmul(wq.type, wq.row(h * headDim_), headDim_, state_, h_.data(), n, query, pool_);
            const std::vector<float>& bias = lw.cross.queryBias;
            for (int i = 0; i < n; ++i) {
                float* row = query + i * headDim_;
                if (!bias.empty()) ops::addInPlace(row, bias.data() + h * headDim_, headDim_);
                for (int d = 0; d < headDim_; ++d) row[d] *= scale;
            }
            const unsigned char* kh = keys + h * headBytes;
            const unsigned char* vh = values + h * headBytes;
            float* scores = scores_.data() + h * scoresPerHead;
            float* out = v_.data() + h * valuesPerHead;
            kernels::matmul(crossType_, kh, audioCtx_, headDim_, query, n, scores, pool_);
            ops::softmaxRows(scores, n, audioCtx_, pool_);
            kernels::matmul(crossType_, vh, headDim_, audioCtx_, scores, n, out, pool_);
            for (int i = 0; i < n; ++i) {
                std::copy_n(out + i * headDim_, headDim_, att_.data() + i * state_ + h * headDim_);
            }
        }
    });
    ops::linear(lw.cross.out, lw.cross.outBias, att_.data(), n, h_.data(), pool_);
    ops::addInPlace(x_.data(), h_.data(), static_cast<int64_t>(ns));
}

void Decoder::mlp(int layer, int n) {
    const DecoderLayerWeights& lw = model_.weights().decoder[layer];
    const size_t ns = static_cast<size_t>(n) * state_;
    ops::layerNorm(x_.data(), h_.data(), n, state_, lw.mlpLn, pool_);
    big_.resize(ns * 4);
    ops::linear(lw.mlp.fc1, lw.mlp.fc1Bias, h_.data(), n, big_.data(), pool_);
    ops::gelu(big_.data(), static_cast<int64_t>(ns) * 4, pool_);
    ops::linear(lw.mlp.fc2, lw.mlp.fc2Bias, big_.data(), n, h_.data(), pool_);
    ops::addInPlace(x_.data(), h_.data(), static_cast<int64_t>(ns));
}

void Decoder::save(Cache& cache) const {
    const size_t used = static_cast<size_t>(length_) * headDim_;
    const size_t perHead = static_cast<size_t>(ctx_) * headDim_;
    const size_t slices = model_.weights().decoder.size() * heads_;
    cache.k.resize(slices * used);
    cache.v.resize(slices * used);
    for (size_t s = 0; s < slices; ++s) {
        std::copy_n(kCache_.data() + s * perHead, used, cache.k.data() + s * used);
        std::copy_n(vCache_.data() + s * perHead, used, cache.v.data() + s * used);
    }
    cache.length = length_;
}

void Decoder::restore(const Cache& cache) {
    const size_t used = static_cast<size_t>(cache.length) * headDim_;
    const size_t perHead = static_cast<size_t>(ctx_) * headDim_;
    const size_t slices = model_.weights().decoder.size() * heads_;
    for (size_t s = 0; s < slices; ++s) {
        std::copy_n(cache.k.data() + s * used, used, kCache_.data() + s * perHead);
        std::copy_n(cache.v.data() + s * used, used, vCache_.data() + s * perHead);
    }
    length_ = cache.length;
}

}  // namespace murmelo::engine
