#pragma once
// Large products through OpenBLAS's sgemm, where the build has it. On CPUs without AVX-512
// its tuned AVX2 kernels beat ours on large products, so the AVX2 variant hands them over;
// our AVX-512 kernels beat its AVX2 ones and keep the work where AVX-512 is present.

#include <cstddef>
#include <cstdint>

#include "Kernels.h"

namespace murmelo::engine::kernels {

bool haveBlas();

// Same contract as matmul. Weight rows other than f32 are decoded to f32 one slice of rows
// at a time; each thread of `pool` runs a single-threaded sgemm on its own slice of W.
void matmulBlas(WeightType type, const unsigned char* W, size_t stride, int64_t M, int64_t K, const float* x, int64_t N,
                float* y, ThreadPool& pool);

}  // namespace murmelo::engine::kernels
