#pragma once
// The plain scalar product every vector kernel is checked against: weights decoded to f32,
// sums in double, one thread.

#include <cstdint>

#include "Kernels.h"

namespace murmelo::engine::kernels {

void matmulReference(WeightType type, const void* W, int64_t M, int64_t K, const float* x, int64_t N, float* y);

}  // namespace murmelo::engine::kernels
