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
    static F loadPartial(const float* p, int n)
    {
        alignas(32) float t[8] = {};
        std::memcpy(t, p, size_t(n) * 4);
        return _mm256_load_ps(t);
    }
    static void storePartial(float* p, F v, int n)
    {
        alignas(32) float t[8];
        _mm256_store_ps(t, v);
        std::memcpy(p, t, size_t(n) * 4);
    }
    static F loadHalf(const uint16_t* p)
    {
        return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
    static F loadHalfPartial(const uint16_t* p, int n)
    {
        alignas(16) uint16_t t[8] = {};
        std::memcpy(t, p, size_t(n) * 2);
        return _mm256_cvtph_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(t)));
    }
    static void storeHalf(uint16_t* p, F v)
    {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_cvtps_ph(v, _MM_FROUND_TO_NEAREST_INT));
    }
    static void storeHalfPartial(uint16_t* p, F v, int n)
    {
        alignas(16) uint16_t t[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(t), _mm256_cvtps_ph(v, _MM_FROUND_TO_NEAREST_INT));
        std::memcpy(p, t, size_t(n) * 2);
    }
    static F fma(F a, F b, F c) { return _mm256_fmadd_ps(a, b, c); }
    static F add(F a, F b) { return _mm256_add_ps(a, b); }
    static F set1(float f) { return _mm256_set1_ps(f); }
    static float sum(F v)
    {
        __m128 s = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
        s = _mm_add_ps(s, _mm_movehl_ps(s, s));
        s = _mm_add_ss(s, _mm_movehdup_ps(s));
        return _mm_cvtss_f32(s);
    }
    // Sums of four u8×s8 products per 32-bit lane. The pair sums are 16-bit and saturate,
    // so callers keep |u| <= 128 and |s| <= 127.
    static __m256i dotU8S8(__m256i u, __m256i s)
    {
        return _mm256_madd_epi16(_mm256_maddubs_epi16(u, s), _mm256_set1_epi16(1));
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

extern const IsaKernels kAvx2Kernels = {
    kPanelRows, f16ToF32RowImpl, f32ToF16RowImpl, dotFloatImpl, dotQuantImpl,
    gemmFloatImpl, nullptr,     quantizeXImpl, fmaLoopImpl,
};

}  // namespace murmelo::engine::kernels
