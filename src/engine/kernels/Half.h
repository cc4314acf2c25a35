#pragma once
// Portable binary16 conversions, used where no F16C instructions are available and as the
// reference for the vector versions.

#include <cstdint>

namespace murmelo::engine::kernels {

float f16ToF32Scalar(uint16_t h);
uint16_t f32ToF16Scalar(float f);

}  // namespace murmelo::engine::kernels
