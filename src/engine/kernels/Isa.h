#pragma once
// The instruction-set variants of the kernels, selectable one by one so that tests and the
// benchmark can hold every variant the CPU supports against the scalar reference.

#include <cstdint>

#include "Kernels.h"

namespace murmelo::engine::kernels {

enum class Isa { Scalar, Avx2, Avx512 };

const char* isaName(Isa isa);
bool isaSupported(Isa isa);  // by this CPU and this build
Isa bestIsa();
// Whether products on bf16 pairs run here: the CPU has AVX512_BF16 and MURMELO_KERNELS
// leaves it on.
bool bf16Products();

// matmul on a given variant; the variant must be supported.
void matmulOn(Isa isa, WeightType type, const void* W, int64_t M, int64_t K, const float* x, int64_t N, float* y,
              ThreadPool& pool);
// matmulColumns on a given variant; the variant must be supported.
void matmulColumnsOn(Isa isa, WeightType type, const void* Wt, int64_t M, int64_t K, const float* x, int64_t N,
                     float* y, ThreadPool& pool);

}  // namespace murmelo::engine::kernels
