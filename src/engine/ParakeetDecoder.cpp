/*
 * Greedy decoding of encoder frames into tokens for a Parakeet model whose head is CTC, RNN-T or
 * TDT. decode picks the path by head: CTC takes one argmax per frame and collapses repeats, while
 * the transducer heads alternate predict, an LSTM over the last emitted token, with joint, which
 * adds that prediction's projection to each frame's encoder projection. joint caches logits for a
 * run of frames until predict clears the cache. The LSTM writes its new state to nextH_/nextC_,
 * and transducer swaps it into h_/c_ only when a non-blank token is emitted. With record_ set,
 * every logits row the decoder consults is copied into recorded_.
 */
#include "engine/ParakeetDecoder.h"

#include <algorithm>
#include <cmath>

#include "engine/Ops.h"

namespace murmelo::engine {

namespace {

float sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

// The first largest of n values (ties to the lowest index, as numpy's argmax).
int32_t argMax(const float* x, int64_t n) {
    // n must be at least 1, since x[0] is read unconditionally; a strict > keeps the earliest of
    // equal maxima.
    int64_t best = 0;
    for (int64_t i = 1; i < n; ++i) {
        if (x[i] > x[best]) best = i;
    }
    return static_cast<int32_t>(best);
}

}  // namespace

ParakeetDecoder::ParakeetDecoder(const ParakeetModel& model, kernels::ThreadPool& pool) : model_(model), pool_(pool) {
    const ParakeetHParams& h = model.hparams();
    // A CTC head never calls predict or joint, so none of the LSTM or joint buffers are allocated.
    if (h.head == ParakeetHParams::Head::Ctc) return;
    const size_t H = static_cast<size_t>(h.predHidden);
    for (auto* state : {&h_, &c_, &nextH_, &nextC_})
        state->assign(static_cast<size_t>(h.predLayers), std::vector<float>(H));
    // Holds [x; h_prev] so that a fused matrix can produce all 4·H gates from one product over 2·H
    // inputs.
    input_.resize(2 * H);
    gates_.resize(4 * H);
    gatesHidden_.resize(4 * H);
    predProj_.resize(static_cast<size_t>(h.jointHidden));
    hidden_.resize(static_cast<size_t>(kJointFrames * h.jointHidden));
    logits_.resize(static_cast<size_t>(kJointFrames * h.jointOutputs()));
}

std::vector<ParakeetToken> ParakeetDecoder::decode(const float* encoded, int64_t frames,
                                                   const std::function<bool()>& abort) {
    // Cleared before the early return, so after every call recorded_ holds only this decode's
    // rows.
    recorded_.clear();
    if (frames < 1) return {};
    if (model_.hparams().head == ParakeetHParams::Head::Ctc) return ctc(encoded, frames);
    return transducer(encoded, frames, abort);
}

void ParakeetDecoder::predict(int32_t token) {
    const ParakeetHParams& h = model_.hparams();
    const ParakeetWeights& w = model_.weights();
    const int64_t H = h.predHidden;
    // input_ holds [x; h_prev] for the layer at hand.
    if (token < 0) {
        std::fill_n(input_.begin(), H, 0.0f);
    } else {
        dequantizeRow(w.embedding, token, input_.data());
    }
    for (int l = 0; l < h.predLayers; ++l) {
        const LstmLayerWeights& lw = w.lstm[l];
        std::copy(h_[l].begin(), h_[l].end(), input_.begin() + H);
        // A fused matrix is used when present; otherwise the input and hidden products are
        // computed separately and summed.
        if (lw.both.rows > 0) {
            ops::linear(lw.both, lw.bias, input_.data(), 1, gates_.data(), pool_);
        } else {
            ops::linear(lw.input, lw.bias, input_.data(), 1, gates_.data(), pool_);
            ops::linear(lw.hidden, {}, input_.data() + H, 1, gatesHidden_.data(), pool_);
            ops::addInPlace(gates_.data(), gatesHidden_.data(), 4 * H);
        }
        const std::vector<float>& c = c_[l];
        std::vector<float>&nh = nextH_[l], &nc = nextC_[l];
        // Gate blocks are laid out in the order input, forget, cell, output, each H wide.
        for (int64_t j = 0; j < H; ++j) {
            const float i = sigmoid(gates_[j]);
            const float f = sigmoid(gates_[H + j]);
            const float g = std::tanh(gates_[2 * H + j]);
            const float o = sigmoid(gates_[3 * H + j]);
            nc[j] = f * c[j] + i * g;
            nh[j] = o * std::tanh(nc[j]);
        }
        // After the last layer, the first H entries hold the top layer's output, which is what the
        // joint projection reads.
        std::copy(nh.begin(), nh.end(), input_.begin());  // the next layer's x
    }
    ops::linear(w.jointPredictor, w.jointPredictorBias, input_.data(), 1, predProj_.data(), pool_);
    // Invalidates the cached logits, so the next joint call recomputes its frames with the new
    // prediction.
    batchRows_ = 0;  // the joint's rows were for the previous prediction
}

const float* ParakeetDecoder::joint(int64_t frame, int64_t frames) {
    const ParakeetHParams& h = model_.hparams();
    const int64_t n = h.jointOutputs();
    // The cache is valid only for frames in [batchFirst_, batchFirst_ + batchRows_) and only for
    // the prediction current when it was filled.
    if (frame < batchFirst_ || frame >= batchFirst_ + batchRows_) {
        // The next few frames at once: one pass over the output weights serves every frame
        // the decoder reaches before it emits a token.
        const ParakeetWeights& w = model_.weights();
        const int64_t J = h.jointHidden;
        batchFirst_ = frame;
        // Clipped at the last frame; with 3 frames left, only 3 rows are computed.
        batchRows_ = std::min(kJointFrames, frames - frame);
        for (int64_t r = 0; r < batchRows_; ++r) {
            const float* enc = encoderProj_.data() + (frame + r) * J;
            float* out = hidden_.data() + r * J;
            for (int64_t j = 0; j < J; ++j) {
                const float v = enc[j] + predProj_[j];
                switch (h.jointActivation) {
                    case ParakeetHParams::Activation::Relu:
                        out[j] = std::max(v, 0.0f);
                        break;
                    case ParakeetHParams::Activation::Sigmoid:
                        out[j] = sigmoid(v);
                        break;
                    case ParakeetHParams::Activation::Tanh:
                        out[j] = std::tanh(v);
                        break;
                }
            }
        }
        ops::linear(w.jointOut, w.jointOutBias, hidden_.data(), batchRows_, logits_.data(), pool_);
    }
    // Points into logits_, so it stays valid only until the next refill.
    const float* row = logits_.data() + (frame - batchFirst_) * n;
    if (record_) recorded_.emplace_back(row, row + n);
    return row;
}

std::vector<ParakeetToken> ParakeetDecoder::transducer(const float* encoded, int64_t frames,
                                                       const std::function<bool()>& abort) {
    const ParakeetHParams& h = model_.hparams();
    const ParakeetWeights& w = model_.weights();
    const bool tdt = h.head == ParakeetHParams::Head::Tdt;
    encoderProj_.resize(static_cast<size_t>(frames * h.jointHidden));
    // The encoder side of the joint is projected once for all frames, because it does not depend
    // on the emitted tokens.
    ops::linear(w.jointEncoder, w.jointEncoderBias, encoded, frames, encoderProj_.data(), pool_);
    for (int l = 0; l < h.predLayers; ++l) {
        std::fill(h_[l].begin(), h_[l].end(), 0.0f);
        std::fill(c_[l].begin(), c_[l].end(), 0.0f);
    }
    batchRows_ = 0;

    std::vector<ParakeetToken> tokens;
    int32_t last = -1;  // the start: zero input
    bool stale = true;  // the prediction does not yet reflect `last`
    int64_t frame = 0;
    int symbols = 0;  // tokens emitted on this frame so far
    // A runaway guard only: a real decode takes about frames + tokens steps.
    const int64_t maxSteps = 16 * frames + 1024;
    for (int64_t step = 0; frame < frames && step < maxSteps; ++step) {
        // The abort callback is polled on steps 63, 127 and so on, which keeps the cost of calling
        // it off most steps.
        if (step % 64 == 63 && abort && abort()) throw EngineError("transcription aborted");
        if (stale) {
            predict(last);
            stale = false;
        }
        const float* logits = joint(frame, frames);
        const int32_t token = argMax(logits, h.tokenOutputs());
        const bool blank = token == h.blank;
        int32_t duration = 1;
        // The duration logits follow the token logits, and their argmax indexes the h.durations
        // table.
        if (tdt) duration = h.durations[argMax(logits + h.tokenOutputs(), int64_t(h.durations.size()))];
        if (!blank) {
            tokens.push_back({token, frame, tdt ? duration : 1});
            last = token;
            // After the swap, the old state becomes scratch that the next predict overwrites. A
            // blank skips the swap, so the prediction stays unchanged.
            std::swap(h_, nextH_);  // commit the step
            std::swap(c_, nextC_);
            stale = true;
        }
        if (!tdt) {
            // RNN-T: a blank moves on; a token stays, up to max_symbols of them.
            if (blank || (h.maxSymbols > 0 && ++symbols >= h.maxSymbols)) {
                ++frame;
                symbols = 0;
            }
            continue;
        }
        frame += duration;
        ++symbols;
        if (duration != 0) {
            symbols = 0;
        } else if (h.maxSymbols > 0 && symbols >= h.maxSymbols) {
            ++frame;
            symbols = 0;
        } else if (blank && h.maxSymbols > 0) {
            // A blank that stays changes nothing: the same step would repeat until
            // max_symbols moves the frame on.
            ++frame;
            symbols = 0;
        }
    }
    return tokens;
}

std::vector<ParakeetToken> ParakeetDecoder::ctc(const float* encoded, int64_t frames) {
    const ParakeetHParams& h = model_.hparams();
    const ParakeetWeights& w = model_.weights();
    const int64_t n = h.tokenOutputs();
    std::vector<float> logits(static_cast<size_t>(frames * n));
    ops::linear(w.ctc, w.ctcBias, encoded, frames, logits.data(), pool_);
    std::vector<ParakeetToken> tokens;
    int32_t previous = -1;
    for (int64_t t = 0; t < frames; ++t) {
        const int32_t label = argMax(logits.data() + t * n, n);
        if (record_) recorded_.emplace_back(logits.begin() + t * n, logits.begin() + (t + 1) * n);
        // previous is updated even on a blank, so a blank between two equal labels lets the second
        // one through. For example, a a _ a yields two tokens, each at the first frame of its run.
        if (label != previous && label != h.blank) tokens.push_back({label, t, 1});
        previous = label;
    }
    return tokens;
}

}  // namespace murmelo::engine
