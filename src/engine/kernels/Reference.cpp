/*
 * Computes the same product as matmul on the calling thread: each weight row is decoded to f32
 * once, then its dot product with every row of x is summed in double and rounded to f32.
 */
#include "Reference.h"

#include <vector>

#include "Blocks.h"

namespace murmelo::engine::kernels {

void matmulReference(WeightType type, const void* W, int64_t M, int64_t K, const float* x, int64_t N, float* y) {
    const size_t stride = rowBytes(type, K);
    std::vector<float> row(static_cast<size_t>(K));
    for (int64_t m = 0; m < M; ++m) {
        dequantizeRow(type, static_cast<const unsigned char*>(W) + m * stride, row.data(), K);
        for (int64_t n = 0; n < N; ++n) {
            const float* xn = x + n * K;
            double sum = 0;
            // A product of two f32 values fits exactly in a double, so only the additions and the
            // final conversion round.
            for (int64_t k = 0; k < K; ++k) sum += double(row[k]) * double(xn[k]);
            y[n * M + m] = static_cast<float>(sum);
        }
    }
}

}  // namespace murmelo::engine::kernels
