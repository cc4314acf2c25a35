#include "engine/Ops.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace murmelo::engine::ops {

namespace {
constexpr int64_t kRowsPerTask = 16;

void forRowBlocks(int64_t rows, ThreadPool& pool, const std::function<void(int64_t, int64_t)>& f) {
    if (rows < 2 * kRowsPerTask) {
        f(0, rows);
        return;
    }
    pool.parallelFor(rows, f);
}
}  // namespace

void layerNorm(const float* x, float* y, int64_t rows, int64_t cols, const LayerNormWeights& ln, ThreadPool& pool) {
    forRowBlocks(rows, pool, [&](int64_t begin, int64_t end) {
        for (int64_t r = begin; r < end; ++r) {
            const float* in = x + r * cols;
            float* out = y + r * cols;
            double sum = 0;
            for (int64_t c = 0; c < cols; ++c) sum += in[c];
            const float mean = static_cast<float>(sum / cols);
            double var = 0;
            for (int64_t c = 0; c < cols; ++c) var += double(in[c] - mean) * (in[c] - mean);
            const float inv = 1.0f / std::sqrt(static_cast<float>(var / cols) + kLayerNormEps);
            for (int64_t c = 0; c < cols; ++c) out[c] = (in[c] - mean) * inv * ln.weight[c] + ln.bias[c];
        }
    });
}

void gelu(float* x, int64_t n, ThreadPool& pool) {
    constexpr float kSqrt2OverPi = 0.7978845608028654f;
    constexpr int64_t kChunk = 4096;
    auto body = [&](int64_t begin, int64_t end) {
        for (int64_t c = begin; c < end; ++c) {
            float* p = x + c * kChunk;
            const int64_t len = std::min(kChunk, n - c * kChunk);
            for (int64_t i = 0; i < len; ++i) {
                const float v = p[i];
                p[i] = 0.5f * v * (1.0f + std::tanh(kSqrt2OverPi * v * (1.0f + 0.044715f * v * v)));
            }
        }
    };
    const int64_t chunks = (n + kChunk - 1) / kChunk;
    if (chunks < 4) {
        body(0, chunks);
    } else {
        pool.parallelFor(chunks, body);
    }
}

void linear(const Matrix& w, const std::vector<float>& bias, const float* x, int64_t n, float* y, ThreadPool& pool) {
    kernels::matmul(w.type, w.data, w.rows, w.cols, x, n, y, pool);
    if (bias.empty()) return;
    for (int64_t r = 0; r < n; ++r) {
        float* row = y + r * w.rows;
        for (int64_t c = 0; c < w.rows; ++c) row[c] += bias[c];
    }
}

void addInPlace(float* y, const float* x, int64_t n) {
    for (int64_t i = 0; i < n; ++i) y[i] += x[i];
}

void softmaxRows(float* x, int64_t rows, int64_t cols, ThreadPool& pool) {
    forRowBlocks(rows, pool, [&](int64_t begin, int64_t end) {
        for (int64_t r = begin; r < end; ++r) {
            float* row = x + r * cols;
            float max = -INFINITY;
            for (int64_t c = 0; c < cols; ++c) max = std::max(max, row[c]);
            float sum = 0;
            for (int64_t c = 0; c < cols; ++c) {
                row[c] = std::exp(row[c] - max);
                sum += row[c];
            }
            const float inv = 1.0f / sum;
            for (int64_t c = 0; c < cols; ++c) row[c] *= inv;
        }
    });
}

void splitHeads(const float* x, int64_t t, int heads, int d, float scale, float* out) {
    const int64_t state = static_cast<int64_t>(heads) * d;
    for (int h = 0; h < heads; ++h) {
        for (int64_t i = 0; i < t; ++i) {
            const float* src = x + i * state + h * d;
            float* dst = out + (h * t + i) * d;
            for (int k = 0; k < d; ++k) dst[k] = src[k] * scale;
        }
    }
}

void splitHeadsTransposed(const float* x, int64_t t, int heads, int d, float* out) {
    const int64_t state = static_cast<int64_t>(heads) * d;
    for (int64_t i = 0; i < t; ++i) {
        const float* src = x + i * state;
        for (int h = 0; h < heads; ++h) {
            for (int k = 0; k < d; ++k) out[(static_cast<int64_t>(h) * d + k) * t + i] = src[h * d + k];
        }
    }
}

}  // namespace murmelo::engine::ops
