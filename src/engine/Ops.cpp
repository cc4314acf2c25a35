#include "engine/Ops.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>

namespace murmelo::engine::ops {

namespace {
constexpr int64_t kRowsPerTask = 16;
constexpr int kLanes = 16;  // independent partial sums, so that reductions vectorise

// Hot loops get AVX-512 and AVX2+FMA clones picked at load time by the CPU's features. The
// levels, not named processors: a clone for "arch=skylake-avx512" is only taken on that Intel
// family, and every AMD processor fell back to the SSE2 default.
#define MURMELO_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))

void forRowBlocks(int64_t rows, ThreadPool& pool, const std::function<void(int64_t, int64_t)>& f) {
    if (rows < 2 * kRowsPerTask) {
        f(0, rows);
        return;
    }
    pool.parallelFor(rows, f);
}

// Helpers of the vectorised loops below must be inlined into every instruction-set clone;
// GCC does not inline std::max or std::bit_cast there, and a call per element stops the
// loop from vectorising.
[[gnu::always_inline]] inline float maxf(float a, float b) { return a < b ? b : a; }
[[gnu::always_inline]] inline float minf(float a, float b) { return b < a ? b : a; }

// e^x to about 2 ulp without a library call, so that loops over it vectorise:
// x = n·ln2 + r with |r| ≤ ln2/2, a degree-7 polynomial for e^r, 2^n built in the exponent bits.
[[gnu::always_inline]] inline float fastExp(float x) {
    const bool underflow = x < -87.0f;
    x = minf(88.0f, maxf(-87.0f, x));
    const float n = (x * 1.44269504f + 12582912.0f) - 12582912.0f;  // round to nearest
    const float r = x - n * 0.693359375f + n * 2.12194440e-4f;
    float p = 1.9875691500e-4f;
    p = p * r + 1.3981999507e-3f;
    p = p * r + 8.3334519073e-3f;
    p = p * r + 4.1665795894e-2f;
    p = p * r + 1.6666665459e-1f;
    p = p * r + 5.0000001201e-1f;
    p = p * r * r + r + 1.0f;
    const float scale = __builtin_bit_cast(float, (static_cast<int32_t>(n) + 127) << 23);
    return underflow ? 0.0f : p * scale;
}

MURMELO_VECTOR_CLONES void geluSpan(float* p, int64_t len) {
    constexpr float kSqrt2OverPi = 0.7978845608028654f;
    for (int64_t i = 0; i < len; ++i) {
        const float v = p[i];
        // 0.5·v·(1 + tanh(u)) = v / (1 + e^(−2u))
        const float u = kSqrt2OverPi * v * (1.0f + 0.044715f * v * v);
        p[i] = v / (1.0f + fastExp(-2.0f * u));
    }
}

MURMELO_VECTOR_CLONES float maxLanes(const float* x, int64_t n) {
    float lanes[kLanes];
    std::fill(lanes, lanes + kLanes, -INFINITY);
    int64_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        for (int j = 0; j < kLanes; ++j) lanes[j] = maxf(lanes[j], x[i + j]);
    }
    float max = *std::max_element(lanes, lanes + kLanes);
    for (; i < n; ++i) max = maxf(max, x[i]);
    return max;
}

MURMELO_VECTOR_CLONES float dotLanes(const float* a, const float* b, int64_t n) {
    float lanes[kLanes] = {};
    int64_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        for (int j = 0; j < kLanes; ++j) lanes[j] += a[i + j] * b[i + j];
    }
    float sum = 0;
    for (float l : lanes) sum += l;
    for (; i < n; ++i) sum += a[i] * b[i];
    return sum;
}

MURMELO_VECTOR_CLONES void addScaledSpan(float* y, const float* x, float a, int64_t n) {
    for (int64_t i = 0; i < n; ++i) y[i] += a * x[i];
}

MURMELO_VECTOR_CLONES void softmaxRow(float* row, int64_t cols) {
    const float max = maxLanes(row, cols);
    float sumLanes[kLanes] = {};
    int64_t c = 0;
    for (; c + kLanes <= cols; c += kLanes) {
        for (int j = 0; j < kLanes; ++j) {
            const float e = fastExp(row[c + j] - max);
            row[c + j] = e;
            sumLanes[j] += e;
        }
    }
    float sum = 0;
    for (float s : sumLanes) sum += s;
    for (; c < cols; ++c) {
        row[c] = fastExp(row[c] - max);
        sum += row[c];
    }
    const float inv = 1.0f / sum;
    for (c = 0; c < cols; ++c) row[c] *= inv;
}

MURMELO_VECTOR_CLONES float sumExpBelow(const float* x, int64_t n, float max) {
    float lanes[kLanes] = {};
    int64_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        for (int j = 0; j < kLanes; ++j) lanes[j] += fastExp(x[i + j] - max);
    }
    double sum = 0;
    for (float l : lanes) sum += l;
    for (; i < n; ++i) sum += fastExp(x[i] - max);
    return static_cast<float>(sum);
}

MURMELO_VECTOR_CLONES void layerNormRow(const float* in, float* out, int64_t cols, const float* w, const float* b) {
    float lanes[kLanes] = {};
    int64_t c = 0;
    for (; c + kLanes <= cols; c += kLanes) {
        for (int j = 0; j < kLanes; ++j) lanes[j] += in[c + j];
    }
    double sum = 0;
    for (float l : lanes) sum += l;
    for (; c < cols; ++c) sum += in[c];
    const float mean = static_cast<float>(sum / cols);
    std::fill(lanes, lanes + kLanes, 0.0f);
    for (c = 0; c + kLanes <= cols; c += kLanes) {
        for (int j = 0; j < kLanes; ++j) lanes[j] += (in[c + j] - mean) * (in[c + j] - mean);
    }
    double var = 0;
    for (float l : lanes) var += l;
    for (; c < cols; ++c) var += double(in[c] - mean) * (in[c] - mean);
    const float inv = 1.0f / std::sqrt(static_cast<float>(var / cols) + kLayerNormEps);
    for (c = 0; c < cols; ++c) out[c] = (in[c] - mean) * inv * w[c] + b[c];
}

MURMELO_VECTOR_CLONES void siluSpan(float* p, int64_t len) {
    for (int64_t i = 0; i < len; ++i) p[i] = p[i] / (1.0f + fastExp(-p[i]));
}

MURMELO_VECTOR_CLONES void reluSpan(float* p, int64_t len) {
    for (int64_t i = 0; i < len; ++i) p[i] = maxf(p[i], 0.0f);
}

MURMELO_VECTOR_CLONES void gluRow(const float* in, float* out, int64_t cols) {
    for (int64_t c = 0; c < cols; ++c) out[c] = in[c] / (1.0f + fastExp(-in[cols + c]));
}

MURMELO_VECTOR_CLONES void multiplyAddSpan(float* y, const float* a, const float* b, int64_t n) {
    for (int64_t i = 0; i < n; ++i) y[i] += a[i] * b[i];
}

// Splits n elements into chunks spread over the pool, or runs them on the caller when few.
void forChunks(int64_t n, ThreadPool& pool, const std::function<void(int64_t, int64_t)>& f) {
    constexpr int64_t kChunk = 4096;
    const int64_t chunks = (n + kChunk - 1) / kChunk;
    auto body = [&](int64_t begin, int64_t end) {
        for (int64_t c = begin; c < end; ++c) f(c * kChunk, std::min(kChunk, n - c * kChunk));
    };
    if (chunks < 4) {
        body(0, chunks);
    } else {
        pool.parallelFor(chunks, body);
    }
}

// One head of splitHeadsTransposed: columns [column, column + d) of t rows.
void splitHeadTransposed(const float* x, int64_t t, int64_t stride, int64_t column, int d, float scale, float* out) {
    // Blocks of positions, so that each output row is written a cache line at a time.
    constexpr int64_t kBlock = 16;
    for (int64_t i0 = 0; i0 < t; i0 += kBlock) {
        const int64_t i1 = std::min(t, i0 + kBlock);
        for (int k = 0; k < d; ++k) {
            for (int64_t i = i0; i < i1; ++i) out[k * t + i] = x[i * stride + column + k] * scale;
        }
    }
}

}  // namespace

void layerNorm(const float* x, float* y, int64_t rows, int64_t cols, const LayerNormWeights& ln, ThreadPool& pool) {
    forRowBlocks(rows, pool, [&](int64_t begin, int64_t end) {
        for (int64_t r = begin; r < end; ++r) {
            layerNormRow(x + r * cols, y + r * cols, cols, ln.weight.data(), ln.bias.data());
        }
    });
}

void gelu(float* x, int64_t n, ThreadPool& pool) {
    constexpr int64_t kChunk = 4096;
    const int64_t chunks = (n + kChunk - 1) / kChunk;
    auto body = [&](int64_t begin, int64_t end) {
        for (int64_t c = begin; c < end; ++c) geluSpan(x + c * kChunk, std::min(kChunk, n - c * kChunk));
    };
    if (chunks < 4) {
        body(0, chunks);
    } else {
        pool.parallelFor(chunks, body);
    }
}

void silu(float* x, int64_t n, ThreadPool& pool) {
    forChunks(n, pool, [&](int64_t first, int64_t len) { siluSpan(x + first, len); });
}

void relu(float* x, int64_t n, ThreadPool& pool) {
    forChunks(n, pool, [&](int64_t first, int64_t len) { reluSpan(x + first, len); });
}

void glu(const float* x, float* y, int64_t rows, int64_t cols, ThreadPool& pool) {
    forRowBlocks(rows, pool, [&](int64_t begin, int64_t end) {
        for (int64_t r = begin; r < end; ++r) gluRow(x + r * 2 * cols, y + r * cols, cols);
    });
}

void addScaled(float* y, const float* x, float a, int64_t n, ThreadPool& pool) {
    forChunks(n, pool, [&](int64_t first, int64_t len) { addScaledSpan(y + first, x + first, a, len); });
}

void multiplyAdd(float* y, const float* a, const float* b, int64_t n) { multiplyAddSpan(y, a, b, n); }

void linear(const Matrix& w, const std::vector<float>& bias, const float* x, int64_t n, float* y, ThreadPool& pool) {
    kernels::matmul(w.type, w.data, w.rows, w.cols, x, n, y, pool);
    if (bias.empty()) return;
    // Over the pool: for the encoder's 1,500 rows, a serial pass keeps the other threads idle.
    forRowBlocks(n, pool, [&](int64_t begin, int64_t end) {
        for (int64_t r = begin; r < end; ++r) addInPlace(y + r * w.rows, bias.data(), w.rows);
    });
}

void linearTogether(std::initializer_list<Product> products, const float* x, int64_t n, ThreadPool& pool) {
    if (n != 1) {
        for (const Product& p : products) linear(p.w, p.bias, x, n, p.y, pool);
        return;
    }
    // Blocks of rows across all products; with one input row, rows [a, b) of W give y[a, b).
    constexpr int64_t kBlock = 64;
    struct Block {
        const Product* product;
        int64_t begin, end;
    };
    std::vector<Block> blocks;
    for (const Product& p : products) {
        for (int64_t r = 0; r < p.w.rows; r += kBlock) blocks.push_back({&p, r, std::min(p.w.rows, r + kBlock)});
    }
    pool.parallelFor(static_cast<int64_t>(blocks.size()), [&](int64_t first, int64_t last) {
        for (int64_t i = first; i < last; ++i) {
            const Block& b = blocks[i];
            const Matrix& w = b.product->w;
            float* y = b.product->y + b.begin;
            kernels::matmul(w.type, w.row(b.begin), b.end - b.begin, w.cols, x, 1, y, pool);
            if (b.product->bias.empty()) continue;
            for (int64_t r = b.begin; r < b.end; ++r) b.product->y[r] += b.product->bias[r];
        }
    });
}

void addInPlace(float* y, const float* x, int64_t n) {
    for (int64_t i = 0; i < n; ++i) y[i] += x[i];
}

void addInPlace(float* y, const float* x, int64_t n, ThreadPool& pool) {
    constexpr int64_t kChunk = 16384;
    forRowBlocks((n + kChunk - 1) / kChunk, pool, [&](int64_t begin, int64_t end) {
        const int64_t first = begin * kChunk;
        addInPlace(y + first, x + first, std::min(n, end * kChunk) - first);
    });
}

void softmaxRows(float* x, int64_t rows, int64_t cols, ThreadPool& pool) {
    forRowBlocks(rows, pool, [&](int64_t begin, int64_t end) {
        for (int64_t r = begin; r < end; ++r) softmaxRow(x + r * cols, cols);
    });
}

float maxOf(const float* x, int64_t n) { return maxLanes(x, n); }

float dot(const float* a, const float* b, int64_t n) { return dotLanes(a, b, n); }

void addScaled(float* y, const float* x, float a, int64_t n) { addScaledSpan(y, x, a, n); }

int64_t argMax(const float* x, int64_t n) {
    if (n <= 0) return -1;
    // Two vectorised passes beat one branchy scalar one.
    const float max = maxLanes(x, n);
    for (int64_t i = 0; i < n; ++i) {
        if (x[i] == max) return i;
    }
    return 0;  // only NaNs
}

float logSumExp(const float* x, int64_t n) {
    const float max = maxLanes(x, n);
    if (max == -INFINITY) return -INFINITY;  // every entry masked
    return max + std::log(sumExpBelow(x, n, max));
}

void splitHeadsTransposed(const float* x, int64_t t, int heads, int d, float scale, float* out) {
    const int64_t state = static_cast<int64_t>(heads) * d;
    for (int h = 0; h < heads; ++h) splitHeadTransposed(x, t, state, int64_t{h} * d, d, scale, out + h * d * t);
}

}  // namespace murmelo::engine::ops
