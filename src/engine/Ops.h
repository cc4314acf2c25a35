// The elementwise and row-wise steps of the transformer, spread over the pool.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "engine/ModelWeights.h"

namespace murmelo::engine::ops {

using kernels::ThreadPool;

constexpr float kLayerNormEps = 1e-5f;

// y = LN(x) · weight + bias over rows of `cols`.
void layerNorm(const float* x, float* y, int64_t rows, int64_t cols, const LayerNormWeights& ln, ThreadPool& pool);
// tanh-form GELU in place.
void gelu(float* x, int64_t n, ThreadPool& pool);
// x · sigmoid(x) (SiLU, Swish) in place.
void silu(float* x, int64_t n, ThreadPool& pool);
// max(x, 0) in place.
void relu(float* x, int64_t n, ThreadPool& pool);
// The gated linear unit over rows of 2·cols: y[r][c] = x[r][c] · sigmoid(x[r][cols + c]).
void glu(const float* x, float* y, int64_t rows, int64_t cols, ThreadPool& pool);
// y[i] += a · x[i] over the pool.
void addScaled(float* y, const float* x, float a, int64_t n, ThreadPool& pool);
// y[i] += a[i] · b[i] over n values, vectorised.
void multiplyAdd(float* y, const float* a, const float* b, int64_t n);
// y[n] = W · x[n] + bias for N input rows (bias may be empty).
void linear(const Matrix& w, const std::vector<float>& bias, const float* x, int64_t n, float* y, ThreadPool& pool);
// One of several products over the same input rows.
struct Product {
    const Matrix& w;
    const std::vector<float>& bias;  // may be empty
    float* y;                        // n × w.rows
};
// Every product of `products` over the n rows of x in one loop over the pool. For a single
// row (the decoder's step) each product is too small to pay for waking the pool on its own.
void linearTogether(std::initializer_list<Product> products, const float* x, int64_t n, ThreadPool& pool);
// y[n] = x[n] + y[n]: the residual connection.
void addInPlace(float* y, const float* x, int64_t n);
// The same over the pool, for the encoder's whole-window sums.
void addInPlace(float* y, const float* x, int64_t n, ThreadPool& pool);
// Numerically safe softmax of each row, in place.
void softmaxRows(float* x, int64_t rows, int64_t cols, ThreadPool& pool);

// Σ a[i]·b[i] over n values, vectorised.
float dot(const float* a, const float* b, int64_t n);
// y[i] += a · x[i] over n values.
void addScaled(float* y, const float* x, float a, int64_t n);

// The largest of n values (−∞ for none), vectorised.
float maxOf(const float* x, int64_t n);
// The index of the first largest of n values; −1 for none.
int64_t argMax(const float* x, int64_t n);
// log Σ e^x over n values, vectorised (about 2 ulp per term); −∞ when every x is −∞.
float logSumExp(const float* x, int64_t n);

// [T][heads·d] → [heads][d][T] (each head transposed), times `scale`.
void splitHeadsTransposed(const float* x, int64_t t, int heads, int d, float scale, float* out);

}  // namespace murmelo::engine::ops
