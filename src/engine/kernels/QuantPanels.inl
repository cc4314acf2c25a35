// The scaffolding of the integer products over quantised weight panels, and the variant's
// table of kernels, written once for both vector variants. Included by each instruction-set translation unit after
// SimdKernels.inl, once it has defined:
//   kQuantRows   weight rows per panel (one or two vectors of 32-bit lanes),
//   kQuantChunk  blocks of 32 weights per packed panel,
//   kQuantTile   rows of x per kernel call,
//   kQuantTypes  the types (bit 1 << ggml type id) its kernel takes,
// and declared the kernel, defined after the include:
//   template <WeightType T> void quantKernel(const QuantPanel&, int nb, int64_t b0,
//       const unsigned char* const* xrow, const XqLayout&, float* y, int64_t ldy, int rowsN,
//       int cols, bool accumulate);
//
// A panel holds kQuantRows weight rows for kQuantChunk blocks; within a block the codes are
// laid out [group of 4 weights][row][4 bytes], so that one vector load gives a run of rows ×
// 4 weights, to be multiplied with 4 broadcast bytes of x.

namespace {

struct QuantPanel {
    alignas(64) uint8_t codes[kQuantChunk][8 * kQuantRows * 4];
    alignas(64) float d[kQuantChunk][kQuantRows];
    alignas(64) float m[kQuantChunk][kQuantRows];
};

template <WeightType T>
void quantKernel(const QuantPanel& p, int nb, int64_t b0, const unsigned char* const* xrow, const XqLayout& l, float* y,
                 int64_t ldy, int rowsN, int cols, bool accumulate);

template <WeightType T>
void packQuantPanel(const unsigned char* W, size_t stride, int64_t m, int rows, int64_t b0, int nb, QuantPanel& p) {
    constexpr int groupBytes = kQuantRows * 4;
    for (int r = 0; r < kQuantRows; ++r) {
        if (r >= rows) {
            for (int b = 0; b < nb; ++b) {
                for (int g = 0; g < 8; ++g) std::memset(&p.codes[b][g * groupBytes + r * 4], 0, 4);
                p.d[b][r] = 0.0f;
                p.m[b][r] = 0.0f;
            }
            continue;
        }
        const unsigned char* row = W + (m + r) * stride;
        for (int b = 0; b < nb; ++b) {
            const Codes c = decodeCodes<T>(row + (b0 + b) * typeBlockBytes(T));
            alignas(32) uint8_t u[32];
            _mm256_store_si256(reinterpret_cast<__m256i*>(u), c.u);
            for (int g = 0; g < 8; ++g) std::memcpy(&p.codes[b][g * groupBytes + r * 4], u + 4 * g, 4);
            p.d[b][r] = c.d;
            p.m[b][r] = c.m;
        }
    }
}

int32_t load32(const unsigned char* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Up to kQuantGroup panels are packed per chunk of blocks and each tile of x rows meets all
// of them in turn: the tile stays in L1 across the panels instead of every panel streaming
// the whole of x through the cache again.
constexpr int kQuantGroup = 4;

// Asks for the next tile's x (codes and per-block factors of blocks [b0, b0+nb)) while the
// group works on this one: once x outgrows L2 each tile would otherwise wait on L3 first.
void prefetchTile(const unsigned char* first, const XqLayout& l, int64_t b0, int nb) {
    for (int j = 0; j < kQuantTile; ++j) {
        const unsigned char* row = first + j * l.rowBytes;
        for (int64_t at = b0 * 32; at < (b0 + nb) * 32; at += 64)
            _mm_prefetch(reinterpret_cast<const char*>(row + at), _MM_HINT_T0);
        for (const int64_t offset : {l.dOffset, l.corrOffset, l.sOffset})
            _mm_prefetch(reinterpret_cast<const char*>(row + offset + b0 * 4), _MM_HINT_T0);
    }
}

template <WeightType T>
void gemmQuantGroup(const unsigned char* W, size_t stride, int64_t m0, int64_t m1, int64_t M, const XqLayout& l,
                    const unsigned char* xq, int64_t N, float* y, QuantPanel* panels) {
    const int groupPanels = int((m1 - m0 + kQuantRows - 1) / kQuantRows);
    auto rowsOf = [&](int p) {
        return int(m1 - m0 - p * kQuantRows < kQuantRows ? m1 - m0 - p * kQuantRows : kQuantRows);
    };
    for (int64_t b0 = 0; b0 < l.blocks; b0 += kQuantChunk) {
        const int nb = int(l.blocks - b0 < kQuantChunk ? l.blocks - b0 : kQuantChunk);
        for (int p = 0; p < groupPanels; ++p)
            packQuantPanel<T>(W, stride, m0 + p * kQuantRows, rowsOf(p), b0, nb, panels[p]);
        for (int64_t n = 0; n < N; n += kQuantTile) {
            const int rowsN = int(N - n < kQuantTile ? N - n : kQuantTile);
            const unsigned char* xrow[kQuantTile];
            // Rows past N repeat row n: computed and thrown away, never read past x.
            for (int j = 0; j < kQuantTile; ++j) xrow[j] = xq + (n + (j < rowsN ? j : 0)) * l.rowBytes;
            if (n + 2 * kQuantTile <= N) prefetchTile(xq + (n + kQuantTile) * l.rowBytes, l, b0, nb);
            for (int p = 0; p < groupPanels; ++p)
                quantKernel<T>(panels[p], nb, b0, xrow, l, y + n * M + m0 + p * kQuantRows, M, rowsN, rowsOf(p),
                               b0 > 0);
        }
    }
}

template <WeightType T>
void gemmQuantTyped(const unsigned char* W, size_t stride, int64_t K, int64_t m0, int64_t m1, int64_t M,
                    const unsigned char* xq, int64_t N, float* y, unsigned char* buffer) {
    const XqLayout l = xqLayout(K);
    QuantPanel* panels = reinterpret_cast<QuantPanel*>(buffer);
    constexpr int64_t groupRows = int64_t{kQuantGroup} * kQuantRows;
    for (int64_t m = m0; m < m1; m += groupRows)
        gemmQuantGroup<T>(W, stride, m, m1 - m < groupRows ? m1 : m + groupRows, M, l, xq, N, y, panels);
}

constexpr bool takesQuant(WeightType t) { return (kQuantTypes >> int(t)) & 1u; }

// Only the types in kQuantTypes reach this (matmul checks the table's quantTypes).
void gemmQuantImpl(WeightType type, const unsigned char* W, size_t stride, int64_t K, int64_t m0, int64_t m1, int64_t M,
                   const unsigned char* xq, int64_t N, float* y, unsigned char* panels) {
    switch (type) {
        case WeightType::Q4_0:
            if constexpr (takesQuant(WeightType::Q4_0))
                return gemmQuantTyped<WeightType::Q4_0>(W, stride, K, m0, m1, M, xq, N, y, panels);
            break;
        case WeightType::Q4_1:
            if constexpr (takesQuant(WeightType::Q4_1))
                return gemmQuantTyped<WeightType::Q4_1>(W, stride, K, m0, m1, M, xq, N, y, panels);
            break;
        case WeightType::Q5_0:
            if constexpr (takesQuant(WeightType::Q5_0))
                return gemmQuantTyped<WeightType::Q5_0>(W, stride, K, m0, m1, M, xq, N, y, panels);
            break;
        case WeightType::Q5_1:
            if constexpr (takesQuant(WeightType::Q5_1))
                return gemmQuantTyped<WeightType::Q5_1>(W, stride, K, m0, m1, M, xq, N, y, panels);
            break;
        case WeightType::Q8_0:
            if constexpr (takesQuant(WeightType::Q8_0))
                return gemmQuantTyped<WeightType::Q8_0>(W, stride, K, m0, m1, M, xq, N, y, panels);
            break;
        default:
            break;
    }
}

// The variant's table, from the definitions of SimdKernels.inl, this file and its own.
constexpr IsaKernels variantKernels() {
    return {
        .panelRows = kPanelRows,
        .f16ToF32Row = f16ToF32RowImpl,
        .f32ToF16Row = f32ToF16RowImpl,
        .dotFloat = dotFloatImpl,
        .dotQuant = dotQuantImpl,
        .columnTile = kColumnVectors * kW,
        .columnsFloat = columnsFloatImpl,
        .panelGroup = kPanelGroup,
        .panelBufferFloats = int64_t{kPanelGroup} * kChunkK * kPanelRows,
        .gemmFloat = gemmFloatImpl,
        .gemmPacked = gemmPackedImpl,
        .quantPanelRows = kQuantRows,
        .quantPanelGroup = kQuantGroup,
        .quantPanelBufferBytes = int64_t{sizeof(QuantPanel)} * kQuantGroup,
        .quantTypes = kQuantTypes,
        .gemmQuant = gemmQuantImpl,
        .quantizeX = quantizeXImpl,
        .fmaLoop = fmaLoopImpl,
    };
}

}  // namespace
