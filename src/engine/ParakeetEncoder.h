// The FastConformer encoder of the Parakeet models, over as many frames as the speech has
// (nothing is padded to a fixed window):
//   - subsampling by 8: a 3×3 convolution 1 → C with stride 2 and ReLU, then twice a 3×3
//     depthwise convolution with stride 2 and a pointwise C → C with ReLU; the C channels
//     of the remaining mel bands flattened and projected to d_model (times √d_model with
//     xscaling);
//   - Conformer layers: x += ½·FF1(LN(x)); x += MHSA(LN(x)) with relative positions;
//     x += Conv(LN(x)); x += ½·FF2(LN(x)); x = LN(x). FF is Linear, SiLU, Linear. The
//     attention (Transformer-XL style) scores (q + u)·k + (q + v)·p[i − j] over √d_head, p
//     the sinusoidal encodings of the relative positions T−1 … −(T−1) through linear_pos.
//     Conv is a pointwise convolution to 2d, GLU, a depthwise convolution (kernel 9,
//     centred) with the batch norm folded in, SiLU and a pointwise convolution back to d.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/ParakeetFrontend.h"
#include "engine/ParakeetModel.h"
#include "engine/kernels/Kernels.h"

namespace murmelo::engine {

class ParakeetEncoder {
public:
    ParakeetEncoder(const ParakeetModel& model, kernels::ThreadPool& pool);

    // Encodes the features into frames() × d_model values, available through output().
    // `abort` is polled between layers; returns false if it asked to stop.
    bool run(const ParakeetFeatures& features, const std::function<bool()>& abort);

    const std::vector<float>& output() const { return x_; }
    int64_t frames() const { return t_; }

    // Allocates and touches every buffer `melFrames` of features need, so that the first
    // encode does not fault in fresh pages.
    void prepare(int64_t melFrames);

    // The relative-position encodings of T encoder frames: rows for T−1 down to −(T−1).
    static void positionEncodings(int64_t t, int dModel, float* out);

private:
    void subsample(const ParakeetFeatures& features);
    void feedForward(const LayerNormWeights& norm, const Matrix& up, const std::vector<float>& upBias,
                     const Matrix& down, const std::vector<float>& downBias);
    void attention(const ConformerLayerWeights& layer, size_t index);
    // Layer `index`'s relative-position projections for t frames, packed per head, and the
    // number of frames the packing is for (t or more: shorter inputs use its middle rows).
    const float* positionPanels(const ConformerLayerWeights& layer, size_t index, int64_t& framesOfPacking);
    void convolution(const ConformerLayerWeights& layer);

    const ParakeetModel& model_;
    kernels::ThreadPool& pool_;
    kernels::PackedFormat format_;  // of attention's products
    int64_t t_ = 0;                 // encoder frames of the current run
    std::vector<float> x_, h_, big_, q_, k_, v_, qu_, qv_, attn_;
    std::vector<float> positions_, positionProj_;  // (2T − 1) × d
    int64_t positionsFor_ = -1;                    // the T positions_ holds
    std::vector<float> subA_, subB_;               // subsampling stages
    std::vector<float> packedK_, packedV_, packedP_;
    // Per layer: the packed position projections of the longest input so far (up to
    // kCachedFrames), which depend on nothing but the length, and the frames they are for.
    std::vector<std::vector<float>> positionCache_;
    std::vector<int64_t> positionCacheFrames_;
};

}  // namespace murmelo::engine
