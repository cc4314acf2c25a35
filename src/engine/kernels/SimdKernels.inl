// Kernels written once against a small vocabulary of vector operations. Included by each
// instruction-set translation unit after it defines `V` (float vectors of V::W lanes, plus
// 256-bit integer helpers) and its tile sizes (kPanelVectors, kTileRows, kDotRowBlock).
// Everything here has internal linkage so that no copy compiled for one instruction set can
// stand in for another's.
//
// Layouts (see KernelTable.h): W rows are `stride` bytes apart and may be unaligned; y is
// N×M; x is N×K.

namespace {

using F = V::F;
constexpr int kW = V::W;

// ---- f16 rows ---------------------------------------------------------------------------

void f16ToF32RowImpl(const uint16_t* in, float* out, int64_t n) {
    int64_t i = 0;
    for (; i + kW <= n; i += kW) V::store(out + i, V::loadHalf(in + i));
    if (i < n) V::storePartial(out + i, V::loadHalfPartial(in + i, int(n - i)), int(n - i));
}

void f32ToF16RowImpl(const float* in, uint16_t* out, int64_t n) {
    int64_t i = 0;
    for (; i + kW <= n; i += kW) V::storeHalf(out + i, V::loadUnaligned(in + i));
    if (i < n) V::storeHalfPartial(out + i, V::loadPartial(in + i, int(n - i)), int(n - i));
}

// ---- float weights, few rows of x ------------------------------------------------------

template <bool Half>
F loadWeights(const unsigned char* row, int64_t k) {
    if constexpr (Half)
        return V::loadHalf(reinterpret_cast<const uint16_t*>(row) + k);
    else
        return V::loadUnaligned(reinterpret_cast<const float*>(row) + k);
}

template <bool Half>
F loadWeightsPartial(const unsigned char* row, int64_t k, int count) {
    if constexpr (Half)
        return V::loadHalfPartial(reinterpret_cast<const uint16_t*>(row) + k, count);
    else
        return V::loadPartial(reinterpret_cast<const float*>(row) + k, count);
}

// RW rows of W against RX rows of x, vectorised along K; W is loaded once per RX rows.
template <bool Half, int RW, int RX>
void dotTile(const unsigned char* W, size_t stride, int64_t K, int64_t m, int64_t M, const float* x, int64_t n,
             float* y) {
    F acc[RW][RX];
#pragma GCC unroll 16
    for (int r = 0; r < RW; ++r)
#pragma GCC unroll 16
        for (int j = 0; j < RX; ++j) acc[r][j] = V::zero();
    const unsigned char* rows[RW];
    for (int r = 0; r < RW; ++r) rows[r] = W + (m + r) * stride;
    const float* xs[RX];
    for (int j = 0; j < RX; ++j) xs[j] = x + (n + j) * K;

    // Weight rows come from a memory-mapped file at any alignment. Starting the vector loop
    // where row 0 is aligned to the vector width keeps its loads (and, when the row stride is
    // a multiple of the width, every row's loads) within one cache line each.
    constexpr int64_t elementBytes = Half ? 2 : 4;
    constexpr int64_t vectorBytes = kW * elementBytes;
    const auto address = reinterpret_cast<uintptr_t>(rows[0]);
    int64_t k = 0;
    if (address % elementBytes == 0) {
        const int64_t head = int64_t((vectorBytes - address % vectorBytes) % vectorBytes) / elementBytes;
        if (head > 0 && head < K) {
            F w[RW];
            for (int r = 0; r < RW; ++r) w[r] = loadWeightsPartial<Half>(rows[r], 0, int(head));
            for (int j = 0; j < RX; ++j) {
                const F xv = V::loadPartial(xs[j], int(head));
                for (int r = 0; r < RW; ++r) acc[r][j] = V::fma(w[r], xv, acc[r][j]);
            }
            k = head;
        }
    }
    for (; k + kW <= K; k += kW) {
        // The next tile's rows, a line at a time as this tile moves along its own: the rows
        // of a tile are separate streams, too short for the hardware prefetcher to follow.
        if ((k * elementBytes) % 64 == 0) {
#pragma GCC unroll 16
            for (int r = 0; r < RW; ++r)
                _mm_prefetch(reinterpret_cast<const char*>(rows[r] + RW * stride + k * elementBytes), _MM_HINT_T0);
        }
        F w[RW];
#pragma GCC unroll 16
        for (int r = 0; r < RW; ++r) w[r] = loadWeights<Half>(rows[r], k);
#pragma GCC unroll 16
        for (int j = 0; j < RX; ++j) {
            const F xv = V::loadUnaligned(xs[j] + k);
#pragma GCC unroll 16
            for (int r = 0; r < RW; ++r) acc[r][j] = V::fma(w[r], xv, acc[r][j]);
        }
    }
    if (k < K) {
        const int rest = int(K - k);
        F w[RW];
        for (int r = 0; r < RW; ++r) w[r] = loadWeightsPartial<Half>(rows[r], k, rest);
        for (int j = 0; j < RX; ++j) {
            const F xv = V::loadPartial(xs[j] + k, rest);
            for (int r = 0; r < RW; ++r) acc[r][j] = V::fma(w[r], xv, acc[r][j]);
        }
    }
    for (int j = 0; j < RX; ++j)
        for (int r = 0; r < RW; ++r) y[(n + j) * M + m + r] = V::sum(acc[r][j]);
}

template <bool Half, int RW>
void dotRows(const unsigned char* W, size_t stride, int64_t K, int64_t m, int64_t M, const float* x, int64_t N,
             float* y) {
    // Up to RW * RX accumulators + RW weight vectors must stay in registers.
    constexpr int RX = RW > 4 ? 2 : 3;
    int64_t n = 0;
    for (; n + RX <= N; n += RX) dotTile<Half, RW, RX>(W, stride, K, m, M, x, n, y);
    if (N - n == 2)
        dotTile<Half, RW, 2>(W, stride, K, m, M, x, n, y);
    else if (N - n == 1)
        dotTile<Half, RW, 1>(W, stride, K, m, M, x, n, y);
}

// Four weight rows against up to five rows of x at once, for register files of 32 vectors
// (20 accumulators): the five beams of a search step then convert each weight once rather
// than once per pair of rows.
template <bool Half>
void dotRowsByFives(const unsigned char* W, size_t stride, int64_t K, int64_t m0, int64_t m1, int64_t M, const float* x,
                    int64_t N, float* y) {
    int64_t m = m0;
    for (; m + 4 <= m1; m += 4) {
        int64_t n = 0;
        for (; n + 5 <= N; n += 5) dotTile<Half, 4, 5>(W, stride, K, m, M, x, n, y);
        switch (N - n) {
            case 4:
                dotTile<Half, 4, 4>(W, stride, K, m, M, x, n, y);
                break;
            case 3:
                dotTile<Half, 4, 3>(W, stride, K, m, M, x, n, y);
                break;
            case 2:
                dotTile<Half, 4, 2>(W, stride, K, m, M, x, n, y);
                break;
            case 1:
                dotTile<Half, 4, 1>(W, stride, K, m, M, x, n, y);
                break;
            default:
                break;
        }
    }
    for (; m < m1; ++m) dotRows<Half, 1>(W, stride, K, m, M, x, N, y);
}

template <bool Half>
void dotFloatTyped(const unsigned char* W, size_t stride, int64_t K, int64_t m0, int64_t m1, int64_t M, const float* x,
                   int64_t N, float* y) {
    if constexpr (kW == 16) {
        if (N >= 5) return dotRowsByFives<Half>(W, stride, K, m0, m1, M, x, N, y);
    }
    int64_t m = m0;
    for (; m + kDotRowBlock <= m1; m += kDotRowBlock) dotRows<Half, kDotRowBlock>(W, stride, K, m, M, x, N, y);
    for (; m < m1; ++m) dotRows<Half, 1>(W, stride, K, m, M, x, N, y);
}

void dotFloatImpl(WeightType type, const unsigned char* W, size_t stride, int64_t K, int64_t m0, int64_t m1, int64_t M,
                  const float* x, int64_t N, float* y) {
    if (type == WeightType::F16)
        dotFloatTyped<true>(W, stride, K, m0, m1, M, x, N, y);
    else
        dotFloatTyped<false>(W, stride, K, m0, m1, M, x, N, y);
}

// ---- float weights stored by columns, few rows of x -------------------------------------
//
// y[n][m] = Σ_k Wt[k][m] · x[n][k], vectorised along M: every weight vector meets a broadcast
// of x, and no horizontal sums are needed, which along a K as short as one attention head
// (64) would cost more than the products themselves.

constexpr int kColumnVectors = kW == 16 ? 4 : 2;  // vectors of columns per tile
constexpr int kColumnRows = 5;                    // rows of x per tile: a search's five beams

template <bool Half, bool Full, int RX>
void columnTile(const unsigned char* Wt, size_t stride, int64_t K, int64_t m, int cols, const float* x, int64_t n,
                float* y, int64_t M) {
    F acc[kColumnVectors][RX];
#pragma GCC unroll 8
    for (int v = 0; v < kColumnVectors; ++v)
#pragma GCC unroll 8
        for (int j = 0; j < RX; ++j) acc[v][j] = V::zero();
    for (int64_t k = 0; k < K; ++k) {
        const unsigned char* row = Wt + k * stride;
        F w[kColumnVectors];
#pragma GCC unroll 8
        for (int v = 0; v < kColumnVectors; ++v) {
            const int count = cols - v * kW;
            if constexpr (Full)
                w[v] = loadWeights<Half>(row, m + v * kW);
            else
                w[v] = count <= 0 ? V::zero() : loadWeightsPartial<Half>(row, m + v * kW, count < kW ? count : kW);
        }
#pragma GCC unroll 8
        for (int j = 0; j < RX; ++j) {
            const F b = V::set1(x[(n + j) * K + k]);
#pragma GCC unroll 8
            for (int v = 0; v < kColumnVectors; ++v) acc[v][j] = V::fma(w[v], b, acc[v][j]);
        }
    }
    for (int j = 0; j < RX; ++j) {
        float* out = y + (n + j) * M + m;
        for (int v = 0; v < kColumnVectors; ++v) {
            const int count = cols - v * kW;
            if (count >= kW)
                V::storeUnaligned(out + v * kW, acc[v][j]);
            else if (count > 0)
                V::storePartial(out + v * kW, acc[v][j], count);
        }
    }
}

template <bool Half, bool Full>
void columnTiles(const unsigned char* Wt, size_t stride, int64_t K, int64_t m, int cols, const float* x, int64_t N,
                 float* y, int64_t M) {
    int64_t n = 0;
    for (; n + kColumnRows <= N; n += kColumnRows)
        columnTile<Half, Full, kColumnRows>(Wt, stride, K, m, cols, x, n, y, M);
    switch (N - n) {
        case 4:
            return columnTile<Half, Full, 4>(Wt, stride, K, m, cols, x, n, y, M);
        case 3:
            return columnTile<Half, Full, 3>(Wt, stride, K, m, cols, x, n, y, M);
        case 2:
            return columnTile<Half, Full, 2>(Wt, stride, K, m, cols, x, n, y, M);
        case 1:
            return columnTile<Half, Full, 1>(Wt, stride, K, m, cols, x, n, y, M);
        default:
            return;
    }
}

template <bool Half>
void columnsTyped(const unsigned char* Wt, size_t stride, int64_t K, int64_t m0, int64_t m1, int64_t M, const float* x,
                  int64_t N, float* y) {
    constexpr int tileCols = kColumnVectors * kW;
    int64_t m = m0;
    for (; m + tileCols <= m1; m += tileCols) columnTiles<Half, true>(Wt, stride, K, m, tileCols, x, N, y, M);
    if (m < m1) columnTiles<Half, false>(Wt, stride, K, m, int(m1 - m), x, N, y, M);
}

void columnsFloatImpl(WeightType type, const unsigned char* Wt, size_t stride, int64_t K, int64_t m0, int64_t m1,
                      int64_t M, const float* x, int64_t N, float* y) {
    if (type == WeightType::F16)
        columnsTyped<true>(Wt, stride, K, m0, m1, M, x, N, y);
    else
        columnsTyped<false>(Wt, stride, K, m0, m1, M, x, N, y);
}

// ---- float weights, many rows of x: packed panels and a register-blocked kernel ---------

constexpr int kPanelRows = kPanelVectors * kW;  // rows of W per panel
constexpr int kPanelGroup = 4;                  // panels per gemmFloat call at most
constexpr int kChunkK = 384;                    // K per packed panel chunk (48 KB of f32 panel)
constexpr int kTileStride = kChunkK + 16;       // floats per row of a copied tile of x

// Decodes rows [m, m+rows) × columns [k0, k0+kc) of W into panel[k][kPanelRows], zero
// beyond `rows`.
void packPanel(WeightType type, const unsigned char* W, size_t stride, int64_t m, int rows, int64_t k0, int kc,
               float* panel) {
    alignas(64) float line[kChunkK];
    for (int r = 0; r < kPanelRows; ++r) {
        if (r >= rows) {
            for (int k = 0; k < kc; ++k) panel[k * kPanelRows + r] = 0.0f;
            continue;
        }
        const unsigned char* row = W + (m + r) * stride;
        switch (type) {
            case WeightType::F32:
                std::memcpy(line, row + k0 * 4, size_t(kc) * 4);
                break;
            case WeightType::F16:
                f16ToF32RowImpl(reinterpret_cast<const uint16_t*>(row) + k0, line, kc);
                break;
            default:
                dequantizeRow(type, row + k0 / 32 * blockBytes(type), line, kc);
                break;
        }
        for (int k = 0; k < kc; ++k) panel[k * kPanelRows + r] = line[k];
    }
}

// y[0..rowsN) × [0..cols) (+)= panel (kc × kPanelRows) · x rows (kc long, ldx apart)ᵀ.
// x is read in place, one broadcast per element: rows past rowsN repeat row 0 and their
// results are dropped.
template <int NR>
void panelKernel(const float* panel, const float* x, int64_t ldx, int kc, float* y, int64_t ldy, int rowsN, int cols,
                 bool accumulate) {
    F acc[kPanelVectors][NR];
#pragma GCC unroll 32
    for (int v = 0; v < kPanelVectors; ++v)
#pragma GCC unroll 32
        for (int j = 0; j < NR; ++j) acc[v][j] = V::zero();
    const float* xs[NR];
    for (int j = 0; j < NR; ++j) xs[j] = x + (j < rowsN ? j : 0) * ldx;
    for (int k = 0; k < kc; ++k) {
        F w[kPanelVectors];
#pragma GCC unroll 32
        for (int v = 0; v < kPanelVectors; ++v) w[v] = V::load(panel + k * kPanelRows + v * kW);
#pragma GCC unroll 32
        for (int j = 0; j < NR; ++j) {
            const F b = V::set1(xs[j][k]);
#pragma GCC unroll 32
            for (int v = 0; v < kPanelVectors; ++v) acc[v][j] = V::fma(w[v], b, acc[v][j]);
        }
    }
    for (int j = 0; j < rowsN; ++j) {
        float* yr = y + j * ldy;
        for (int v = 0; v < kPanelVectors; ++v) {
            const int count = cols - v * kW;
            if (count <= 0) break;
            F out = acc[v][j];
            if (count >= kW) {
                if (accumulate) out = V::add(out, V::loadUnaligned(yr + v * kW));
                V::storeUnaligned(yr + v * kW, out);
            } else {
                if (accumulate) out = V::add(out, V::loadPartial(yr + v * kW, count));
                V::storePartial(yr + v * kW, out, count);
            }
        }
    }
}

// W rows [m0, m1) — at most kPanelGroup panels — against every row of x. The group's
// panels are decoded once per chunk of K into `panels` (kPanelGroup * kChunkK * kPanelRows
// floats, 64-byte aligned) and stay in L2 while each tile of x rows, held in L1, meets
// every panel in turn.
void gemmFloatImpl(WeightType type, const unsigned char* W, size_t stride, int64_t K, int64_t m0, int64_t m1, int64_t M,
                   const float* x, int64_t N, float* y, float* panels) {
    const int groupPanels = int((m1 - m0 + kPanelRows - 1) / kPanelRows);
    // The tile of x rows is copied out first: rows K floats apart sit in the same L1 sets
    // whenever K·4 is a multiple of 4 KB (the MLP's wide inputs), and twelve of them evict
    // each other and the panel. Padded rows of the copy fall in different sets.
    alignas(64) float tile[kTileRows][kTileStride];
    for (int64_t k0 = 0; k0 < K; k0 += kChunkK) {
        const int kc = int(K - k0 < kChunkK ? K - k0 : kChunkK);
        for (int p = 0; p < groupPanels; ++p) {
            const int64_t m = m0 + int64_t{p} * kPanelRows;
            const int rows = int(m1 - m < kPanelRows ? m1 - m : kPanelRows);
            packPanel(type, W, stride, m, rows, k0, kc, panels + p * kChunkK * kPanelRows);
        }
        for (int64_t n = 0; n < N; n += kTileRows) {
            const int rowsN = int(N - n < kTileRows ? N - n : kTileRows);
            for (int j = 0; j < rowsN; ++j) std::memcpy(tile[j], x + (n + j) * K + k0, size_t(kc) * sizeof(float));
            for (int p = 0; p < groupPanels; ++p) {
                const int64_t m = m0 + int64_t{p} * kPanelRows;
                const int rows = int(m1 - m < kPanelRows ? m1 - m : kPanelRows);
                panelKernel<kTileRows>(panels + p * kChunkK * kPanelRows, tile[0], kTileStride, kc, y + n * M + m, M,
                                       rowsN, rows, k0 > 0);
            }
        }
    }
}

// Panels packed once by the caller (see packedFloats in Kernels.h): panel p holds rows
// [p·kPanelRows, (p+1)·kPanelRows) of W as [k][kPanelRows], zero past M. x and y are read and
// written in place with their own row strides.
void gemmPackedImpl(const float* packed, int64_t M, int64_t K, const float* x, int64_t ldx, int64_t N, float* y,
                    int64_t ldy) {
    const int64_t panels = (M + kPanelRows - 1) / kPanelRows;
    for (int64_t k0 = 0; k0 < K; k0 += kChunkK) {
        const int kc = int(K - k0 < kChunkK ? K - k0 : kChunkK);
        for (int64_t n = 0; n < N; n += kTileRows) {
            const int rowsN = int(N - n < kTileRows ? N - n : kTileRows);
            for (int64_t p = 0; p < panels; ++p) {
                const int64_t m = p * kPanelRows;
                const int rows = int(M - m < kPanelRows ? M - m : kPanelRows);
                panelKernel<kTileRows>(packed + (p * K + k0) * kPanelRows, x + n * ldx + k0, ldx, kc, y + n * ldy + m,
                                       ldy, rowsN, rows, k0 > 0);
            }
        }
    }
}

// ---- quantised x ------------------------------------------------------------------------

int codeOffset(WeightType type) {
    switch (type) {
        case WeightType::Q4_0:
            return 8;
        case WeightType::Q5_0:
            return 16;
        case WeightType::Q8_0:
            return 128;
        default:
            return 0;
    }
}

// Rounds 32 floats to int8 with one scale: d = max|x| / 127.
void quantizeBlock(const float* x, int8_t* qs, float* d, int32_t* sum) {
    const __m256 signBit = _mm256_set1_ps(-0.0f);
    __m256 v[4];
    __m256 amax = _mm256_setzero_ps();
    for (int i = 0; i < 4; ++i) {
        v[i] = _mm256_loadu_ps(x + 8 * i);
        amax = _mm256_max_ps(amax, _mm256_andnot_ps(signBit, v[i]));
    }
    __m128 m4 = _mm_max_ps(_mm256_castps256_ps128(amax), _mm256_extractf128_ps(amax, 1));
    m4 = _mm_max_ps(m4, _mm_movehl_ps(m4, m4));
    m4 = _mm_max_ss(m4, _mm_movehdup_ps(m4));
    const float maxAbs = _mm_cvtss_f32(m4);
    const float scale = maxAbs / 127.0f;
    *d = scale;
    const __m256 inv = _mm256_set1_ps(scale > 0 ? 1.0f / scale : 0.0f);
    __m256i q[4];
    __m256i total = _mm256_setzero_si256();
    for (int i = 0; i < 4; ++i) {
        q[i] = _mm256_cvtps_epi32(_mm256_mul_ps(v[i], inv));
        total = _mm256_add_epi32(total, q[i]);
    }
    __m128i t4 = _mm_add_epi32(_mm256_castsi256_si128(total), _mm256_extracti128_si256(total, 1));
    t4 = _mm_add_epi32(t4, _mm_shuffle_epi32(t4, 0x4e));
    t4 = _mm_add_epi32(t4, _mm_shuffle_epi32(t4, 0xb1));
    *sum = _mm_cvtsi128_si32(t4);
    const __m256i p01 = _mm256_packs_epi32(q[0], q[1]);
    const __m256i p23 = _mm256_packs_epi32(q[2], q[3]);
    const __m256i bytes =
        _mm256_permutevar8x32_epi32(_mm256_packs_epi16(p01, p23), _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(qs), bytes);
}

void quantizeXImpl(WeightType type, const float* x, int64_t K, int64_t rows, unsigned char* out) {
    const XqLayout l = xqLayout(K);
    const int offset = codeOffset(type);
    for (int64_t n = 0; n < rows; ++n) {
        unsigned char* row = out + n * l.rowBytes;
        auto* qs = reinterpret_cast<int8_t*>(row);
        auto* d = reinterpret_cast<float*>(row + l.dOffset);
        auto* corr = reinterpret_cast<int32_t*>(row + l.corrOffset);
        auto* s = reinterpret_cast<float*>(row + l.sOffset);
        for (int64_t b = 0; b < l.blocks; ++b) {
            int32_t sum;
            quantizeBlock(x + n * K + b * 32, qs + b * 32, d + b, &sum);
            corr[b] = -offset * sum;
            s[b] = d[b] * float(sum);
        }
    }
}

// ---- quantised weights, few rows of x: integer dot products per block -------------------

float halfAt(const unsigned char* p) {
    uint16_t h;
    std::memcpy(&h, p, 2);
    return _cvtsh_ss(h);
}

// The 32 low-nibble/high-nibble codes of a 16-byte array, in weight order.
__m256i nibbles(const unsigned char* qs) {
    const __m128i packed = _mm_loadu_si128(reinterpret_cast<const __m128i*>(qs));
    const __m128i low = _mm_set1_epi8(0x0f);
    return _mm256_set_m128i(_mm_and_si128(_mm_srli_epi16(packed, 4), low), _mm_and_si128(packed, low));
}

// 0x10 in byte j where bit j of the little-endian uint32 at qh is set.
__m256i fifthBits(const unsigned char* qh) {
    uint32_t bits;
    std::memcpy(&bits, qh, 4);
    const __m256i spread = _mm256_shuffle_epi8(
        _mm256_set1_epi32(int(bits)),
        _mm256_setr_epi64x(0x0000000000000000, 0x0101010101010101, 0x0202020202020202, 0x0303030303030303));
    const __m256i bit = _mm256_set1_epi64x(int64_t(0x8040201008040201));
    const __m256i set = _mm256_cmpeq_epi8(_mm256_and_si256(spread, bit), bit);
    return _mm256_and_si256(set, _mm256_set1_epi8(0x10));
}

// One decoded block: unsigned codes u (value (u - offset) * d + m).
struct Codes {
    __m256i u;
    float d, m;
};

template <WeightType T>
Codes decodeCodes(const unsigned char* block) {
    Codes c;
    c.d = halfAt(block);
    c.m = 0.0f;
    if constexpr (T == WeightType::Q4_0) {
        c.u = nibbles(block + 2);
    } else if constexpr (T == WeightType::Q4_1) {
        c.m = halfAt(block + 2);
        c.u = nibbles(block + 4);
    } else if constexpr (T == WeightType::Q5_0) {
        c.u = _mm256_or_si256(nibbles(block + 6), fifthBits(block + 2));
    } else if constexpr (T == WeightType::Q5_1) {
        c.m = halfAt(block + 2);
        c.u = _mm256_or_si256(nibbles(block + 8), fifthBits(block + 4));
    } else {
        c.u = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 2)),
                               _mm256_set1_epi8(char(0x80)));
    }
    return c;
}

constexpr bool hasMin(WeightType t) { return t == WeightType::Q4_1 || t == WeightType::Q5_1; }

constexpr int typeBlockBytes(WeightType t) {
    switch (t) {
        case WeightType::Q4_0:
            return sizeof(BlockQ4_0);
        case WeightType::Q4_1:
            return sizeof(BlockQ4_1);
        case WeightType::Q5_0:
            return sizeof(BlockQ5_0);
        case WeightType::Q5_1:
            return sizeof(BlockQ5_1);
        default:
            return sizeof(BlockQ8_0);
    }
}

float sum8(__m256 v) {
    __m128 s = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    s = _mm_add_ps(s, _mm_movehl_ps(s, s));
    s = _mm_add_ss(s, _mm_movehdup_ps(s));
    return _mm_cvtss_f32(s);
}

// RW weight rows against RX rows of quantised x, integer dot products per block. The
// unsigned codes go in as they are, with the offset's correction (-offset * sum(x codes))
// preloaded into lane 0 of the sum. pmaddubsw (AVX2) saturates its 16-bit pair sums, so
// there q8_0 goes in as |w| against x carrying w's sign instead.
constexpr int64_t kQuantPrefetchBlocks = 16;

template <WeightType T, int RW, int RX>
void dotQuantTile(const unsigned char* W, size_t stride, int64_t K, int64_t m, int64_t M, const unsigned char* xq,
                  int64_t n, float* y) {
    constexpr bool signTrick = T == WeightType::Q8_0 && !V::kWideDot;
    constexpr int blockBytesT = typeBlockBytes(T);
    const XqLayout l = xqLayout(K);
    __m256 acc[RW][RX];
    float minAcc[RW][RX] = {};
    for (int r = 0; r < RW; ++r)
        for (int j = 0; j < RX; ++j) acc[r][j] = _mm256_setzero_ps();
    const unsigned char* xrow[RX];
    for (int j = 0; j < RX; ++j) xrow[j] = xq + (n + j) * l.rowBytes;

    for (int64_t b = 0; b < l.blocks; ++b) {
        // Each block is more work per byte than an f16 row, so fewer cache misses overlap
        // on their own: ask for the rows' next lines well ahead.
        for (int r = 0; r < RW; ++r)
            _mm_prefetch(reinterpret_cast<const char*>(W + (m + r) * stride + (b + kQuantPrefetchBlocks) * blockBytesT),
                         _MM_HINT_T0);
        __m256i u[RW];
        float dw[RW], mw[RW];
#pragma GCC unroll 8
        for (int r = 0; r < RW; ++r) {
            const Codes c = decodeCodes<T>(W + (m + r) * stride + b * blockBytesT);
            dw[r] = c.d;
            mw[r] = c.m;
            u[r] = signTrick ? _mm256_xor_si256(c.u, _mm256_set1_epi8(char(0x80))) : c.u;
        }
#pragma GCC unroll 8
        for (int j = 0; j < RX; ++j) {
            const __m256i xv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(xrow[j] + b * 32));
            const float dx = reinterpret_cast<const float*>(xrow[j] + l.dOffset)[b];
            const int32_t corr = reinterpret_cast<const int32_t*>(xrow[j] + l.corrOffset)[b];
            const __m256i init = _mm256_setr_epi32(signTrick ? 0 : corr, 0, 0, 0, 0, 0, 0, 0);
#pragma GCC unroll 8
            for (int r = 0; r < RW; ++r) {
                const __m256i isum = signTrick
                                         ? V::dotU8S8(init, _mm256_sign_epi8(u[r], u[r]), _mm256_sign_epi8(xv, u[r]))
                                         : V::dotU8S8(init, u[r], xv);
                acc[r][j] = _mm256_fmadd_ps(_mm256_cvtepi32_ps(isum), _mm256_set1_ps(dw[r] * dx), acc[r][j]);
                if constexpr (hasMin(T)) minAcc[r][j] += mw[r] * reinterpret_cast<const float*>(xrow[j] + l.sOffset)[b];
            }
        }
    }
    for (int j = 0; j < RX; ++j)
        for (int r = 0; r < RW; ++r) y[(n + j) * M + m + r] = sum8(acc[r][j]) + minAcc[r][j];
}

#if defined(__AVX512F__)
// Two blocks per 512-bit vector: one vpdpbusd, one conversion and one multiply-add for 64
// weights where the 256-bit tile spends them on 32. The per-block scaling, not the bytes, is
// what bounds these products with one to five rows of x.
// Lanes 0–7 a, lanes 8–15 b.
__m512 halvesOf(float a, float b) {
    return _mm512_insertf32x8(_mm512_castps256_ps512(_mm256_set1_ps(a)), _mm256_set1_ps(b), 1);
}

template <WeightType T, int RW, int RX>
void dotQuantTilePairs(const unsigned char* W, size_t stride, int64_t K, int64_t m, int64_t M, const unsigned char* xq,
                       int64_t n, float* y) {
    constexpr int blockBytesT = typeBlockBytes(T);
    const XqLayout l = xqLayout(K);
    __m512 acc[RW][RX];
    float minAcc[RW][RX] = {};
    for (int r = 0; r < RW; ++r)
        for (int j = 0; j < RX; ++j) acc[r][j] = _mm512_setzero_ps();
    const unsigned char* xrow[RX];
    for (int j = 0; j < RX; ++j) xrow[j] = xq + (n + j) * l.rowBytes;

    for (int64_t b = 0; b < l.blocks; b += 2) {
        const bool second = b + 1 < l.blocks;  // an odd last block pairs with zeros
        for (int r = 0; r < RW; ++r)
            _mm_prefetch(reinterpret_cast<const char*>(W + (m + r) * stride + (b + kQuantPrefetchBlocks) * blockBytesT),
                         _MM_HINT_T0);
        __m512i u[RW];
        __m512 dw[RW];
        float mw[RW][2];
#pragma GCC unroll 8
        for (int r = 0; r < RW; ++r) {
            const unsigned char* block = W + (m + r) * stride + b * blockBytesT;
            const Codes c0 = decodeCodes<T>(block);
            const Codes c1 = second ? decodeCodes<T>(block + blockBytesT) : Codes{_mm256_setzero_si256(), 0.0f, 0.0f};
            u[r] = _mm512_inserti64x4(_mm512_castsi256_si512(c0.u), c1.u, 1);
            dw[r] = halvesOf(c0.d, c1.d);
            mw[r][0] = c0.m;
            mw[r][1] = c1.m;
        }
#pragma GCC unroll 8
        for (int j = 0; j < RX; ++j) {
            const __mmask64 bytes = second ? ~__mmask64{0} : __mmask64{0xffffffff};
            const __m512i xv = _mm512_maskz_loadu_epi8(bytes, xrow[j] + b * 32);
            const float* dx = reinterpret_cast<const float*>(xrow[j] + l.dOffset) + b;
            const int32_t* corr = reinterpret_cast<const int32_t*>(xrow[j] + l.corrOffset) + b;
            const __m512 dxv = halvesOf(dx[0], second ? dx[1] : 0.0f);
            const __m512i init =
                _mm512_setr_epi32(corr[0], 0, 0, 0, 0, 0, 0, 0, second ? corr[1] : 0, 0, 0, 0, 0, 0, 0, 0);
#pragma GCC unroll 8
            for (int r = 0; r < RW; ++r) {
                const __m512i isum = _mm512_dpbusd_epi32(init, u[r], xv);
                acc[r][j] = _mm512_fmadd_ps(_mm512_cvtepi32_ps(isum), _mm512_mul_ps(dw[r], dxv), acc[r][j]);
                if constexpr (hasMin(T)) {
                    const float* xs = reinterpret_cast<const float*>(xrow[j] + l.sOffset) + b;
                    minAcc[r][j] += mw[r][0] * xs[0] + (second ? mw[r][1] * xs[1] : 0.0f);
                }
            }
        }
    }
    for (int j = 0; j < RX; ++j)
        for (int r = 0; r < RW; ++r) y[(n + j) * M + m + r] = _mm512_reduce_add_ps(acc[r][j]) + minAcc[r][j];
}

// Four weight rows against up to five rows of x: the beams of a search step then decode each
// pair of blocks once rather than once per pair of rows.
template <WeightType T>
void dotQuantPairsByFives(const unsigned char* W, size_t stride, int64_t K, int64_t m0, int64_t m1, int64_t M,
                          const unsigned char* xq, int64_t N, float* y) {
    int64_t m = m0;
    for (; m + 4 <= m1; m += 4) {
        int64_t n = 0;
        for (; n + 5 <= N; n += 5) dotQuantTilePairs<T, 4, 5>(W, stride, K, m, M, xq, n, y);
        for (; n < N; ++n) dotQuantTilePairs<T, 4, 1>(W, stride, K, m, M, xq, n, y);
    }
    for (; m < m1; ++m)
        for (int64_t n = 0; n < N; ++n) dotQuantTilePairs<T, 1, 1>(W, stride, K, m, M, xq, n, y);
}

template <WeightType T>
void dotQuantPairs(const unsigned char* W, size_t stride, int64_t K, int64_t m0, int64_t m1, int64_t M,
                   const unsigned char* xq, int64_t N, float* y) {
    if (N >= 5) return dotQuantPairsByFives<T>(W, stride, K, m0, m1, M, xq, N, y);
    int64_t m = m0;
    for (; m + kDotRowBlock <= m1; m += kDotRowBlock) {
        int64_t n = 0;
        for (; n + 2 <= N; n += 2) dotQuantTilePairs<T, kDotRowBlock, 2>(W, stride, K, m, M, xq, n, y);
        if (n < N) dotQuantTilePairs<T, kDotRowBlock, 1>(W, stride, K, m, M, xq, n, y);
    }
    for (; m < m1; ++m)
        for (int64_t n = 0; n < N; ++n) dotQuantTilePairs<T, 1, 1>(W, stride, K, m, M, xq, n, y);
}
#endif

template <WeightType T>
void dotQuantTyped(const unsigned char* W, size_t stride, int64_t K, int64_t m0, int64_t m1, int64_t M,
                   const unsigned char* xq, int64_t N, float* y) {
#if defined(__AVX512F__)
    return dotQuantPairs<T>(W, stride, K, m0, m1, M, xq, N, y);
#endif
    int64_t m = m0;
    for (; m + kDotRowBlock <= m1; m += kDotRowBlock) {
        int64_t n = 0;
        for (; n + 2 <= N; n += 2) dotQuantTile<T, kDotRowBlock, 2>(W, stride, K, m, M, xq, n, y);
        if (n < N) dotQuantTile<T, kDotRowBlock, 1>(W, stride, K, m, M, xq, n, y);
    }
    for (; m < m1; ++m)
        for (int64_t n = 0; n < N; ++n) dotQuantTile<T, 1, 1>(W, stride, K, m, M, xq, n, y);
}

void dotQuantImpl(WeightType type, const unsigned char* W, size_t stride, int64_t K, int64_t m0, int64_t m1, int64_t M,
                  const unsigned char* xq, int64_t N, float* y) {
    switch (type) {
        case WeightType::Q4_0:
            return dotQuantTyped<WeightType::Q4_0>(W, stride, K, m0, m1, M, xq, N, y);
        case WeightType::Q4_1:
            return dotQuantTyped<WeightType::Q4_1>(W, stride, K, m0, m1, M, xq, N, y);
        case WeightType::Q5_0:
            return dotQuantTyped<WeightType::Q5_0>(W, stride, K, m0, m1, M, xq, N, y);
        case WeightType::Q5_1:
            return dotQuantTyped<WeightType::Q5_1>(W, stride, K, m0, m1, M, xq, N, y);
        default:
            return dotQuantTyped<WeightType::Q8_0>(W, stride, K, m0, m1, M, xq, N, y);
    }
}

// ---- machine peak -----------------------------------------------------------------------

double fmaLoopImpl(int64_t rounds) {
    // Enough independent chains to cover the FMA latency on every FMA port.
    constexpr int kChains = 16;
    F acc[kChains];
    for (int i = 0; i < kChains; ++i) acc[i] = V::set1(float(i));
    const F a = V::set1(0.999999f), b = V::set1(1e-7f);
    for (int64_t r = 0; r < rounds; ++r) {
#pragma GCC unroll 16
        for (int i = 0; i < kChains; ++i) acc[i] = V::fma(acc[i], a, b);
    }
    F total = acc[0];
    for (int i = 1; i < kChains; ++i) total = V::add(total, acc[i]);
    volatile float sink = V::sum(total);
    (void)sink;
    return double(rounds) * kChains * kW * 2;
}

}  // namespace
