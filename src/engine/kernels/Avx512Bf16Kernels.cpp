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

// Rows of x as bf16 pairs, kept per thread: attention converts a block of queries or of
// probabilities per product, always of the same size.
struct AlignedFree {
    void operator()(uint32_t* p) const { ::operator delete[](p, std::align_val_t(64)); }
};

uint32_t* pairScratch(int64_t count) {
    thread_local std::unique_ptr<uint32_t[], AlignedFree> buffer;
    thread_local int64_t capacity = 0;
    if (count > capacity) {
        buffer.reset(static_cast<uint32_t*>(::operator new[](size_t(count) * 4, std::align_val_t(64))));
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

// x is rounded to bf16 pairs once per call, then every tile of its rows meets every panel,
// a chunk of k at a time.
void gemmPackedImpl(const uint32_t* packed, int64_t M, int64_t K, const float* x, int64_t ldx, int64_t N, float* y,
                    int64_t ldy) {
    const int64_t pairs = pairCount(K);
    uint32_t* xp = pairScratch(N * pairs);
    const __m512 one = _mm512_set1_ps(1.0f);
    for (int64_t n = 0; n < N; ++n)
        for (int64_t q = 0; q < pairs; q += kW)
            _mm512_mask_storeu_epi32(xp + n * pairs + q, first(pairs - q),
                                     pairsOf(x + n * ldx + 2 * q, K - 2 * q, one));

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

}  // namespace

extern constinit const Bf16Kernels kAvx512Bf16Kernels = {
    .panelRows = kPanelRows,
    .packRows = packRowsImpl,
    .packColumns = packColumnsImpl,
    .gemmPacked = gemmPackedImpl,
};

}  // namespace murmelo::engine::kernels
