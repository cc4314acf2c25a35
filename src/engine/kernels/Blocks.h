#pragma once
// Byte layouts of the quantised weight blocks (32 weights each, little-endian fields,
// no padding) and their scalar decoding.

#include <cstdint>

#include "Kernels.h"

namespace murmelo::engine::kernels {

constexpr int kBlock = 32;

struct BlockQ4_0 {
    uint16_t d;      // f16 scale
    uint8_t qs[16];  // weight j<16: low nibble of qs[j]; j>=16: high nibble of qs[j-16]
};
struct BlockQ4_1 {
    uint16_t d, m;  // f16 scale and minimum
    uint8_t qs[16];
};
struct BlockQ5_0 {
    uint16_t d;
    uint8_t qh[4];  // fifth bit of weight j = bit j of qh as a little-endian uint32
    uint8_t qs[16];
};
struct BlockQ5_1 {
    uint16_t d, m;
    uint8_t qh[4];
    uint8_t qs[16];
};
struct BlockQ8_0 {
    uint16_t d;
    int8_t qs[32];
};

static_assert(sizeof(BlockQ4_0) == 18 && sizeof(BlockQ4_1) == 20 && sizeof(BlockQ5_0) == 22 &&
              sizeof(BlockQ5_1) == 24 && sizeof(BlockQ8_0) == 34);

// Bytes per block of `type` (bytes per element for f32/f16); 0 if unknown.
int64_t blockBytes(WeightType type);

// Decodes one row of K weights (K valid for the type) to f32.
void dequantizeRow(WeightType type, const void* row, float* out, int64_t K);

}  // namespace murmelo::engine::kernels
