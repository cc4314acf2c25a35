/*
 * Runs the speech model's text decoder over one encoded audio window. setAudio projects the
 * encoder output into every layer's cross-attention keys and values once, stored as F32 or F16 in
 * huge-page buffers. After that, run feeds prompt tokens into the main sequence, and step adds one
 * token to each of several sequences at once. Self-attention keys and values live in a shared pool
 * of cache rows: each Sequence lists the rows holding its tokens, and keepOnly hands back every
 * row that no kept sequence holds. forward embeds the new tokens, runs all layers and returns
 * logits for the chosen rows.
 */
#include "engine/Decoder.h"

#include <algorithm>
#include <cmath>

#include "engine/ModelWeights.h"
#include "engine/Ops.h"

namespace murmelo::engine {

// Cross-attention is kept in F32 only when the token embedding is F32; otherwise it is kept in
// F16, at half the bytes. The cache starts with ctx_ rows, all free after reset.
Decoder::Decoder(const Model& model, kernels::ThreadPool& pool)
    : model_(model),
      pool_(pool),
      state_(model.hparams().nTextState),
      heads_(model.hparams().nTextHead),
      headDim_(model.hparams().nTextState / model.hparams().nTextHead),
      ctx_(model.hparams().nTextCtx),
      kCache_(model.weights().decoder.size()),
      vCache_(model.weights().decoder.size()),
      crossType_(model.weights().tokenEmbedding.type == WeightType::F32 ? WeightType::F32 : WeightType::F16) {
    // One sequence's whole context to start with; beams grow it as they need.
    growCache(ctx_);
    reset();
}

// Sizes the cross buffers and scratch for nCtx audio positions ahead of setAudio. The zero fill is
// only there to touch the pages.
void Decoder::prepare(int nCtx) {
    const size_t perLayer = static_cast<size_t>(nCtx) * state_;
    const size_t all = crossBytes(perLayer) * model_.weights().decoder.size();
    reserveCross(all);
    // Touched now, so that the first window does not fault them in.
    std::fill_n(crossK_.data(), all, uint8_t{0});
    std::fill_n(crossV_.data(), all, uint8_t{0});
    if (k_.size() < perLayer) k_.resize(perLayer);
    if (split_.size() < perLayer) split_.resize(perLayer);
}

// Every token streams the cross-attention keys and values: in huge pages, as the weights are.
void Decoder::reserveCross(size_t bytes) {
    // Buffers only grow. A replacement discards the old keys and values, so setAudio must refill
    // them afterwards, which it does.
    if (crossK_.size() >= bytes) return;
    crossK_ = HugePageBuffer(bytes);
    crossV_ = HugePageBuffer(bytes);
}

// For example, 10 elements take 40 bytes in F32 and 20 bytes in F16.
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

// Keys are scaled here by headDim^-1/4 and crossAttention scales the queries by the same factor,
// so their product carries 1/sqrt(headDim). With headDim 64: 0.354 × 0.354 = 0.125 = 1/8.
void Decoder::setAudio(const float* encoded, int nCtx) {
    audioCtx_ = nCtx;
    const auto& layers = model_.weights().decoder;
    const size_t perLayer = static_cast<size_t>(nCtx) * state_;
    const size_t layerBytes = crossBytes(perLayer);
    reserveCross(layerBytes * layers.size());
    // k_ is scratch here, reused for the projected keys and then the values.
    k_.resize(perLayer);
    split_.resize(perLayer);
    const float scale = 1.0f / std::sqrt(std::sqrt(static_cast<float>(headDim_)));
    for (size_t l = 0; l < layers.size(); ++l) {
        ops::linear(layers[l].cross.key, {}, encoded, nCtx, k_.data(), pool_);
        ops::splitHeadsTransposed(k_.data(), nCtx, heads_, headDim_, scale, split_.data());
        // Layer l's block starts at l × layerBytes. Within it, crossAttention reads head h at h ×
        // audioCtx_ × headDim_ elements.
        storeCross(split_.data(), perLayer, crossK_.data() + l * layerBytes);
        ops::linear(layers[l].cross.value, layers[l].cross.valueBias, encoded, nCtx, k_.data(), pool_);
        ops::splitHeadsTransposed(k_.data(), nCtx, heads_, headDim_, 1.0f, split_.data());
        storeCross(split_.data(), perLayer, crossV_.data() + l * layerBytes);
    }
    // Cached tokens were computed against the previous audio, so every sequence starts over.
    reset();
}

void Decoder::reset() {
    main_.rows.clear();
    keepOnly({});
}

// Rebuilds the free list from the rows held by main_ and by the listed sequences. Rows of any
// other sequence become free and may be overwritten, so such a sequence must not be stepped again.
void Decoder::keepOnly(std::span<const Sequence* const> live) {
    std::vector<bool> held(static_cast<size_t>(cacheRows_), false);
    for (int32_t r : main_.rows) held[r] = true;
    for (const Sequence* s : live) {
        for (int32_t r : s->rows) held[r] = true;
    }
    freeRows_.clear();
    // Highest first, so that allocation hands out low rows first.
    for (int32_t r = cacheRows_; r-- > 0;) {
        if (!held[r]) freeRows_.push_back(r);
    }
}

// resize keeps the rows already written, and row offsets are row × state_, so existing indices
// stay valid. New rows go onto the free list highest first. forward allocates every row before
// taking any cache pointer, so a reallocation here leaves none dangling.
void Decoder::growCache(int32_t rows) {
    for (size_t l = 0; l < kCache_.size(); ++l) {
        kCache_[l].resize(static_cast<size_t>(rows) * state_);
        vCache_[l].resize(static_cast<size_t>(rows) * state_);
    }
    for (int32_t r = rows; r-- > cacheRows_;) freeRows_.push_back(r);
    cacheRows_ = rows;
}

int32_t Decoder::allocateRow() {
    // Grows to at least ctx_ rows and otherwise doubles: a full pool of 448 rows becomes 896.
    if (freeRows_.empty()) growCache(std::max(ctx_, cacheRows_ * 2));
    const int32_t row = freeRows_.back();
    freeRows_.pop_back();
    return row;
}

// All prompt tokens go through one forward pass on main_. logitRows picks which of them yield
// logits. The call throws on an empty prompt or one that would pass ctx_ tokens.
void Decoder::run(std::span<const int32_t> tokens, std::span<const int> logitRows, std::vector<float>& logits) {
    if (tokens.empty() || main_.length() + static_cast<int>(tokens.size()) > ctx_) {
        throw EngineError("decoder context overflow");
    }
    rows_.clear();
    for (int32_t token : tokens) rows_.push_back({&main_, token, 0, 0});
    forward(logitRows, logits);
}

// Each sequence gets exactly one new token, and logits come back in sequence order, one row each.
void Decoder::step(std::span<Sequence* const> sequences, std::span<const int32_t> tokens, std::vector<float>& logits) {
    if (sequences.size() != tokens.size()) throw EngineError("decoder step with a token count unlike its sequences'");
    rows_.clear();
    std::vector<int> logitRows;
    for (size_t i = 0; i < sequences.size(); ++i) {
        if (sequences[i]->length() >= ctx_) throw EngineError("decoder context overflow");
        rows_.push_back({sequences[i], tokens[i], 0, 0});
        logitRows.push_back(static_cast<int>(i));
    }
    if (rows_.empty()) throw EngineError("decoder step without sequences");
    forward(logitRows, logits);
}

// Runs rows_ through every layer: each row is placed after its sequence's cached tokens.
void Decoder::forward(std::span<const int> logitRows, std::vector<float>& logits) {
    const ModelWeights& w = model_.weights();
    const int n = static_cast<int>(rows_.size());
    for (Row& r : rows_) {
        // The position is the sequence's length before this row is pushed. Several rows of the
        // same sequence therefore get consecutive positions: main_ holding 3 tokens and run with 2
        // places them at 3 and 4.
        r.position = r.sequence->length();
        r.cacheRow = allocateRow();
        r.sequence->rows.push_back(r.cacheRow);
    }
    x_.resize(static_cast<size_t>(n) * state_);
    for (int i = 0; i < n; ++i) {
        dequantizeRow(w.tokenEmbedding, rows_[i].token, x_.data() + i * state_);
        const float* pos = w.decoderPositions.data() + static_cast<size_t>(rows_[i].position) * state_;
        ops::addInPlace(x_.data() + i * state_, pos, state_);
    }
    for (size_t l = 0; l < w.decoder.size(); ++l) {
        selfAttention(static_cast<int>(l), n);
        crossAttention(static_cast<int>(l), n);
        mlp(static_cast<int>(l), n);
    }

    // Only the rows that need logits go through the final norm. Logits are projected on the token
    // embedding, giving rows × vocabulary values, row-major.
    const int rows = static_cast<int>(logitRows.size());
    last_.resize(static_cast<size_t>(rows) * state_);
    for (int r = 0; r < rows; ++r) {
        std::copy_n(x_.data() + static_cast<size_t>(logitRows[r]) * state_, state_, last_.data() + r * state_);
    }
    h_.resize(last_.size());
    ops::layerNorm(last_.data(), h_.data(), rows, state_, w.ln, pool_);
    logits.resize(static_cast<size_t>(rows) * w.tokenEmbedding.rows);
    kernels::matmul(w.tokenEmbedding.type, w.tokenEmbedding.data, w.tokenEmbedding.rows, state_, h_.data(), rows,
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
    // Keys and values go into the cache before attention. Each row then sees itself and every
    // earlier row of its sequence, including rows added in this same call.
    for (int i = 0; i < n; ++i) {
        const size_t at = static_cast<size_t>(rows_[i].cacheRow) * state_;
        std::copy_n(k_.data() + i * state_, state_, kCache_[layer].data() + at);
        std::copy_n(v_.data() + i * state_, state_, vCache_[layer].data() + at);
    }
    att_.assign(ns, 0.0f);
    int64_t work = 0;
    // work counts the scores to compute: 5 beams at position 100 make 505, below 4096, so they run
    // on this thread.
    for (const Row& r : rows_) work += r.position + 1;
    auto perTask = [&](int64_t first, int64_t last) {
        // ctx_ scores are enough, since visible never exceeds the sequence's length limit.
        std::vector<float> p(ctx_);
        for (int64_t t = first; t < last; ++t)
            attendRow(layer, static_cast<int>(t / heads_), static_cast<int>(t % heads_), p.data());
    };
    // Waking the pool costs more than a short sequence's attention.
    const int64_t tasks = static_cast<int64_t>(n) * heads_;
    if (work < 4096) {
        perTask(0, tasks);
    } else {
        pool_.parallelFor(tasks, perTask);
    }
    ops::linear(lw.attn.out, lw.attn.outBias, att_.data(), n, h_.data(), pool_);
    ops::addInPlace(x_.data(), h_.data(), static_cast<int64_t>(ns));
}

// Row i's attention for one head over its own sequence up to itself (causal), `p` a
// scratch of nTextCtx scores.
void Decoder::attendRow(int layer, int i, int head, float* p) {
    const Row& row = rows_[i];
    const float scale = 1.0f / std::sqrt(static_cast<float>(headDim_));
    const float* q = q_.data() + static_cast<size_t>(i) * state_ + head * headDim_;
    const float* keys = kCache_[layer].data() + head * headDim_;
    const float* values = vCache_[layer].data() + head * headDim_;
    const int32_t* cacheRows = row.sequence->rows.data();
    const int visible = row.position + 1;
    // Subtracting the largest score keeps exp from overflowing. The weighted values are added onto
    // att_, which selfAttention zeroed.
    float max = -INFINITY;
    for (int j = 0; j < visible; ++j) {
        p[j] = ops::dot(q, keys + static_cast<size_t>(cacheRows[j]) * state_, headDim_) * scale;
        max = std::max(max, p[j]);
    }
    float sum = 0;
    for (int j = 0; j < visible; ++j) sum += (p[j] = std::exp(p[j] - max));
    float* out = att_.data() + static_cast<size_t>(i) * state_ + head * headDim_;
    for (int j = 0; j < visible; ++j) {
        ops::addScaled(out, values + static_cast<size_t>(cacheRows[j]) * state_, p[j] / sum, headDim_);
    }
}

void Decoder::crossAttention(int layer, int n) {
    const DecoderLayerWeights& lw = model_.weights().decoder[layer];
    const size_t ns = static_cast<size_t>(n) * state_;
    const size_t layerBytes = crossBytes(static_cast<size_t>(audioCtx_) * state_);
    const unsigned char* keys = crossK_.data() + layer * layerBytes;
    const unsigned char* values = crossV_.data() + layer * layerBytes;
    const size_t headBytes = crossBytes(static_cast<size_t>(audioCtx_) * headDim_);
    // h_ keeps the normed input. k_ is scratch for the queries, laid out head by head,
    // [n][headDim_] each.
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
            // Head h's queries come from rows h × headDim_ onward of the query weights, so no head
            // computes another's columns.
            kernels::matmul(wq.type, wq.row(h * headDim_), headDim_, state_, h_.data(), n, query, pool_);
            const std::vector<float>& bias = lw.cross.queryBias;
            for (int i = 0; i < n; ++i) {
                float* row = query + i * headDim_;
                // The query bias is optional; when it is empty, only the scale is applied.
                if (!bias.empty()) ops::addInPlace(row, bias.data() + h * headDim_, headDim_);
                for (int d = 0; d < headDim_; ++d) row[d] *= scale;
            }
            const unsigned char* kh = keys + h * headBytes;
            const unsigned char* vh = values + h * headBytes;
            float* scores = scores_.data() + h * scoresPerHead;
            float* out = v_.data() + h * valuesPerHead;
            // Scores are n × audioCtx_ per head. Each row is softmaxed and then weights the head's
            // values; the result fills that head's headDim_ columns of att_.
            kernels::matmulColumns(crossType_, kh, audioCtx_, headDim_, query, n, scores, pool_);
            ops::softmaxRows(scores, n, audioCtx_, pool_);
            kernels::matmul(crossType_, vh, headDim_, audioCtx_, scores, n, out, pool_);
            for (int i = 0; i < n; ++i) {
                std::copy_n(out + i * headDim_, headDim_, att_.data() + i * state_ + h * headDim_);
            }
        }
    });
    // Output projection, then the residual is added onto x_.
    ops::linear(lw.cross.out, lw.cross.outBias, att_.data(), n, h_.data(), pool_);
    ops::addInPlace(x_.data(), h_.data(), static_cast<int64_t>(ns));
}

// Pre-norm feed-forward: the input is widened to 4 × state_, passed through GELU, projected back
// to state_, and added as a residual.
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

}  // namespace murmelo::engine
