/*
 * Decodes one row of quantised or half-precision weights to f32, with blockBytes giving the size
 * of each storage unit. Block types are walked by decodeBlocks, which copies every block out of
 * the row bytes and hands it to a per-type lambda that writes its 32 floats.
 */
#include "Blocks.h"

#include <cstring>

#include "Half.h"

namespace murmelo::engine::kernels {

namespace {

// Assembles the four bytes as a little-endian uint32 whatever the host byte order.
uint32_t highBits(const uint8_t qh[4]) {
    return uint32_t{qh[0]} | uint32_t{qh[1]} << 8 | uint32_t{qh[2]} << 16 | uint32_t{qh[3]} << 24;
}

// The j-th 4-bit code of a 16-byte nibble array.
int nibble(const uint8_t qs[16], int j) { return j < 16 ? qs[j] & 0x0f : qs[j - 16] >> 4; }

template <typename Block, typename Decode>
void decodeBlocks(const void* row, float* out, int64_t K, Decode decode) {
    const auto* bytes = static_cast<const unsigned char*>(row);
    // Only whole blocks are decoded: K = 70 yields 64 floats and leaves out[64..69] untouched.
    for (int64_t b = 0; b < K / kBlock; ++b) {
        Block block;
        std::memcpy(&block, bytes + b * sizeof(Block), sizeof(Block));  // rows are unaligned
        decode(block, out + b * kBlock);
    }
}

}  // namespace

int64_t blockBytes(WeightType type) {
    switch (type) {
        case WeightType::F32:
            return 4;
        case WeightType::F16:
            return 2;
        case WeightType::Q4_0:
            return sizeof(BlockQ4_0);
        case WeightType::Q4_1:
            return sizeof(BlockQ4_1);
        case WeightType::Q5_0:
            return sizeof(BlockQ5_0);
        case WeightType::Q5_1:
            return sizeof(BlockQ5_1);
        case WeightType::Q8_0:
            return sizeof(BlockQ8_0);
    }
    // Reached for a value outside the listed types.
    return 0;
}

void dequantizeRow(WeightType type, const void* row, float* out, int64_t K) {
    switch (type) {
        case WeightType::F32:
            std::memcpy(out, row, static_cast<size_t>(K) * sizeof(float));
            return;
        case WeightType::F16: {
            const auto* bytes = static_cast<const unsigned char*>(row);
            for (int64_t k = 0; k < K; ++k) {
                uint16_t h;
                // Copied per element because rows need not be 2-byte aligned.
                std::memcpy(&h, bytes + 2 * k, 2);
                out[k] = f16ToF32Scalar(h);
            }
            return;
        }
        case WeightType::Q4_0:
            decodeBlocks<BlockQ4_0>(row, out, K, [](const BlockQ4_0& b, float* o) {
                const float d = f16ToF32Scalar(b.d);
                // Codes 0..15 are centred to -8..7; nibble 3 with d = 0.5 gives -2.5.
                for (int j = 0; j < kBlock; ++j) o[j] = float(nibble(b.qs, j) - 8) * d;
            });
            return;
        case WeightType::Q4_1:
            decodeBlocks<BlockQ4_1>(row, out, K, [](const BlockQ4_1& b, float* o) {
                const float d = f16ToF32Scalar(b.d), m = f16ToF32Scalar(b.m);
                for (int j = 0; j < kBlock; ++j) o[j] = float(nibble(b.qs, j)) * d + m;
            });
            return;
        case WeightType::Q5_0:
            decodeBlocks<BlockQ5_0>(row, out, K, [](const BlockQ5_0& b, float* o) {
                const float d = f16ToF32Scalar(b.d);
                const uint32_t h = highBits(b.qh);
                // The fifth bit lifts the code to 0..31 before centring to -16..15. For j = 20,
                // the high nibble of qs[4] is 2; with bit 20 of h set, the code is 18, giving 2 *
                // d.
                for (int j = 0; j < kBlock; ++j) o[j] = float((nibble(b.qs, j) | int((h >> j) & 1u) << 4) - 16) * d;
            });
            return;
        case WeightType::Q5_1:
            decodeBlocks<BlockQ5_1>(row, out, K, [](const BlockQ5_1& b, float* o) {
                const float d = f16ToF32Scalar(b.d), m = f16ToF32Scalar(b.m);
                const uint32_t h = highBits(b.qh);
                // Unsigned 5-bit codes 0..31, scaled and then offset by the minimum.
                for (int j = 0; j < kBlock; ++j) o[j] = float(nibble(b.qs, j) | int((h >> j) & 1u) << 4) * d + m;
            });
            return;
        case WeightType::Q8_0:
            decodeBlocks<BlockQ8_0>(row, out, K, [](const BlockQ8_0& b, float* o) {
                const float d = f16ToF32Scalar(b.d);
                // Signed bytes are scaled directly, with no offset.
                for (int j = 0; j < kBlock; ++j) o[j] = float(b.qs[j]) * d;
            });
            return;
    }
}

}  // namespace murmelo::engine::kernels
