// Scalar binary16 conversions; the SIMD variants of the row functions live with the
// other kernels of each instruction set.
#include "Half.h"

#include <cstring>

namespace murmelo::engine::kernels {

float f16ToF32Scalar(uint16_t h) {
    const uint32_t sign = uint32_t{h & 0x8000u} << 16;
    const uint32_t exponent = (h >> 10) & 0x1f;
    uint32_t mantissa = h & 0x3ffu;
    uint32_t bits;
    if (exponent == 0x1f) {
        bits = sign | 0x7f800000u | (mantissa << 13);  // infinity or NaN (payload kept)
    } else if (exponent != 0) {
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    } else if (mantissa == 0) {
        bits = sign;
    } else {
        // Subnormal: shift the leading one into the implicit position.
        int e = 113;
        while ((mantissa & 0x400u) == 0) {
            mantissa <<= 1;
            --e;
        }
        bits = sign | (uint32_t(e) << 23) | ((mantissa & 0x3ffu) << 13);
    }
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

uint16_t f32ToF16Scalar(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    const uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000u);
    const uint32_t absBits = bits & 0x7fffffffu;
    if (absBits > 0x7f800000u) return sign | 0x7e00u | ((absBits >> 13) & 0x1ffu);  // NaN stays NaN
    if (absBits >= 0x477ff000u) return sign | 0x7c00u;                              // rounds beyond 65504: infinity
    if (absBits < 0x38800000u) {
        // Result is subnormal or zero: align the mantissa (with its implicit one) to 2^-24
        // units and round to nearest even.
        if (absBits < 0x33000000u) return sign;  // below half the smallest subnormal
        const uint32_t exponent = absBits >> 23;
        const uint32_t mantissa = (absBits & 0x7fffffu) | 0x800000u;
        const uint32_t shift = 126 - exponent;  // 14..24
        uint32_t result = mantissa >> shift;
        const uint32_t rest = mantissa & ((1u << shift) - 1);
        const uint32_t half = 1u << (shift - 1);
        if (rest > half || (rest == half && (result & 1u))) ++result;
        return sign | static_cast<uint16_t>(result);
    }
    // Normal: rebias the exponent and round the 13 dropped mantissa bits to nearest even;
    // a carry out of the mantissa correctly bumps the exponent.
    uint32_t result = absBits - 0x38000000u;
    const uint32_t rest = result & 0x1fffu;
    result >>= 13;
    if (rest > 0x1000u || (rest == 0x1000u && (result & 1u))) ++result;
    return sign | static_cast<uint16_t>(result);
}

}  // namespace murmelo::engine::kernels
