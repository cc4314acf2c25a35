// The AVX-512 variant (F, BW, DQ, VL and VNNI: Ice Lake, Zen 4 and later). Built with the
// matching -m flags; only reached through kAvx512Kernels after the CPU has been checked.
#include <immintrin.h>

#include <cstring>

#include "Blocks.h"
#include "KernelTable.h"

namespace murmelo::engine::kernels {

namespace {

struct V {
    using F = __m512;
    static constexpr int W = 16;

    static __mmask16 first(int n) { return __mmask16((1u << n) - 1); }
    static F zero() { return _mm512_setzero_ps(); }
    static F load(const float* p) { return _mm512_load_ps(p); }
    static F loadUnaligned(const float* p) { return _mm512_loadu_ps(p); }
    static void storeUnaligned(float* p, F v) { _mm512_storeu_ps(p, v); }
    static void store(float* p, F v) { _mm512_storeu_ps(p, v); }
    static F loadPartial(const float* p, int n) { return _mm512_maskz_loadu_ps(first(n), p); }
    static void storePartial(float* p, F v, int n) { _mm512_mask_storeu_ps(p, first(n), v); }
    static F loadHalf(const uint16_t* p) {
        return _mm512_cvtph_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    }
    static F loadHalfPartial(const uint16_t* p, int n) {
        return _mm512_cvtph_ps(_mm256_maskz_loadu_epi16(first(n), p));
    }
    static void storeHalf(uint16_t* p, F v) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm512_cvtps_ph(v, _MM_FROUND_TO_NEAREST_INT));
    }
    static void storeHalfPartial(uint16_t* p, F v, int n) {
        _mm256_mask_storeu_epi16(p, first(n), _mm512_cvtps_ph(v, _MM_FROUND_TO_NEAREST_INT));
    }
    static F fma(F a, F b, F c) { return _mm512_fmadd_ps(a, b, c); }
    static F add(F a, F b) { return _mm512_add_ps(a, b); }
    static F set1(float f) { return _mm512_set1_ps(f); }
    static float sum(F v) { return _mm512_reduce_add_ps(v); }
    // acc + sums of four u8×s8 products per 32-bit lane, without intermediate saturation.
    static constexpr bool kWideDot = true;
    static __m256i dotU8S8(__m256i acc, __m256i u, __m256i s) { return _mm256_dpbusd_epi32(acc, u, s); }
};

// 32 rows of W by 12 rows of x: 24 accumulators + 2 weight vectors of the 32 zmm registers.
constexpr int kPanelVectors = 2;
// Weight rows per dot-product tile: 8 independent accumulator chains hide the FMA latency.
constexpr int kDotRowBlock = 8;
constexpr int kTileRows = 12;

}  // namespace

#include "SimdKernels.inl"

namespace {

// ---- quantised weights, many rows of x: VNNI over interleaved codes ----------------------
//
// A panel holds 32 weight rows for kQuantChunk blocks; within a block the codes are laid
// out [group of 4 weights][row][4 bytes], so one 64-byte load gives 16 rows × 4 weights and
// vpdpbusd against 4 broadcast bytes of x adds one group to 16 rows' block sums at once.

constexpr int kQuantRows = 32;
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
    __m512 acc[2][NR];
    for (int j = 0; j < NR; ++j) acc[0][j] = acc[1][j] = _mm512_setzero_ps();
    const float* xd[NR];
    const int32_t* xcorr[NR];
    const float* xs[NR];
    for (int j = 0; j < NR; ++j) {
        xd[j] = reinterpret_cast<const float*>(xrow[j] + l.dOffset) + b0;
        xcorr[j] = reinterpret_cast<const int32_t*>(xrow[j] + l.corrOffset) + b0;
        xs[j] = reinterpret_cast<const float*>(xrow[j] + l.sOffset) + b0;
    }
    for (int b = 0; b < nb; ++b) {
        __m512i isum[2][NR];
#pragma GCC unroll 8
        for (int j = 0; j < NR; ++j) isum[0][j] = isum[1][j] = _mm512_set1_epi32(xcorr[j][b]);
        const uint8_t* codes = p.codes[b];
        const int64_t at = (b0 + b) * 32;
#pragma GCC unroll 8
        for (int g = 0; g < 8; ++g) {
            const __m512i w0 = _mm512_load_si512(codes + g * 128);
            const __m512i w1 = _mm512_load_si512(codes + g * 128 + 64);
#pragma GCC unroll 8
            for (int j = 0; j < NR; ++j) {
                const __m512i xb = _mm512_set1_epi32(load32(xrow[j] + at + 4 * g));
                isum[0][j] = _mm512_dpbusd_epi32(isum[0][j], w0, xb);
                isum[1][j] = _mm512_dpbusd_epi32(isum[1][j], w1, xb);
            }
        }
        const __m512 dw0 = _mm512_load_ps(p.d[b]);
        const __m512 dw1 = _mm512_load_ps(p.d[b] + 16);
#pragma GCC unroll 8
        for (int j = 0; j < NR; ++j) {
            const __m512 dx = _mm512_set1_ps(xd[j][b]);
            acc[0][j] = _mm512_fmadd_ps(_mm512_cvtepi32_ps(isum[0][j]), _mm512_mul_ps(dw0, dx), acc[0][j]);
            acc[1][j] = _mm512_fmadd_ps(_mm512_cvtepi32_ps(isum[1][j]), _mm512_mul_ps(dw1, dx), acc[1][j]);
        }
        if constexpr (hasMin(T)) {
            const __m512 mw0 = _mm512_load_ps(p.m[b]);
            const __m512 mw1 = _mm512_load_ps(p.m[b] + 16);
#pragma GCC unroll 8
            for (int j = 0; j < NR; ++j) {
                const __m512 s = _mm512_set1_ps(xs[j][b]);
                acc[0][j] = _mm512_fmadd_ps(mw0, s, acc[0][j]);
                acc[1][j] = _mm512_fmadd_ps(mw1, s, acc[1][j]);
            }
        }
    }
    for (int j = 0; j < rowsN; ++j) {
        float* yr = y + j * ldy;
        for (int v = 0; v < 2; ++v) {
            const int count = cols - 16 * v;
            if (count <= 0) break;
            const __mmask16 mask = count >= 16 ? __mmask16(0xffff) : V::first(count);
            __m512 out = acc[v][j];
            if (accumulate) out = _mm512_add_ps(out, _mm512_maskz_loadu_ps(mask, yr + 16 * v));
            _mm512_mask_storeu_ps(yr + 16 * v, mask, out);
        }
    }
}

}  // namespace

extern constinit const IsaKernels kAvx512Kernels = variantKernels();

}  // namespace murmelo::engine::kernels
