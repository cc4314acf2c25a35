// The text decoder with a key/value cache for its own tokens and the
// cross-attention keys and values computed once per encoded window.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/Engine.h"
#include "engine/HugePageBuffer.h"
#include "engine/kernels/Kernels.h"

namespace murmelo::engine {

class Decoder {
public:
    // The positions of one token sequence in the key/value cache: the cache row that holds
    // each position's keys and values. Beams grown from one prefix share its rows, so a beam
    // that takes over another's history costs a copy of these indices, not of the cache.
    struct Sequence {
        std::vector<int32_t> rows;
        int length() const { return static_cast<int>(rows.size()); }
    };

    Decoder(const Model& model, kernels::ThreadPool& pool);

    // Allocates and touches the cross-attention buffers for nCtx audio positions, so that
    // the first window does not pay for faulting them in.
    void prepare(int nCtx);
    // Projects the encoder output (nCtx × state) into every layer's cross keys and values.
    void setAudio(const float* encoded, int nCtx);
    // Forgets every cached token (a new decode over the same audio): the main sequence
    // starts empty and other sequences must not be used again.
    void reset();
    int length() const { return main_.length(); }
    const HParams& hparams() const { return model_.hparams(); }
    // The sequence run() extends, to start beams from.
    const Sequence& mainSequence() const { return main_; }

    // Feeds `tokens` after the main sequence's cached ones. Logits (nVocab each) are computed
    // for the rows listed in `logitRows` (indices into `tokens`) into `logits`.
    void run(std::span<const int32_t> tokens, std::span<const int> logitRows, std::vector<float>& logits);
    // Appends tokens[i] to *sequences[i] for every i in one pass over the weights (the beams
    // of a search step); logits row i is for sequence i.
    void step(std::span<Sequence* const> sequences, std::span<const int32_t> tokens, std::vector<float>& logits);
    // Frees the cache rows that neither the main sequence nor any of `live` holds.
    void keepOnly(std::span<const Sequence* const> live);

private:
    // One token being fed: its sequence, its position there and the cache row it fills.
    struct Row {
        Sequence* sequence;
        int32_t token;
        int position;
        int32_t cacheRow;
    };
    void forward(std::span<const int> logitRows, std::vector<float>& logits);
    int32_t allocateRow();
    void growCache(int32_t rows);
    void selfAttention(int layer, int n);
    void attendRow(int layer, int i, int head, float* p);
    void crossAttention(int layer, int n);
    void mlp(int layer, int n);
    // Bytes of `elements` cross-attention values in crossType_, and their conversion to it.
    size_t crossBytes(size_t elements) const;
    void reserveCross(size_t bytes);
    void storeCross(const float* in, size_t elements, unsigned char* out) const;

    const Model& model_;
    kernels::ThreadPool& pool_;
    int state_, heads_, headDim_, ctx_;
    int audioCtx_ = 0;
    Sequence main_;
    std::vector<Row> rows_;
    // Self-attention cache per layer: [cache row][state] for keys and values, grown when
    // beams need more rows than one sequence's context; rows no sequence holds are free.
    std::vector<std::vector<float>> kCache_, vCache_;
    int32_t cacheRows_ = 0;
    std::vector<int32_t> freeRows_;
    // Cross-attention per layer: keys and values [head][d][audio] (the scores then come from
    // products along the audio positions, with no sums across a head's 64 lanes), stored as
    // crossType_ (f16 unless the model's own weights are f32): every token streams all of
    // them, so their size is as much of a token's cost as the weights'.
    kernels::WeightType crossType_;
    HugePageBuffer crossK_, crossV_;
    std::vector<float> x_, h_, q_, k_, v_, att_, scores_, big_, last_, split_;
    const std::vector<float> noBias_;
};

}  // namespace murmelo::engine
