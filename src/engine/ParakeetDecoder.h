// Greedy decoding of the Parakeet heads over the encoder's output.
//
// Transducers (TDT and RNN-T): the prediction network (an embedding of the last token, the
// zero vector before the first, through an LSTM of one or two layers) and the encoder frame
// meet in the joint network: act(W_enc·enc[t] + W_pred·pred) then a linear layer to the
// token logits (pieces and blank) and, for TDT, the duration logits. The most likely token
// is emitted unless it is the blank, which leaves the prediction network as it was; TDT
// then moves on by the most likely duration (0 stays on the frame), RNN-T by one frame
// after a blank only. After max_symbols tokens on one frame it moves on by one. As NeMo's
// greedy TDT decoding and the transcribe.cpp port do.
//
// CTC: the most likely token of each frame, repeats merged, blanks dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/ParakeetModel.h"
#include "engine/kernels/ThreadPool.h"

namespace murmelo::engine {

struct ParakeetToken {
    int32_t id = 0;
    int64_t frame = 0;     // encoder frame it was emitted on
    int32_t duration = 0;  // frames it covers (TDT's duration; 1 for RNN-T and CTC)
};

class ParakeetDecoder {
public:
    ParakeetDecoder(const ParakeetModel& model, kernels::ThreadPool& pool);

    // `encoded` holds frames × d_model values. Throws EngineError when `abort` asks to stop.
    std::vector<ParakeetToken> decode(const float* encoded, int64_t frames, const std::function<bool()>& abort);

    // Joint logits (tokens, then durations) seen by the last decode, one row per step, when
    // recording is on (tests compare them with the reference).
    void recordLogits(bool on) { record_ = on; }
    const std::vector<std::vector<float>>& recordedLogits() const { return recorded_; }

private:
    std::vector<ParakeetToken> transducer(const float* encoded, int64_t frames, const std::function<bool()>& abort);
    std::vector<ParakeetToken> ctc(const float* encoded, int64_t frames);
    // One LSTM step from the committed state with `token`'s embedding (or zeros for −1)
    // into the next state; then the prediction's projection for the joint.
    void predict(int32_t token);
    // The joint's logits for encoder frame `frame` with the current prediction, computed
    // with those of the next few frames.
    const float* joint(int64_t frame, int64_t frames);

    // Frames whose joint logits are computed together: most steps are blanks that keep the
    // prediction and move on by a frame or a few.
    static constexpr int64_t kJointFrames = 4;

    const ParakeetModel& model_;
    kernels::ThreadPool& pool_;
    std::vector<float> encoderProj_;                         // frames × joint hidden
    std::vector<std::vector<float>> h_, c_, nextH_, nextC_;  // per LSTM layer
    std::vector<float> input_, gates_, gatesHidden_, predProj_, hidden_, logits_;
    int64_t batchFirst_ = 0, batchRows_ = 0;  // the frames logits_ holds
    bool record_ = false;
    std::vector<std::vector<float>> recorded_;
};

}  // namespace murmelo::engine
