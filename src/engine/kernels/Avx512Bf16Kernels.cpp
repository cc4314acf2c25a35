// Packed products on bf16 pairs with vdpbf16ps (AVX512_BF16: Cooper Lake, Zen 4 and later):
// each instruction multiplies two consecutive k per 32-bit lane, twice the work of an f32 FMA.
// Built with the matching -m flags; only reached through kAvx512Bf16Kernels after the CPU has
// been checked, so everything here but that table has internal linkage (no std templates
// whose out-of-line copies another translation unit could pick up).
#include <immintrin.h>

#include <memory>
#include <new>

#include "KernelTable.h"

namespace murmelo::engine::kernels {

namespace {

constexpr int kW = 16;              // 32-bit lanes per vector
constexpr int kPanelRows = 2 * kW;  // rows of W per panel
// Rows of x per kernel call: 24 accumulators + 2 weight vectors of the 32 zmm registers.
constexpr int kTileRows = 12;
// Pairs of k per pass over a panel: 48 KB of panel stay in L2, 18 KB of x tile in L1.
constexpr int64_t kChunkPairs = 384;

template <typename To, typename From>
To as(From v) {
    return __builtin_bit_cast(To, v);
}

int64_t pairCount(int64_t K) { return (K + 1) / 2; }

// The first n lanes (none for n ≤ 0, all for n ≥ 16).
__mmask16 first(int64_t n) {
    if (n <= 0) return 0;
    return n >= kW ? __mmask16(0xffff) : __mmask16((1u << n) - 1);
}

// n floats from p (32 at most; zeros past n), times scale, as 16 bf16 pairs rounded to
// nearest even: lane i holds elements 2i (low half) and 2i + 1.
__m512i pairsOf(const float* p, int64_t n, __m512 scale) {
    const __m512 lo = _mm512_mul_ps(_mm512_maskz_loadu_ps(first(n), p), scale);
    const __m512 hi = _mm512_mul_ps(_mm512_maskz_loadu_ps(first(n - kW), p + kW), scale);
    return as<__m512i>(_mm512_cvtne2ps_pbh(hi, lo));
}

// W[m][k] = w[m·ld + k] · scale. A row's pairs are consecutive in w and one panel line
// (kPanelRows lanes) apart in the panel.
void packRowsImpl(const float* w, int64_t ld, int64_t M, int64_t K, float scale, uint32_t* packed) {
    const int64_t pairs = pairCount(K);
    const __m512 s = _mm512_set1_ps(scale);
    const __m512i lines = _mm512_mullo_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                             _mm512_set1_epi32(kPanelRows));
    for (int64_t m0 = 0; m0 < M; m0 += kPanelRows) {
        uint32_t* panel = packed + m0 * pairs;
        for (int r = 0; r < kPanelRows; ++r) {
            const int64_t m = m0 + r;
            for (int64_t q = 0; q < pairs; q += kW) {
                const __m512i v = m < M ? pairsOf(w + m * ld + 2 * q, K - 2 * q, s) : _mm512_setzero_si512();
                _mm512_mask_i32scatter_epi32(panel + q * kPanelRows + r, first(pairs - q), lines, v, 4);
            }
        }
    }
}

// W[m][k] = w[k·ld + m]: two rows of w (k and k + 1) give one panel line of pairs.
void packColumnsImpl(const float* w, int64_t ld, int64_t M, int64_t K, uint32_t* packed) {
    const int64_t pairs = pairCount(K);
    // 16-bit lane 2i takes lane i of the low half (row k), lane 2i + 1 lane i of the high half.
    alignas(64) static constexpr uint16_t kInterleave[32] = {0,  16, 1,  17, 2,  18, 3,  19, 4,  20, 5,
                                                             21, 6,  22, 7,  23, 8,  24, 9,  25, 10, 26,
                                                             11, 27, 12, 28, 13, 29, 14, 30, 15, 31};
    const __m512i interleave = _mm512_load_si512(kInterleave);
    for (int64_t m0 = 0; m0 < M; m0 += kPanelRows) {
        uint32_t* panel = packed + m0 * pairs;
        const int64_t rows = M - m0;
        for (int64_t q = 0; q < pairs; ++q) {
            const float* even = w + 2 * q * ld + m0;
            const bool odd = 2 * q + 1 < K;
            for (int v = 0; v < kPanelRows / kW; ++v) {
                const __mmask16 mask = first(rows - v * kW);
                const __m512 a = _mm512_maskz_loadu_ps(mask, even + v * kW);
                const __m512 b = odd ? _mm512_maskz_loadu_ps(mask, even + ld + v * kW) : _mm512_setzero_ps();
                const __m512i halves = as<__m512i>(_mm512_cvtne2ps_pbh(b, a));
                _mm512_store_si512(panel + q * kPanelRows + v * kW, _mm512_permutexvar_epi16(interleave, halves));
            }
        }
    }
}

template <typename T>
struct AlignedFree {
    void operator()(T* p) const { ::operator delete[](p, std::align_val_t(64)); }
};

// Per-thread buffers for the rows of x as bf16 pairs and their sums: attention converts a
// block of queries or of probabilities per product, always of the same size.
template <typename T>
T* scratch(int64_t count) {
    thread_local std::unique_ptr<T[], AlignedFree<T>> buffer;
    thread_local int64_t capacity = 0;
    if (count > capacity) {
        buffer.reset(static_cast<T*>(::operator new[](size_t(count) * sizeof(T), std::align_val_t(64))));
        capacity = count;
    }
    return buffer.get();
}

// y[0..rowsN) × [0..cols) (+)= panel (kp pairs × kPanelRows) · x rows (kp pairs, ldx
// apart)ᵀ. Rows past rowsN repeat row 0 and their results are dropped.
template <int NR>
void panelKernel(const uint32_t* panel, const uint32_t* x, int64_t ldx, int64_t kp, float* y, int64_t ldy, int rowsN,
                 int cols, bool accumulate) {
    __m512 acc[2][NR];
#pragma GCC unroll 32
    for (int j = 0; j < NR; ++j) acc[0][j] = acc[1][j] = _mm512_setzero_ps();
    const uint32_t* xs[NR];
    for (int j = 0; j < NR; ++j) xs[j] = x + (j < rowsN ? j : 0) * ldx;
    for (int64_t q = 0; q < kp; ++q) {
        const __m512bh w0 = as<__m512bh>(_mm512_load_si512(panel + q * kPanelRows));
        const __m512bh w1 = as<__m512bh>(_mm512_load_si512(panel + q * kPanelRows + kW));
#pragma GCC unroll 32
        for (int j = 0; j < NR; ++j) {
            const __m512bh b = as<__m512bh>(_mm512_set1_epi32(int(xs[j][q])));
            acc[0][j] = _mm512_dpbf16_ps(acc[0][j], w0, b);
            acc[1][j] = _mm512_dpbf16_ps(acc[1][j], w1, b);
        }
    }
    for (int j = 0; j < rowsN; ++j) {
        float* yr = y + j * ldy;
        for (int v = 0; v < 2; ++v) {
            const __mmask16 mask = first(cols - v * kW);
            if (mask == 0) break;
            __m512 out = acc[v][j];
            if (accumulate) out = _mm512_add_ps(out, _mm512_maskz_loadu_ps(mask, yr + v * kW));
            _mm512_mask_storeu_ps(yr + v * kW, mask, out);
        }
    }
}

// y (+)= W · xᵀ for x already in pairs (N rows, `pairs` apart): every tile of x rows meets
// every panel, a chunk of k at a time.
void productOfPairs(const uint32_t* packed, int64_t M, int64_t pairs, const uint32_t* xp, int64_t N, float* y,
                    int64_t ldy) {
    const int64_t panels = (M + kPanelRows - 1) / kPanelRows;
    for (int64_t q0 = 0; q0 < pairs; q0 += kChunkPairs) {
        const int64_t kp = pairs - q0 < kChunkPairs ? pairs - q0 : kChunkPairs;
        for (int64_t n = 0; n < N; n += kTileRows) {
            const int rowsN = int(N - n < kTileRows ? N - n : kTileRows);
            for (int64_t p = 0; p < panels; ++p) {
                const int64_t m = p * kPanelRows;
                const int rows = int(M - m < kPanelRows ? M - m : kPanelRows);
                panelKernel<kTileRows>(packed + (p * pairs + q0) * kPanelRows, xp + n * pairs + q0, pairs, kp,
                                       y + n * ldy + m, ldy, rowsN, rows, q0 > 0);
            }
        }
    }
}

void gemmPackedImpl(const uint32_t* packed, int64_t M, int64_t K, const float* x, int64_t ldx, int64_t N, float* y,
                    int64_t ldy) {
    const int64_t pairs = pairCount(K);
    uint32_t* xp = scratch<uint32_t>(N * pairs);
    const __m512 one = _mm512_set1_ps(1.0f);
    for (int64_t n = 0; n < N; ++n)
        for (int64_t q = 0; q < pairs; q += kW)
            _mm512_mask_storeu_epi32(xp + n * pairs + q, first(pairs - q),
                                     pairsOf(x + n * ldx + 2 * q, K - 2 * q, one));
    productOfPairs(packed, M, pairs, xp, N, y, ldy);
}

// e^v for v ≤ 0, as 2^(v·log2 e) = 2^n · 2^f with n the nearest integer and |f| ≤ 1/2:
// 2^f by its Taylor series to degree 6 (relative error below 2e-7), scaled by vscalefps.
// Below 2^-150 the result is 0, also for v = -∞.
__m512 expNonPositive(__m512 v) {
    const __m512 t = _mm512_max_ps(_mm512_mul_ps(v, _mm512_set1_ps(1.44269504f)), _mm512_set1_ps(-150.0f));
    const __m512 n = _mm512_roundscale_ps(t, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m512 f = _mm512_sub_ps(t, n);
    // ln2^i / i!
    __m512 p = _mm512_set1_ps(1.5403530e-4f);
    p = _mm512_fmadd_ps(p, f, _mm512_set1_ps(1.3333558e-3f));
    p = _mm512_fmadd_ps(p, f, _mm512_set1_ps(9.6181291e-3f));
    p = _mm512_fmadd_ps(p, f, _mm512_set1_ps(5.5504109e-2f));
    p = _mm512_fmadd_ps(p, f, _mm512_set1_ps(2.4022651e-1f));
    p = _mm512_fmadd_ps(p, f, _mm512_set1_ps(6.9314718e-1f));
    p = _mm512_fmadd_ps(p, f, _mm512_set1_ps(1.0f));
    return _mm512_scalef_ps(p, n);
}

float rowMax(const float* x, int64_t K) {
    __m512 a = _mm512_set1_ps(-__builtin_inff()), b = a;
    int64_t k = 0;
    for (; k + 2 * kW <= K; k += 2 * kW) {
        a = _mm512_max_ps(a, _mm512_loadu_ps(x + k));
        b = _mm512_max_ps(b, _mm512_loadu_ps(x + k + kW));
    }
    for (; k < K; k += kW) a = _mm512_mask_max_ps(a, first(K - k), a, _mm512_maskz_loadu_ps(first(K - k), x + k));
    return _mm512_reduce_max_ps(_mm512_max_ps(a, b));
}

// e^(x - max x) of a row as bf16 pairs (zero past K); returns the sum of the f32 values.
float expPairs(const float* x, int64_t K, uint32_t* out) {
    const __m512 max = _mm512_set1_ps(rowMax(x, K));
    __m512 sum = _mm512_setzero_ps();
    for (int64_t k = 0; k < K; k += 2 * kW) {
        const __mmask16 lo = first(K - k), hi = first(K - k - kW);
        const __m512 a = _mm512_maskz_mov_ps(lo, expNonPositive(_mm512_sub_ps(_mm512_maskz_loadu_ps(lo, x + k), max)));
        const __m512 b =
            _mm512_maskz_mov_ps(hi, expNonPositive(_mm512_sub_ps(_mm512_maskz_loadu_ps(hi, x + k + kW), max)));
        sum = _mm512_add_ps(sum, _mm512_add_ps(a, b));
        _mm512_mask_storeu_epi32(out + k / 2, first((K - k + 1) / 2), as<__m512i>(_mm512_cvtne2ps_pbh(b, a)));
    }
    return _mm512_reduce_add_ps(sum);
}

// The rows of x through softmax, as bf16 pairs, times W: the probabilities are left
// unnormalised and each row of y divided by its sum at the end, one pass over x fewer.
void softmaxGemmPackedImpl(const uint32_t* packed, int64_t M, int64_t K, const float* x, int64_t ldx, int64_t N,
                           float* y, int64_t ldy) {
    const int64_t pairs = pairCount(K);
    uint32_t* xp = scratch<uint32_t>(N * pairs);
    float* inverse = scratch<float>(N);
    for (int64_t n = 0; n < N; ++n) inverse[n] = 1.0f / expPairs(x + n * ldx, K, xp + n * pairs);
    productOfPairs(packed, M, pairs, xp, N, y, ldy);
    for (int64_t n = 0; n < N; ++n) {
        const __m512 scale = _mm512_set1_ps(inverse[n]);
        for (int64_t m = 0; m < M; m += kW) {
            const __mmask16 mask = first(M - m);
            float* row = y + n * ldy + m;
            _mm512_mask_storeu_ps(row, mask, _mm512_mul_ps(_mm512_maskz_loadu_ps(mask, row), scale));
        }
    }
}

}  // namespace

extern constinit const Bf16Kernels kAvx512Bf16Kernels = {
    .panelRows = kPanelRows,
    .packRows = packRowsImpl,
    .packColumns = packColumnsImpl,
    .gemmPacked = gemmPackedImpl,
    .softmaxGemmPacked = softmaxGemmPackedImpl,
};

}  // namespace murmelo::engine::kernels
