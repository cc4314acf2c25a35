// NVIDIA's Parakeet models (a FastConformer encoder with a token-and-duration transducer,
// an RNN-T or a CTC head) in the GGUF layout of the transcribe.cpp converter: the
// hyper-parameters under stt.parakeet.* and stt.frontend.*, the SentencePiece pieces under
// tokenizer.ggml.*, and the tensors enc.*, pred.*, joint.* and head.ctc.*.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/ModelWeights.h"

namespace murmelo::engine {

class MappedFile;
class GgufFile;

struct ParakeetHParams {
    enum class Head { Tdt, Rnnt, Ctc };
    enum class Activation { Relu, Sigmoid, Tanh };

    // Encoder.
    int32_t layers = 0;
    int32_t dModel = 0;
    int32_t heads = 0;
    int32_t dFf = 0;
    int32_t convKernel = 0;           // the depthwise convolution in each layer
    int32_t subsampling = 0;          // time reduction of the front convolutions (8)
    int32_t subsamplingChannels = 0;  // their channels (256)
    bool useBias = false;             // linear and convolution biases in the layers
    bool xscaling = false;            // the subsampled frames times √d_model

    // Front end.
    int32_t sampleRate = 0;
    int32_t nMels = 0;
    int32_t nFft = 0;
    int32_t winLength = 0;
    int32_t hopLength = 0;
    float preEmphasis = 0;
    float fMin = 0, fMax = 0;
    bool normalizePerFeature = true;  // else the raw log-mel ("none")

    // Head.
    Head head = Head::Tdt;
    int32_t vocab = 0;  // SentencePiece pieces, without the blank
    int32_t blank = 0;  // the blank's id: vocab
    int32_t predHidden = 0, predLayers = 0;
    int32_t jointHidden = 0;
    Activation jointActivation = Activation::Relu;
    std::vector<int32_t> durations;  // TDT: frames each duration output advances
    int32_t maxSymbols = 10;         // tokens on one frame before it is left

    int32_t headDim() const { return dModel / heads; }
    // Mel bands after the three stride-2 convolutions.
    int32_t subsampledMels() const;
    // Encoder frames for a spectrogram of `melFrames` frames.
    int64_t encoderFrames(int64_t melFrames) const;
    // Token outputs of the joint (pieces and blank) and all its outputs (with durations).
    int32_t tokenOutputs() const { return vocab + 1; }
    int32_t jointOutputs() const { return vocab + 1 + static_cast<int32_t>(durations.size()); }
    double secondsPerEncoderFrame() const { return double(subsampling) * hopLength / sampleRate; }
};

struct ParakeetSubsamplingWeights {
    // 3×3 kernels laid out [tap][channel] (tap = time·3 + frequency) so that a pixel's
    // channels are one contiguous run.
    std::vector<float> conv0, conv0Bias;  // 1 → C, stride 2
    std::vector<float> conv2, conv2Bias;  // depthwise, stride 2
    Matrix conv3;                         // pointwise C → C
    std::vector<float> conv3Bias;
    std::vector<float> conv5, conv5Bias;  // depthwise, stride 2
    Matrix conv6;                         // pointwise C → C
    std::vector<float> conv6Bias;
    Matrix out;  // d_model × (C · subsampled mels), input index channel · mels + band
    std::vector<float> outBias;
};

struct ConformerLayerWeights {
    LayerNormWeights ff1Norm, attnNorm, convNorm, ff2Norm, outNorm;
    Matrix ff1Up, ff1Down, ff2Up, ff2Down;
    std::vector<float> ff1UpBias, ff1DownBias, ff2UpBias, ff2DownBias;  // empty without biases
    Matrix query, key, value, out, position;
    std::vector<float> queryBias, keyBias, valueBias, outBias;
    std::vector<float> posBiasU, posBiasV;  // heads × headDim
    Matrix pointwise1, pointwise2;          // 2d × d (GLU halves), d × d
    std::vector<float> pointwise1Bias, pointwise2Bias;
    // The depthwise kernel [tap][channel] and its bias with the batch norm folded in.
    std::vector<float> depthwise, depthwiseBias;
};

struct LstmLayerWeights {
    Matrix input, hidden;     // 4H × H each, gates i, f, g, o
    std::vector<float> bias;  // 4H, both PyTorch biases summed
    // Both side by side, 4H × 2H (row r: input row r, then hidden row r), for one product
    // with [x; h] per step; empty (rows 0) when the two are stored in different types.
    Matrix both;
    std::vector<uint8_t> bothStorage;
};

struct ParakeetWeights {
    ParakeetSubsamplingWeights subsampling;
    std::vector<ConformerLayerWeights> layers;
    // Transducer heads.
    Matrix embedding;  // (vocab + 1) × H; the blank's row is unused (the start reads zeros)
    std::vector<LstmLayerWeights> lstm;
    Matrix jointEncoder, jointPredictor, jointOut;
    std::vector<float> jointEncoderBias, jointPredictorBias, jointOutBias;
    // CTC head.
    Matrix ctc;  // (vocab + 1) × d
    std::vector<float> ctcBias;
};

// Loaded weights: shared and read-only, so any number of ParakeetTranscribers may use one
// model at once.
class ParakeetModel {
public:
    static std::shared_ptr<const ParakeetModel> load(const std::string& path, const LoadOptions& options = {});
    // Parses and checks a whole file held in memory; `file` (may be null) is kept alive
    // because the weights point into `bytes`. Throws EngineError naming what is wrong.
    static std::shared_ptr<ParakeetModel> fromBytes(std::span<const uint8_t> bytes,
                                                    std::shared_ptr<const MappedFile> file);
    ~ParakeetModel();

    const ParakeetHParams& hparams() const { return hparams_; }
    const ParakeetWeights& weights() const { return *weights_; }
    const std::string& name() const { return name_; }  // general.name, e.g. "Parakeet TDT 0.6B v2"
    const std::vector<std::string>& languages() const { return languages_; }
    double loadMs() const { return loadMs_; }

    // The SentencePiece piece of a token id ("▁the", "<0x41>", …).
    const std::string& piece(int32_t id) const { return pieces_[static_cast<size_t>(id)]; }
    // Tokens that never reach the text: control pieces and language tags such as <en-US>.
    bool isSpecial(int32_t id) const { return special_[static_cast<size_t>(id)]; }
    // Pieces to text: "▁" becomes a space, <0xHH> pieces their byte; special tokens dropped.
    std::string decode(std::span<const int32_t> ids) const;
    // Whether the token's piece opens a new word (it starts with "▁").
    bool startsWord(int32_t id) const;

private:
    ParakeetModel() = default;

    ParakeetHParams hparams_;
    std::unique_ptr<ParakeetWeights> weights_;
    std::vector<std::string> pieces_;
    std::vector<bool> special_;
    std::string name_;
    std::vector<std::string> languages_;
    std::shared_ptr<const MappedFile> file_;  // the weights point into it
    double loadMs_ = 0;
};

// True when the bytes start like a GGUF file (the Parakeet family) rather than a ggml
// Whisper file.
bool looksLikeGguf(std::span<const uint8_t> bytes);

}  // namespace murmelo::engine
