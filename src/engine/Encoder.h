// The audio encoder: two convolutions, then pre-norm transformer blocks.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/Engine.h"
#include "engine/kernels/Kernels.h"
#include "engine/LogMel.h"

namespace murmelo::engine {

class Encoder {
public:
    Encoder(const Model& model, kernels::ThreadPool& pool);

    // Encodes 2·nCtx mel frames from `firstFrame` (frames past the spectrogram
    // read as 0) into nCtx × state values, available through output().
    // `abort` is polled between layers; returns false if it asked to stop.
    bool run(const Spectrogram& mel, int64_t firstFrame, int nCtx, const std::function<bool()>& abort);

    // Allocates and touches every buffer a window of nCtx positions needs, so that the
    // first encode does not pay for faulting in tens of megabytes of fresh memory.
    void prepare(int nCtx);

    const std::vector<float>& output() const { return out_; }
    int contextLength() const { return nCtx_; }

private:
    void convolutions(const Spectrogram& mel, int64_t firstFrame);
    void attention(const EncoderLayerWeights& layer);
    void mlp(const EncoderLayerWeights& layer);

    const Model& model_;
    kernels::ThreadPool& pool_;
    kernels::PackedFormat format_;  // of attention's products
    int nCtx_ = 0;
    std::vector<float> x_, h_, q_, k_, v_, attn_, big_, cols_, out_;
    // Attention's keys and values per head, packed for kernels::matmulPacked (storage only:
    // bf16 pairs in the Bf16 format).
    std::vector<float> packedK_, packedV_;
};

}  // namespace murmelo::engine
