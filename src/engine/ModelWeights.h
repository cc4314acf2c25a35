// The tensors of a loaded model, arranged for the forward passes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/kernels/Kernels.h"

namespace murmelo::engine {

using kernels::WeightType;

// rows × cols, each row `cols` contiguous elements of `type` (PyTorch [out, in]).
struct Matrix {
    WeightType type = WeightType::F32;
    const void* data = nullptr;
    int64_t rows = 0;
    int64_t cols = 0;
    size_t rowBytes = 0;
    const uint8_t* row(int64_t r) const { return static_cast<const uint8_t*>(data) + r * rowBytes; }
};

struct LayerNormWeights {
    std::vector<float> weight, bias;
};

struct AttentionWeights {
    Matrix query, key, value, out;
    std::vector<float> queryBias, valueBias, outBias;
};

struct MlpWeights {
    Matrix fc1, fc2;
    std::vector<float> fc1Bias, fc2Bias;
};

struct EncoderLayerWeights {
    LayerNormWeights attnLn, mlpLn;
    AttentionWeights attn;
    MlpWeights mlp;
};

struct DecoderLayerWeights {
    LayerNormWeights attnLn, crossLn, mlpLn;
    AttentionWeights attn, cross;
    MlpWeights mlp;
};

struct ModelWeights {
    int32_t nMel = 0;
    int32_t nFft = 0;
    std::vector<float> melFilters;  // nMel × nFft

    std::vector<float> encoderPositions;  // nAudioCtx × state
    Matrix conv1, conv2;                  // [state, 3·in], index in·3 + k
    std::vector<float> conv1Bias, conv2Bias;
    std::vector<EncoderLayerWeights> encoder;
    LayerNormWeights lnPost;

    std::vector<float> decoderPositions;  // nTextCtx × state
    Matrix tokenEmbedding;                // nVocab × state, also the output projection
    std::vector<DecoderLayerWeights> decoder;
    LayerNormWeights ln;
};

// One row of any weight type as floats.
void dequantizeRow(const Matrix& m, int64_t row, float* out);

}  // namespace murmelo::engine
