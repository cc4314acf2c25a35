// The AVX2 + FMA + F16C variant (x86-64 from 2013 on). Built with -mavx2 -mfma -mf16c; only
// reached through kAvx2Kernels after the CPU has been checked.
#include <immintrin.h>

#include <cstring>

#include "Blocks.h"
#include "KernelTable.h"

namespace murmelo::engine::kernels {

namespace {

struct V {
    using F = __m256;
    static constexpr int W = 8;

    static F zero() { return _mm256_setzero_ps(); }
    static F load(const float* p) { return _mm256_load_ps(p); }
    static F loadUnaligned(const float* p) { return _mm256_loadu_ps(p); }
    static void storeUnaligned(float* p, F v) { _mm256_storeu_ps(p, v); }
    static void store(float* p, F v) { _mm256_storeu_ps(p, v); }
    static F loadPartial(const float* p, int n) {
        alignas(32) float t[8] = {};
        std::memcpy(t, p, size_t(n) * 4);
        return _mm256_load_ps(t);
    }
    static void storePartial(float* p, F v, int n) {
        alignas(32) float t[8];
        _mm256_store_ps(t, v);
        std::memcpy(p, t, size_t(n) * 4);
    }
    static F loadHalf(const uint16_t* p) {
        return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
    static F loadHalfPartial(const uint16_t* p, int n) {
        alignas(16) uint16_t t[8] = {};
        std::memcpy(t, p, size_t(n) * 2);
        return _mm256_cvtph_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(t)));
    }
    static void storeHalf(uint16_t* p, F v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_cvtps_ph(v, _MM_FROUND_TO_NEAREST_INT));
    }
    static void storeHalfPartial(uint16_t* p, F v, int n) {
        alignas(16) uint16_t t[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(t), _mm256_cvtps_ph(v, _MM_FROUND_TO_NEAREST_INT));
        std::memcpy(p, t, size_t(n) * 2);
    }
    static F fma(F a, F b, F c) { return _mm256_fmadd_ps(a, b, c); }
    static F add(F a, F b) { return _mm256_add_ps(a, b); }
    static F set1(float f) { return _mm256_set1_ps(f); }
    static float sum(F v) {
        __m128 s = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
        s = _mm_add_ps(s, _mm_movehl_ps(s, s));
        s = _mm_add_ss(s, _mm_movehdup_ps(s));
        return _mm_cvtss_f32(s);
    }
    // acc + sums of four u8×s8 products per 32-bit lane. The pair sums are 16-bit and
    // saturate, so callers keep u * |s| * 2 <= 32767.
    static constexpr bool kWideDot = false;
    static __m256i dotU8S8(__m256i acc, __m256i u, __m256i s) {
        return _mm256_add_epi32(acc, _mm256_madd_epi16(_mm256_maddubs_epi16(u, s), _mm256_set1_epi16(1)));
    }
};

// 16 rows of W by 6 rows of x: 12 accumulators + 2 weight vectors + 1 broadcast fill the
// 16 ymm registers.
constexpr int kPanelVectors = 2;
// Weight rows per dot-product tile: with up to 3 rows of x, 4 rows fill the 16 registers.
constexpr int kDotRowBlock = 4;
constexpr int kTileRows = 6;

}  // namespace

#include "SimdKernels.inl"

namespace {

// ---- quantised weights, many rows of x: pmaddubsw over interleaved codes -----------------
//
// As in the AVX-512 variant, a panel lays each block's codes out [group of 4][row][4 bytes]:
// one 32-byte load gives 8 rows × 4 weights, multiplied with 4 broadcast bytes of x. The
// 16-bit pair sums of pmaddubsw saturate above 32767: the 4- and 5-bit codes (up to 31) go in
// as they are, q8_0 as |w| (up to 128) against x (up to 127) carrying w's sign.

constexpr int kQuantRows = 8;
constexpr int kQuantChunk = 64;
constexpr int kQuantTile = 4;
constexpr uint32_t kQuantTypes = 1u << int(WeightType::Q4_0) | 1u << int(WeightType::Q4_1) |
                                 1u << int(WeightType::Q5_0) | 1u << int(WeightType::Q5_1) |
                                 1u << int(WeightType::Q8_0);

}  // namespace

#include "QuantPanels.inl"

namespace {

template <WeightType T>
void quantKernel(const QuantPanel& p, int nb, int64_t b0, const unsigned char* const* xrow, const XqLayout& l, float* y,
                 int64_t ldy, int rowsN, int cols, bool accumulate) {
    constexpr int NR = kQuantTile;
    const __m256i ones = _mm256_set1_epi16(1);
    __m256 acc[NR];
    for (int j = 0; j < NR; ++j) acc[j] = _mm256_setzero_ps();
    const float* xd[NR];
    const int32_t* xcorr[NR];
    const float* xs[NR];
    for (int j = 0; j < NR; ++j) {
        xd[j] = reinterpret_cast<const float*>(xrow[j] + l.dOffset) + b0;
        xcorr[j] = reinterpret_cast<const int32_t*>(xrow[j] + l.corrOffset) + b0;
        xs[j] = reinterpret_cast<const float*>(xrow[j] + l.sOffset) + b0;
    }
    // q8_0's codes are stored offset by 128: back to signed, the sign moves onto x and no
    // offset correction is needed.
    constexpr bool signTrick = T == WeightType::Q8_0;
    for (int b = 0; b < nb; ++b) {
        __m256i isum[NR];
#pragma GCC unroll 8
        for (int j = 0; j < NR; ++j) isum[j] = _mm256_set1_epi32(signTrick ? 0 : xcorr[j][b]);
        const uint8_t* codes = p.codes[b];
        const int64_t at = (b0 + b) * 32;
#pragma GCC unroll 8
        for (int g = 0; g < 8; ++g) {
            __m256i w = _mm256_load_si256(reinterpret_cast<const __m256i*>(codes + g * 32));
            __m256i sign = w;
            if constexpr (signTrick) {
                sign = _mm256_xor_si256(w, _mm256_set1_epi8(char(0x80)));
                w = _mm256_sign_epi8(sign, sign);
            }
#pragma GCC unroll 8
            for (int j = 0; j < NR; ++j) {
                __m256i xb = _mm256_set1_epi32(load32(xrow[j] + at + 4 * g));
                if constexpr (signTrick) xb = _mm256_sign_epi8(xb, sign);
                isum[j] = _mm256_add_epi32(isum[j], _mm256_madd_epi16(_mm256_maddubs_epi16(w, xb), ones));
            }
        }
        const __m256 dw = _mm256_load_ps(p.d[b]);
#pragma GCC unroll 8
        for (int j = 0; j < NR; ++j)
            acc[j] = _mm256_fmadd_ps(_mm256_cvtepi32_ps(isum[j]), _mm256_mul_ps(dw, _mm256_set1_ps(xd[j][b])), acc[j]);
        if constexpr (hasMin(T)) {
            const __m256 mw = _mm256_load_ps(p.m[b]);
#pragma GCC unroll 8
            for (int j = 0; j < NR; ++j) acc[j] = _mm256_fmadd_ps(mw, _mm256_set1_ps(xs[j][b]), acc[j]);
        }
    }
    for (int j = 0; j < rowsN; ++j) {
        float* yr = y + j * ldy;
        __m256 out = acc[j];
        if (cols >= kQuantRows) {
            if (accumulate) out = _mm256_add_ps(out, _mm256_loadu_ps(yr));
            _mm256_storeu_ps(yr, out);
        } else {
            if (accumulate) out = _mm256_add_ps(out, V::loadPartial(yr, cols));
            V::storePartial(yr, out, cols);
        }
    }
}

}  // namespace

extern constinit const IsaKernels kAvx2Kernels = variantKernels();

}  // namespace murmelo::engine::kernels
