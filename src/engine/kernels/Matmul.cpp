#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "Blocks.h"
#include "Half.h"
#include "Isa.h"
#include "Kernels.h"

namespace murmelo::engine::kernels {

namespace {

// Portable fallback: each task decodes a run of weight rows once and takes its dot
// products with every row of x.
void matmulScalarRows(WeightType type, const unsigned char* W, size_t stride, int64_t m0,
                      int64_t m1, int64_t M, int64_t K, const float* x, int64_t N, float* y)
{
    std::vector<float> row(static_cast<size_t>(K));
    for (int64_t m = m0; m < m1; ++m) {
        dequantizeRow(type, W + m * stride, row.data(), K);
        for (int64_t n = 0; n < N; ++n) {
            const float* xn = x + n * K;
            float partial[8] = {};
            int64_t k = 0;
            for (; k + 8 <= K; k += 8)
                for (int i = 0; i < 8; ++i) partial[i] += row[k + i] * xn[k + i];
            for (; k < K; ++k) partial[0] += row[k] * xn[k];
            y[n * M + m] = ((partial[0] + partial[1]) + (partial[2] + partial[3])) +
                           ((partial[4] + partial[5]) + (partial[6] + partial[7]));
        }
    }
}

}  // namespace

int64_t blockSize(WeightType type)
{
    switch (type) {
    case WeightType::F32:
    case WeightType::F16: return 1;
    case WeightType::Q4_0:
    case WeightType::Q4_1:
    case WeightType::Q5_0:
    case WeightType::Q5_1:
    case WeightType::Q8_0: return kBlock;
    }
    return 0;
}

size_t rowBytes(WeightType type, int64_t K)
{
    const int64_t block = blockSize(type);
    if (block == 0 || K <= 0 || K % block != 0) return 0;
    return static_cast<size_t>(K / block) * static_cast<size_t>(blockBytes(type));
}

const char* isaName(Isa isa)
{
    switch (isa) {
    case Isa::Scalar: return "scalar";
    case Isa::Avx2: return "avx2";
    case Isa::Avx512: return "avx512";
    }
    return "?";
}

bool isaSupported(Isa isa)
{
    return isa == Isa::Scalar;
}

Isa bestIsa()
{
    return Isa::Scalar;
}

void matmul(WeightType type, const void* W, int64_t M, int64_t K, const float* x, int64_t N,
            float* y, ThreadPool& pool)
{
    matmulOn(bestIsa(), type, W, M, K, x, N, y, pool);
}

void matmulOn(Isa isa, WeightType type, const void* W, int64_t M, int64_t K, const float* x,
              int64_t N, float* y, ThreadPool& pool)
{
    (void)isa;
    const size_t stride = rowBytes(type, K);
    if (stride == 0)
        throw std::invalid_argument("matmul: weight type " + std::to_string(int(type)) +
                                    " cannot hold rows of " + std::to_string(K) + " elements");
    if (M < 0 || N < 0) throw std::invalid_argument("matmul: negative matrix size");
    if (M == 0 || N == 0) return;
    const auto* w = static_cast<const unsigned char*>(W);
    const int64_t rowsPerTask = 16;
    pool.parallelFor((M + rowsPerTask - 1) / rowsPerTask, [&](int64_t begin, int64_t end) {
        matmulScalarRows(type, w, stride, begin * rowsPerTask, std::min(M, end * rowsPerTask), M,
                         K, x, N, y);
    });
}

float f16ToF32(uint16_t h)
{
    return f16ToF32Scalar(h);
}

uint16_t f32ToF16(float f)
{
    return f32ToF16Scalar(f);
}

void f16ToF32Row(const uint16_t* in, float* out, int64_t n)
{
    for (int64_t i = 0; i < n; ++i) out[i] = f16ToF32Scalar(in[i]);
}

void f32ToF16Row(const float* in, uint16_t* out, int64_t n)
{
    for (int64_t i = 0; i < n; ++i) out[i] = f32ToF16Scalar(in[i]);
}

const char* activeIsa()
{
    return isaName(bestIsa());
}

}  // namespace murmelo::engine::kernels
