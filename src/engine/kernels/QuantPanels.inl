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

template <WeightType T>
void gemmQuantTyped(const unsigned char* W, size_t stride, int64_t K, int64_t m0, int64_t m1, int64_t M,
                    const unsigned char* xq, int64_t N, float* y) {
    const XqLayout l = xqLayout(K);
    QuantPanel panel;
    for (int64_t m = m0; m < m1; m += kQuantRows) {
        const int rows = int(m1 - m < kQuantRows ? m1 - m : kQuantRows);
        for (int64_t b0 = 0; b0 < l.blocks; b0 += kQuantChunk) {
            const int nb = int(l.blocks - b0 < kQuantChunk ? l.blocks - b0 : kQuantChunk);
            packQuantPanel<T>(W, stride, m, rows, b0, nb, panel);
            for (int64_t n = 0; n < N; n += kQuantTile) {
                const int rowsN = int(N - n < kQuantTile ? N - n : kQuantTile);
                const unsigned char* xrow[kQuantTile];
                // Rows past N repeat row n: computed and thrown away, never read past x.
                for (int j = 0; j < kQuantTile; ++j) xrow[j] = xq + (n + (j < rowsN ? j : 0)) * l.rowBytes;
                quantKernel<T>(panel, nb, b0, xrow, l, y + n * M + m, M, rowsN, rows, b0 > 0);
            }
        }
    }
}

constexpr bool takesQuant(WeightType t) { return (kQuantTypes >> int(t)) & 1u; }

// Only the types in kQuantTypes reach this (matmul checks the table's quantTypes).
void gemmQuantImpl(WeightType type, const unsigned char* W, size_t stride, int64_t K, int64_t m0, int64_t m1, int64_t M,
                   const unsigned char* xq, int64_t N, float* y) {
    switch (type) {
        case WeightType::Q4_0:
            if constexpr (takesQuant(WeightType::Q4_0))
                return gemmQuantTyped<WeightType::Q4_0>(W, stride, K, m0, m1, M, xq, N, y);
            break;
        case WeightType::Q4_1:
            if constexpr (takesQuant(WeightType::Q4_1))
                return gemmQuantTyped<WeightType::Q4_1>(W, stride, K, m0, m1, M, xq, N, y);
            break;
        case WeightType::Q5_0:
            if constexpr (takesQuant(WeightType::Q5_0))
                return gemmQuantTyped<WeightType::Q5_0>(W, stride, K, m0, m1, M, xq, N, y);
            break;
        case WeightType::Q5_1:
            if constexpr (takesQuant(WeightType::Q5_1))
                return gemmQuantTyped<WeightType::Q5_1>(W, stride, K, m0, m1, M, xq, N, y);
            break;
        case WeightType::Q8_0:
            if constexpr (takesQuant(WeightType::Q8_0))
                return gemmQuantTyped<WeightType::Q8_0>(W, stride, K, m0, m1, M, xq, N, y);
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
        .panelGroup = kPanelGroup,
        .panelBufferFloats = int64_t{kPanelGroup} * kChunkK * kPanelRows,
        .gemmFloat = gemmFloatImpl,
        .gemmPacked = gemmPackedImpl,
        .quantPanelRows = kQuantRows,
        .quantTypes = kQuantTypes,
        .gemmQuant = gemmQuantImpl,
        .quantizeX = quantizeXImpl,
        .fmaLoop = fmaLoopImpl,
    };
}

}  // namespace
