#include "engine/ParakeetEncoder.h"

#include <algorithm>
#include <cmath>

#include "engine/Ops.h"

namespace murmelo::engine {

namespace {

// Queries per task of the attention: a multiple of the kernels' tiles (12 or 6 rows).
constexpr int64_t kQueryBlock = 48;
// Position projections are kept for inputs up to this many encoder frames (30 s): for the
// 0.6B model 2·375 rows × 1024 per layer, 37 MB in bf16.
constexpr int64_t kCachedFrames = 375;
// Output rows of the second subsampling convolution per task; each task computes the rows
// of the first convolution it needs itself, so that the first stage (the largest) is never
// held whole.
constexpr int64_t kSubsamplingRows = 4;

// Per pool thread, kept across calls: a fresh block per task would fault its pages in.
float* scratch(std::vector<float>& buffer, size_t floats) {
    if (buffer.size() < floats) buffer.resize(floats);
    return buffer.data();
}

float* aligned(std::vector<float>& buffer, int64_t floats) {
    constexpr size_t kAlignFloats = 16;
    if (buffer.size() < static_cast<size_t>(floats) + kAlignFloats) buffer.resize(floats + kAlignFloats);
    const auto address = reinterpret_cast<uintptr_t>(buffer.data());
    return buffer.data() + (64 - address % 64) % 64 / sizeof(float);
}

int64_t packedFloats(kernels::PackedFormat format, int64_t M, int64_t K) {
    return kernels::packedBytes(format, M, K) / int64_t{sizeof(float)};
}

int64_t halve(int64_t n) { return (n - 1) / 2 + 1; }  // kernel 3, stride 2, padding 1

// Attention in bf16 where the CPU has it, except for models stored in f32 (see Encoder.cpp).
kernels::PackedFormat attentionFormatFor(const ParakeetModel& model) {
    const auto& layers = model.weights().layers;
    const bool f32Weights = !layers.empty() && layers.front().query.type == WeightType::F32;
    return f32Weights ? kernels::PackedFormat::F32 : kernels::attentionFormat();
}

// One output pixel of a 3×3 convolution with stride 2 and padding 1 over an image of
// rows × cols pixels, each `channels` values: out = bias + Σ taps, depthwise (in holds
// `channels` values per pixel) or from a single channel (in holds one value per pixel).
void convolvePixel(const float* in, int64_t rows, int64_t cols, int64_t channels, bool depthwise, const float* taps,
                   const float* bias, int64_t r, int64_t c, float* out) {
    std::copy_n(bias, channels, out);
    for (int i = 0; i < 3; ++i) {
        const int64_t ri = 2 * r + i - 1;
        if (ri < 0 || ri >= rows) continue;
        for (int j = 0; j < 3; ++j) {
            const int64_t cj = 2 * c + j - 1;
            if (cj < 0 || cj >= cols) continue;
            const float* w = taps + (i * 3 + j) * channels;
            if (depthwise)
                ops::multiplyAdd(out, w, in + (ri * cols + cj) * channels, channels);
            else
                ops::addScaled(out, w, in[ri * cols + cj], channels);
        }
    }
}

}  // namespace

ParakeetEncoder::ParakeetEncoder(const ParakeetModel& model, kernels::ThreadPool& pool)
    : model_(model), pool_(pool), format_(attentionFormatFor(model)) {}

void ParakeetEncoder::positionEncodings(int64_t t, int dModel, float* out) {
    // As NeMo's RelPositionalEncoding computes them (in float): sin and cos of
    // position · 10000^(−2k/d) in the even and odd columns.
    const float ln10000 = std::log(10000.0f);
    std::vector<float> div(static_cast<size_t>(dModel / 2));
    for (int k = 0; k < dModel / 2; ++k) div[k] = std::exp(static_cast<float>(2 * k) * (-ln10000 / float(dModel)));
    for (int64_t r = 0; r < 2 * t - 1; ++r) {
        const float pos = static_cast<float>(t - 1 - r);
        float* row = out + r * dModel;
        for (int k = 0; k < dModel / 2; ++k) {
            row[2 * k] = std::sin(pos * div[k]);
            row[2 * k + 1] = std::cos(pos * div[k]);
        }
    }
}

void ParakeetEncoder::prepare(int64_t melFrames) {
    const ParakeetHParams& h = model_.hparams();
    const size_t t = static_cast<size_t>(h.encoderFrames(melFrames)), d = static_cast<size_t>(h.dModel);
    const size_t c = static_cast<size_t>(h.subsamplingChannels);
    auto touch = [](std::vector<float>& v, size_t n) {
        if (v.size() < n) v.resize(n);
    };
    for (std::vector<float>* v : {&x_, &q_, &k_, &v_, &qu_, &qv_, &attn_}) touch(*v, t * d);
    touch(h_, t * std::max(d, c * static_cast<size_t>(h.subsampledMels())));
    touch(big_, t * std::max(static_cast<size_t>(h.dFf), 2 * d));
    touch(positionProj_, (2 * t) * d);
    const size_t t2 = static_cast<size_t>(halve(halve(melFrames))), f2 = static_cast<size_t>(halve(halve(h.nMels)));
    touch(subA_, t2 * f2 * c);
    touch(subB_, t2 * f2 * c);
    const int64_t dk = h.headDim();
    aligned(packedK_, h.heads * packedFloats(format_, int64_t(t), dk));
    aligned(packedV_, h.heads * packedFloats(format_, dk, int64_t(t)));
    aligned(packedP_, h.heads * packedFloats(format_, 2 * int64_t(t), dk));
}

bool ParakeetEncoder::run(const ParakeetFeatures& features, const std::function<bool()>& abort) {
    const ParakeetHParams& h = model_.hparams();
    t_ = h.encoderFrames(features.frames);
    if (t_ < 1) return true;
    const int64_t d = h.dModel;
    // The encodings of the longest input so far; a shorter one reads the middle rows.
    if (positionsFor_ < t_) {
        positions_.resize(static_cast<size_t>((2 * t_ - 1) * d));
        positionEncodings(t_, h.dModel, positions_.data());
        positionsFor_ = t_;
    }
    subsample(features);
    const std::vector<ConformerLayerWeights>& layers = model_.weights().layers;
    for (size_t i = 0; i < layers.size(); ++i) {
        const ConformerLayerWeights& layer = layers[i];
        if (abort && abort()) return false;
        feedForward(layer.ff1Norm, layer.ff1Up, layer.ff1UpBias, layer.ff1Down, layer.ff1DownBias);
        attention(layer, i);
        convolution(layer);
        feedForward(layer.ff2Norm, layer.ff2Up, layer.ff2UpBias, layer.ff2Down, layer.ff2DownBias);
        h_.resize(static_cast<size_t>(t_ * d));
        ops::layerNorm(x_.data(), h_.data(), t_, d, layer.outNorm, pool_);
        std::swap(x_, h_);
    }
    x_.resize(static_cast<size_t>(t_ * d));
    return true;
}

void ParakeetEncoder::subsample(const ParakeetFeatures& features) {
    const ParakeetHParams& h = model_.hparams();
    const ParakeetSubsamplingWeights& w = model_.weights().subsampling;
    const int64_t c = h.subsamplingChannels, d = h.dModel;
    const int64_t t0 = features.frames, f0 = features.nMels;
    const int64_t t1 = halve(t0), f1 = halve(f0), t2 = halve(t1), f2 = halve(f1), t3 = halve(t2), f3 = halve(f2);

    // conv0 (1 → C) + ReLU, then the depthwise conv2, a few output rows at a time.
    subB_.resize(static_cast<size_t>(t2 * f2 * c));
    const int64_t chunks = (t2 + kSubsamplingRows - 1) / kSubsamplingRows;
    pool_.parallelFor(chunks, [&](int64_t begin, int64_t end) {
        thread_local std::vector<float> stage;
        for (int64_t chunk = begin; chunk < end; ++chunk) {
            const int64_t r0 = chunk * kSubsamplingRows, r1 = std::min(t2, r0 + kSubsamplingRows);
            // conv0 rows [first, last) feed conv2 rows [r0, r1).
            const int64_t first = std::max<int64_t>(0, 2 * r0 - 1), last = std::min(t1, 2 * r1);
            float* rows = scratch(stage, static_cast<size_t>((last - first) * f1 * c));
            for (int64_t r = first; r < last; ++r) {
                for (int64_t col = 0; col < f1; ++col) {
                    float* out = rows + ((r - first) * f1 + col) * c;
                    convolvePixel(features.data.data(), t0, f0, c, false, w.conv0.data(), w.conv0Bias.data(), r, col,
                                  out);
                    for (int64_t i = 0; i < c; ++i) out[i] = std::max(out[i], 0.0f);
                }
            }
            // conv2 reads conv0 row 2r + i − 1, which is row 2r + i − 1 − first of `rows`;
            // the convolution over the whole image is shifted by `first` rows.
            for (int64_t r = r0; r < r1; ++r) {
                for (int64_t col = 0; col < f2; ++col) {
                    float* out = subB_.data() + (r * f2 + col) * c;
                    std::copy_n(w.conv2Bias.data(), c, out);
                    for (int i = 0; i < 3; ++i) {
                        const int64_t ri = 2 * r + i - 1;
                        if (ri < 0 || ri >= t1) continue;
                        for (int j = 0; j < 3; ++j) {
                            const int64_t cj = 2 * col + j - 1;
                            if (cj < 0 || cj >= f1) continue;
                            ops::multiplyAdd(out, w.conv2.data() + (i * 3 + j) * c, rows + ((ri - first) * f1 + cj) * c,
                                             c);
                        }
                    }
                }
            }
        }
    });
    // conv3 (pointwise) + ReLU, conv5 (depthwise), conv6 (pointwise) + ReLU.
    subA_.resize(static_cast<size_t>(t2 * f2 * c));
    ops::linear(w.conv3, w.conv3Bias, subB_.data(), t2 * f2, subA_.data(), pool_);
    ops::relu(subA_.data(), t2 * f2 * c, pool_);
    subB_.resize(static_cast<size_t>(t3 * f3 * c));
    pool_.parallelFor(t3, [&](int64_t begin, int64_t end) {
        for (int64_t r = begin; r < end; ++r)
            for (int64_t col = 0; col < f3; ++col)
                convolvePixel(subA_.data(), t2, f2, c, true, w.conv5.data(), w.conv5Bias.data(), r, col,
                              subB_.data() + (r * f3 + col) * c);
    });
    subA_.resize(static_cast<size_t>(t3 * f3 * c));
    ops::linear(w.conv6, w.conv6Bias, subB_.data(), t3 * f3, subA_.data(), pool_);
    ops::relu(subA_.data(), t3 * f3 * c, pool_);

    // Each frame's channels of each band, channel-major (c · f3 + band), projected to d.
    h_.resize(static_cast<size_t>(t3 * c * f3));
    pool_.parallelFor(t3, [&](int64_t begin, int64_t end) {
        for (int64_t r = begin; r < end; ++r)
            for (int64_t band = 0; band < f3; ++band)
                for (int64_t ch = 0; ch < c; ++ch) h_[(r * c + ch) * f3 + band] = subA_[(r * f3 + band) * c + ch];
    });
    x_.resize(static_cast<size_t>(t3 * d));
    ops::linear(w.out, w.outBias, h_.data(), t3, x_.data(), pool_);
    if (h.xscaling) {
        const float s = std::sqrt(static_cast<float>(d));
        for (float& v : x_) v *= s;
    }
}

void ParakeetEncoder::feedForward(const LayerNormWeights& norm, const Matrix& up, const std::vector<float>& upBias,
                                  const Matrix& down, const std::vector<float>& downBias) {
    const int64_t t = t_, d = model_.hparams().dModel, ff = up.rows;
    h_.resize(static_cast<size_t>(t * d));
    big_.resize(static_cast<size_t>(t * ff));
    ops::layerNorm(x_.data(), h_.data(), t, d, norm, pool_);
    ops::linear(up, upBias, h_.data(), t, big_.data(), pool_);
    ops::silu(big_.data(), t * ff, pool_);
    ops::linear(down, downBias, big_.data(), t, h_.data(), pool_);
    ops::addScaled(x_.data(), h_.data(), 0.5f, t * d, pool_);
}

const float* ParakeetEncoder::positionPanels(const ConformerLayerWeights& l, size_t index, int64_t& framesOfPacking) {
    const ParakeetHParams& hp = model_.hparams();
    const int64_t t = t_, d = hp.dModel, dk = hp.headDim();
    const int heads = hp.heads;
    if (positionCache_.size() != model_.weights().layers.size()) {
        positionCache_.resize(model_.weights().layers.size());
        positionCacheFrames_.assign(positionCache_.size(), 0);
    }
    if (positionCacheFrames_[index] >= t) {
        framesOfPacking = positionCacheFrames_[index];
        return aligned(positionCache_[index], 0);
    }
    // Rows for positions T−1 … −(T−1) through linear_pos, each head's packed with the
    // scale 1/√d_head.
    const int64_t positions = 2 * t - 1;
    positionProj_.resize(static_cast<size_t>(positions * d));
    const float* encodings = positions_.data() + (positionsFor_ - t) * d;
    ops::linear(l.position, {}, encodings, positions, positionProj_.data(), pool_);
    const int64_t posFloats = packedFloats(format_, positions, dk);
    const bool keep = t <= kCachedFrames;
    float* pos = aligned(keep ? positionCache_[index] : packedP_, heads * posFloats);
    const float scale = 1.0f / std::sqrt(static_cast<float>(dk));
    pool_.parallelFor(heads, [&](int64_t first, int64_t last) {
        for (int64_t h = first; h < last; ++h)
            kernels::packRows(format_, positionProj_.data() + h * dk, d, positions, dk, scale, pos + h * posFloats);
    });
    if (keep) positionCacheFrames_[index] = t;
    framesOfPacking = t;
    return pos;
}

void ParakeetEncoder::attention(const ConformerLayerWeights& l, size_t index) {
    const ParakeetHParams& hp = model_.hparams();
    const int64_t t = t_, d = hp.dModel;
    const int heads = hp.heads;
    const int64_t dk = hp.headDim();
    for (std::vector<float>* v : {&h_, &q_, &k_, &v_, &qu_, &qv_, &attn_}) v->resize(static_cast<size_t>(t * d));
    ops::layerNorm(x_.data(), h_.data(), t, d, l.attnNorm, pool_);
    ops::linear(l.query, l.queryBias, h_.data(), t, q_.data(), pool_);
    ops::linear(l.key, l.keyBias, h_.data(), t, k_.data(), pool_);
    ops::linear(l.value, l.valueBias, h_.data(), t, v_.data(), pool_);
    int64_t packedFrames = 0;
    const float* pos = positionPanels(l, index, packedFrames);
    // The packing's rows hold positions packedFrames−1 … −(packedFrames−1); this input's
    // T−1 … −(T−1) start `skip` rows in.
    const int64_t skip = packedFrames - t;
    const int64_t posFloats = packedFloats(format_, 2 * packedFrames - 1, dk);
    pool_.parallelFor(t, [&](int64_t begin, int64_t end) {
        for (int64_t i = begin; i < end; ++i) {
            for (int64_t c = 0; c < d; ++c) {
                qu_[i * d + c] = q_[i * d + c] + l.posBiasU[c];
                qv_[i * d + c] = q_[i * d + c] + l.posBiasV[c];
            }
        }
    });

    // Each head's keys (with the whole scale 1/√d_head) and values packed once for the
    // products below.
    const int64_t keyFloats = packedFloats(format_, t, dk), valueFloats = packedFloats(format_, dk, t);
    float* keys = aligned(packedK_, heads * keyFloats);
    float* values = aligned(packedV_, heads * valueFloats);
    const float scale = 1.0f / std::sqrt(static_cast<float>(dk));
    pool_.parallelFor(2 * heads, [&](int64_t first, int64_t last) {
        for (int64_t i = first; i < last; ++i) {
            const int64_t h = i / 2;
            if (i % 2 == 0)
                kernels::packRows(format_, k_.data() + h * dk, d, t, dk, scale, keys + h * keyFloats);
            else
                kernels::packColumns(format_, v_.data() + h * dk, d, dk, t, values + h * valueFloats);
        }
    });

    // Per head and block of queries: content scores (q + u)·k, plus the position scores
    // (q + v)·p of the rows the block needs, row i shifted so that key j meets relative
    // position i − j; softmax; times the values.
    const int64_t panel = kernels::packedPanelRows(format_);
    const int64_t blocks = (t + kQueryBlock - 1) / kQueryBlock;
    pool_.parallelFor(heads * blocks, [&](int64_t first, int64_t last) {
        thread_local std::vector<float> scoreBuffer, positionBuffer;
        float* scores = scratch(scoreBuffer, static_cast<size_t>(kQueryBlock * t));
        float* bd = scratch(positionBuffer, static_cast<size_t>(kQueryBlock * (t + kQueryBlock + panel)));
        for (int64_t task = first; task < last; ++task) {
            const int64_t h = task / blocks, i0 = task % blocks * kQueryBlock;
            const int64_t rows = std::min(kQueryBlock, t - i0);
            kernels::matmulPacked(format_, keys + h * keyFloats, t, dk, qu_.data() + i0 * d + h * dk, d, rows, scores,
                                  t);
            // Rows of the packing the block reads: query i meets key j at row T−1−i+j.
            const int64_t lo = skip + t - rows - i0, hi = skip + 2 * t - 2 - i0;
            const int64_t p0 = lo / panel * panel, m = hi + 1 - p0;
            const float* posPanels = pos + h * posFloats + kernels::packedBytes(format_, p0, dk) / 4;
            kernels::matmulPacked(format_, posPanels, m, dk, qv_.data() + i0 * d + h * dk, d, rows, bd, m);
            for (int64_t q = 0; q < rows; ++q)
                ops::addInPlace(scores + q * t, bd + q * m + (skip + t - 1 - (i0 + q) - p0), t);
            float* out = attn_.data() + i0 * d + h * dk;
            if (format_ == kernels::PackedFormat::Bf16) {
                kernels::softmaxMatmulPacked(format_, values + h * valueFloats, dk, t, scores, t, rows, out, d);
            } else {
                ops::softmaxRows(scores, rows, t, pool_);
                kernels::matmulPacked(format_, values + h * valueFloats, dk, t, scores, t, rows, out, d);
            }
        }
    });
    ops::linear(l.out, l.outBias, attn_.data(), t, h_.data(), pool_);
    ops::addInPlace(x_.data(), h_.data(), t * d, pool_);
}

void ParakeetEncoder::convolution(const ConformerLayerWeights& l) {
    const ParakeetHParams& hp = model_.hparams();
    const int64_t t = t_, d = hp.dModel, kernel = hp.convKernel, half = (kernel - 1) / 2;
    big_.resize(static_cast<size_t>(t * 2 * d));
    ops::layerNorm(x_.data(), h_.data(), t, d, l.convNorm, pool_);
    ops::linear(l.pointwise1, l.pointwise1Bias, h_.data(), t, big_.data(), pool_);
    float* gated = q_.data();
    ops::glu(big_.data(), gated, t, d, pool_);
    // Depthwise along time, the batch norm folded into kernel and bias.
    pool_.parallelFor(t, [&](int64_t begin, int64_t end) {
        for (int64_t i = begin; i < end; ++i) {
            float* out = h_.data() + i * d;
            std::copy_n(l.depthwiseBias.data(), d, out);
            for (int64_t j = 0; j < kernel; ++j) {
                const int64_t src = i + j - half;
                if (src < 0 || src >= t) continue;
                ops::multiplyAdd(out, l.depthwise.data() + j * d, gated + src * d, d);
            }
        }
    });
    ops::silu(h_.data(), t * d, pool_);
    ops::linear(l.pointwise2, l.pointwise2Bias, h_.data(), t, k_.data(), pool_);
    ops::addInPlace(x_.data(), k_.data(), t * d, pool_);
}

}  // namespace murmelo::engine
