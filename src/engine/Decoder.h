// The text decoder with a key/value cache for its own tokens and the
// cross-attention keys and values computed once per encoded window.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/Engine.h"
#include "engine/kernels/Kernels.h"

namespace murmelo::engine {

class Decoder {
public:
    Decoder(const Model& model, kernels::ThreadPool& pool);

    // Allocates and touches the cross-attention buffers for nCtx audio positions, so that
    // the first window does not pay for faulting them in.
    void prepare(int nCtx);
    // Projects the encoder output (nCtx × state) into every layer's cross keys and values.
    void setAudio(const float* encoded, int nCtx);
    // Forgets the cached tokens (a new sequence over the same audio).
    void reset() { length_ = 0; }
    int length() const { return length_; }
    // Drops cached tokens past `length` (to re-run from a shared prefix).
    void truncate(int length) { length_ = std::min(length_, length); }

    // Feeds `tokens` after the cached ones. Logits (nVocab each) are computed
    // for the rows listed in `logitRows` (indices into `tokens`) into `logits`.
    void run(std::span<const int32_t> tokens, std::span<const int> logitRows, std::vector<float>& logits);

    // Cache snapshot for beam search: the keys and values of one sequence.
    struct Cache {
        std::vector<float> k, v;
        int length = 0;
    };
    void save(Cache& cache) const;
    void restore(const Cache& cache);

private:
    void selfAttention(int layer, int n);
    void crossAttention(int layer, int n);
    void mlp(int layer, int n);
    // Bytes of `elements` cross-attention values in crossType_, and their conversion to it.
    size_t crossBytes(size_t elements) const;
    void storeCross(const float* in, size_t elements, unsigned char* out) const;

    const Model& model_;
    kernels::ThreadPool& pool_;
    int state_, heads_, headDim_, ctx_;
    int audioCtx_ = 0;
    int length_ = 0;
    // Self-attention cache per layer: [head][position][d] for keys and values.
    std::vector<float> kCache_, vCache_;
    // Cross-attention per layer: keys [head][audio][d], values [head][d][audio], stored as
    // crossType_ (f16 unless the model's own weights are f32): every token streams all of
    // them, so their size is as much of a token's cost as the weights'.
    kernels::WeightType crossType_;
    std::vector<unsigned char> crossK_, crossV_;
    std::vector<float> x_, h_, q_, k_, v_, att_, scores_, big_, row_, last_, split_;
    const std::vector<float> noBias_;
};

}  // namespace murmelo::engine
