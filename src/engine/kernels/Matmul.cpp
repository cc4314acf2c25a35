#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "Blas.h"
#include "Blocks.h"
#include "Half.h"
#include "Isa.h"
#include "KernelTable.h"
#include "Kernels.h"

namespace murmelo::engine::kernels {

namespace {

// Portable fallback: each task decodes a run of weight rows once and takes its dot
// products with every row of x.
void matmulScalarRows(WeightType type, const unsigned char* W, size_t stride, int64_t m0, int64_t m1, int64_t M,
                      int64_t K, const float* x, int64_t N, float* y) {
    std::vector<float> row(static_cast<size_t>(K));
    for (int64_t m = m0; m < m1; ++m) {
        dequantizeRow(type, W + m * stride, row.data(), K);
        for (int64_t n = 0; n < N; ++n) {
            const float* xn = x + n * K;
            float partial[8] = {};
            int64_t k = 0;
            for (; k + 8 <= K; k += 8)
                for (int i = 0; i < 8; ++i) partial[i] += row[k + i] * xn[k + i];
            for (; k < K; ++k) partial[0] += row[k] * xn[k];
            y[n * M + m] = ((partial[0] + partial[1]) + (partial[2] + partial[3])) +
                           ((partial[4] + partial[5]) + (partial[6] + partial[7]));
        }
    }
}

// From this many rows of x on, products go through packed panels; below, straight dot
// products over the weight rows (the decoder's single token and short prompts).
constexpr int64_t kPanelMinRows = 8;
// From this many rows of x on, the AVX2 variant hands products to OpenBLAS (sizes must fit
// its int arguments).
constexpr int64_t kBlasMinRows = 64;
constexpr int64_t kBlasMaxSize = int64_t{1} << 30;
// Weight rows per task of the dot-product path.
constexpr int64_t kDotRows = 16;
// Below this many rows of x, float products pack x rather than W (panelsOfX), in blocks of
// this many W rows per task.
constexpr int64_t kSmallNMaxRows = 1024;
constexpr int64_t kSmallNBlock = 48;
// Products below this many multiply-adds run on the calling thread: waking the pool costs
// more than they do (the decoder's per-head attention over a few tokens).
constexpr int64_t kSerialMacs = 64 * 1024;

// pool.parallelFor, or a plain call when the product is too small to share.
void spread(ThreadPool& pool, int64_t macs, int64_t n, const std::function<void(int64_t, int64_t)>& f) {
    if (macs < kSerialMacs)
        f(0, n);
    else
        pool.parallelFor(n, f);
}

struct AlignedFree {
    void operator()(void* p) const { ::operator delete[](p, std::align_val_t(64)); }
};

template <typename T>
std::unique_ptr<T[], AlignedFree> alignedArray(size_t count) {
    return std::unique_ptr<T[], AlignedFree>(
        static_cast<T*>(::operator new[](count * sizeof(T), std::align_val_t(64))));
}

// Scratch for quantised x, kept per calling thread: the encoder calls with the same sizes
// over and over, and a fresh multi-megabyte allocation would fault its pages in every time.
unsigned char* scratch(size_t bytes) {
    thread_local std::unique_ptr<unsigned char[], AlignedFree> buffer;
    thread_local size_t capacity = 0;
    if (bytes > capacity) {
        buffer.reset();
        buffer = alignedArray<unsigned char>(bytes);
        capacity = bytes;
    }
    return buffer.get();
}

// Panel buffers of the pool thread running a task, kept for the same reason.
float* panelScratch(size_t floats) {
    thread_local std::unique_ptr<float[], AlignedFree> buffer;
    thread_local size_t capacity = 0;
    if (floats > capacity) {
        buffer.reset();
        buffer = alignedArray<float>(floats);
        capacity = floats;
    }
    return buffer.get();
}

void dotFloat(const IsaKernels& k, WeightType type, const unsigned char* w, size_t stride, int64_t M, int64_t K,
              const float* x, int64_t N, float* y, ThreadPool& pool) {
    spread(pool, M * K * N, (M + kDotRows - 1) / kDotRows, [&](int64_t begin, int64_t end) {
        k.dotFloat(type, w, stride, K, begin * kDotRows, std::min(M, end * kDotRows), M, x, N, y);
    });
}

void panelFloat(const IsaKernels& k, WeightType type, const unsigned char* w, size_t stride, int64_t M, int64_t K,
                const float* x, int64_t N, float* y, ThreadPool& pool) {
    // Groups of panels share each pass over x; keep at least two groups per thread so that
    // a thread the scheduler holds back does not leave the other idle for long.
    const int64_t panels = (M + k.panelRows - 1) / k.panelRows;
    const int64_t perGroup = std::clamp<int64_t>(panels / (2 * pool.size()), 1, k.panelGroup);
    const int64_t groupRows = perGroup * k.panelRows;
    pool.parallelFor((M + groupRows - 1) / groupRows, [&](int64_t begin, int64_t end) {
        float* buffer = panelScratch(size_t(k.panelBufferFloats));
        for (int64_t g = begin; g < end; ++g)
            k.gemmFloat(type, w, stride, K, g * groupRows, std::min(M, (g + 1) * groupRows), M, x, N, y, buffer);
    });
}

// Float weights against a moderate number of rows of x (a few seconds of a Parakeet
// encoder: N in the low hundreds), where decoding W into panels at every call costs as much
// as a third of the product. The roles swap: x is packed into panels once and shared by the
// threads, each W row is decoded to f32 once into a contiguous line, and the packed kernel
// takes the lines as its rows: yT = x·Wᵀ for a block of W rows, then transposed into y.
void panelsOfX(const IsaKernels& k, WeightType type, const unsigned char* w, size_t stride, int64_t M, int64_t K,
               const float* x, int64_t N, float* y, ThreadPool& pool) {
    const int64_t rows = k.panelRows;
    const int64_t panels = (N + rows - 1) / rows;
    float* packed = reinterpret_cast<float*>(scratch(size_t(panels * rows * K) * sizeof(float)));
    pool.parallelFor(panels, [&](int64_t begin, int64_t end) {
        for (int64_t p = begin; p < end; ++p) {
            const int64_t n0 = p * rows, count = std::min(rows, N - n0);
            float* panel = packed + p * rows * K;
            // A few columns at a time, so that the panel's lines being written stay in L1.
            constexpr int64_t kColumns = 64;
            for (int64_t c0 = 0; c0 < K; c0 += kColumns) {
                const int64_t c1 = std::min(K, c0 + kColumns);
                for (int64_t r = 0; r < rows; ++r) {
                    const float* xr = x + (n0 + std::min(r, count - 1)) * K;
                    const float keep = r < count ? 1.0f : 0.0f;
                    for (int64_t c = c0; c < c1; ++c) panel[c * rows + r] = xr[c] * keep;
                }
            }
        }
    });
    const int64_t block = kSmallNBlock;
    pool.parallelFor((M + block - 1) / block, [&](int64_t begin, int64_t end) {
        float* lines = panelScratch(size_t(block * (K + N)));
        float* yT = lines + block * K;
        for (int64_t b = begin; b < end; ++b) {
            const int64_t m0 = b * block, count = std::min(block, M - m0);
            for (int64_t j = 0; j < count; ++j) {
                const unsigned char* row = w + (m0 + j) * stride;
                if (type == WeightType::F16)
                    k.f16ToF32Row(reinterpret_cast<const uint16_t*>(row), lines + j * K, K);
                else if (type == WeightType::F32)
                    std::memcpy(lines + j * K, row, size_t(K) * sizeof(float));
                else
                    dequantizeRow(type, row, lines + j * K, K);
            }
            k.gemmPacked(packed, N, K, lines, K, count, yT, N);
            for (int64_t n = 0; n < N; ++n)
                for (int64_t j = 0; j < count; ++j) y[n * M + m0 + j] = yT[j * N + n];
        }
    });
}

void quantised(const IsaKernels& k, WeightType type, const unsigned char* w, size_t stride, int64_t M, int64_t K,
               const float* x, int64_t N, float* y, ThreadPool& pool) {
    const XqLayout layout = xqLayout(K);
    unsigned char* xq = scratch(size_t(N * layout.rowBytes));
    spread(pool, M * K * N, N, [&](int64_t begin, int64_t end) {
        k.quantizeX(type, x + begin * K, K, end - begin, xq + begin * layout.rowBytes);
    });
    if (N < kPanelMinRows) {
        spread(pool, M * K * N, (M + kDotRows - 1) / kDotRows, [&](int64_t begin, int64_t end) {
            k.dotQuant(type, w, stride, K, begin * kDotRows, std::min(M, end * kDotRows), M, xq, N, y);
        });
        return;
    }
    // A task takes whole groups of panels: each group's panels share one pass over x.
    const int64_t rows = int64_t{k.quantPanelRows} * k.quantPanelGroup;
    pool.parallelFor((M + rows - 1) / rows, [&](int64_t begin, int64_t end) {
        float* panels = panelScratch(size_t(k.quantPanelBufferBytes) / sizeof(float));
        k.gemmQuant(type, w, stride, K, begin * rows, std::min(M, end * rows), M, xq, N, y,
                    reinterpret_cast<unsigned char*>(panels));
    });
}

const IsaKernels& kernelsFor(Isa isa) { return isa == Isa::Avx512 ? kAvx512Kernels : kAvx2Kernels; }

const IsaKernels* vectorKernels() {
    switch (bestIsa()) {
        case Isa::Avx512:
            return &kAvx512Kernels;
        case Isa::Avx2:
            return &kAvx2Kernels;
        default:
            return nullptr;
    }
}

}  // namespace

int64_t blockSize(WeightType type) {
    switch (type) {
        case WeightType::F32:
        case WeightType::F16:
            return 1;
        case WeightType::Q4_0:
        case WeightType::Q4_1:
        case WeightType::Q5_0:
        case WeightType::Q5_1:
        case WeightType::Q8_0:
            return kBlock;
    }
    return 0;
}

size_t rowBytes(WeightType type, int64_t K) {
    const int64_t block = blockSize(type);
    if (block == 0 || K <= 0 || K % block != 0) return 0;
    return static_cast<size_t>(K / block) * static_cast<size_t>(blockBytes(type));
}

void matmul(WeightType type, const void* W, int64_t M, int64_t K, const float* x, int64_t N, float* y,
            ThreadPool& pool) {
    matmulOn(bestIsa(), type, W, M, K, x, N, y, pool);
}

void matmulOn(Isa isa, WeightType type, const void* W, int64_t M, int64_t K, const float* x, int64_t N, float* y,
              ThreadPool& pool) {
    const size_t stride = rowBytes(type, K);
    if (stride == 0)
        throw std::invalid_argument("matmul: weight type " + std::to_string(int(type)) + " cannot hold rows of " +
                                    std::to_string(K) + " elements");
    if (M < 0 || N < 0) throw std::invalid_argument("matmul: negative matrix size");
    if (M == 0 || N == 0) return;
    const auto* w = static_cast<const unsigned char*>(W);
    if (isa == Isa::Scalar) {
        const int64_t rowsPerTask = 16;
        pool.parallelFor((M + rowsPerTask - 1) / rowsPerTask, [&](int64_t begin, int64_t end) {
            matmulScalarRows(type, w, stride, begin * rowsPerTask, std::min(M, end * rowsPerTask), M, K, x, N, y);
        });
        return;
    }
    const IsaKernels& kernels = kernelsFor(isa);
    const bool quantisedWeights = blockSize(type) > 1;
    const bool integerPanels = (kernels.quantTypes >> int(type)) & 1u;
    if (quantisedWeights && (N < kPanelMinRows || integerPanels))
        return quantised(kernels, type, w, stride, M, K, x, N, y, pool);
    if (N < kPanelMinRows) return dotFloat(kernels, type, w, stride, M, K, x, N, y, pool);
    if (isa == Isa::Avx2 && N >= kBlasMinRows && haveBlas() && M <= kBlasMaxSize && K <= kBlasMaxSize &&
        N <= kBlasMaxSize)
        return matmulBlas(type, w, stride, M, K, x, N, y, pool);
    if (N < kSmallNMaxRows && !quantisedWeights) return panelsOfX(kernels, type, w, stride, M, K, x, N, y, pool);
    panelFloat(kernels, type, w, stride, M, K, x, N, y, pool);
}

void matmulColumns(WeightType type, const void* Wt, int64_t M, int64_t K, const float* x, int64_t N, float* y,
                   ThreadPool& pool) {
    matmulColumnsOn(bestIsa(), type, Wt, M, K, x, N, y, pool);
}

void matmulColumnsOn(Isa isa, WeightType type, const void* Wt, int64_t M, int64_t K, const float* x, int64_t N,
                     float* y, ThreadPool& pool) {
    if (type != WeightType::F32 && type != WeightType::F16)
        throw std::invalid_argument("matmulColumns: columns must be f32 or f16, not type " + std::to_string(int(type)));
    if (M < 0 || K < 0 || N < 0) throw std::invalid_argument("matmulColumns: negative matrix size");
    if (M == 0 || N == 0) return;
    const auto* w = static_cast<const unsigned char*>(Wt);
    const size_t stride = rowBytes(type, M);
    if (isa == Isa::Scalar) {
        std::vector<float> row(static_cast<size_t>(M));
        std::fill_n(y, N * M, 0.0f);
        for (int64_t k = 0; k < K; ++k) {
            dequantizeRow(type, w + k * stride, row.data(), M);
            for (int64_t n = 0; n < N; ++n)
                for (int64_t m = 0; m < M; ++m) y[n * M + m] += row[m] * x[n * K + k];
        }
        return;
    }
    const IsaKernels& kernels = kernelsFor(isa);
    const int64_t tile = kernels.columnTile;
    spread(pool, M * K * N, (M + tile - 1) / tile, [&](int64_t begin, int64_t end) {
        kernels.columnsFloat(type, w, stride, K, begin * tile, std::min(M, end * tile), M, x, N, y);
    });
}

namespace {

// Rows per packed panel: the active variant's, or a fixed width for the portable loop.
int64_t packedPanelRows() {
    const IsaKernels* k = vectorKernels();
    return k ? k->panelRows : 16;
}

int64_t packedFloats(int64_t M, int64_t K) {
    const int64_t rows = packedPanelRows();
    return (M + rows - 1) / rows * rows * K;
}

void packRowsF32(const float* w, int64_t ld, int64_t M, int64_t K, float scale, float* packed) {
    const int64_t rows = packedPanelRows();
    for (int64_t m0 = 0; m0 < M; m0 += rows) {
        float* panel = packed + m0 * K;
        for (int64_t r = 0; r < rows; ++r) {
            const int64_t m = m0 + r;
            for (int64_t k = 0; k < K; ++k) panel[k * rows + r] = m < M ? w[m * ld + k] * scale : 0.0f;
        }
    }
}

void packColumnsF32(const float* w, int64_t ld, int64_t M, int64_t K, float* packed) {
    const int64_t rows = packedPanelRows();
    for (int64_t m0 = 0; m0 < M; m0 += rows) {
        float* panel = packed + m0 * K;
        const int64_t count = std::min(rows, M - m0);
        for (int64_t k = 0; k < K; ++k) {
            std::copy_n(w + k * ld + m0, count, panel + k * rows);
            std::fill(panel + k * rows + count, panel + (k + 1) * rows, 0.0f);
        }
    }
}

void matmulPackedF32(const float* packed, int64_t M, int64_t K, const float* x, int64_t ldx, int64_t N, float* y,
                     int64_t ldy) {
    if (const IsaKernels* k = vectorKernels()) return k->gemmPacked(packed, M, K, x, ldx, N, y, ldy);
    const int64_t rows = packedPanelRows();
    for (int64_t n = 0; n < N; ++n) {
        for (int64_t m = 0; m < M; ++m) {
            const float* panel = packed + (m - m % rows) * K + m % rows;
            float sum = 0.0f;
            for (int64_t k = 0; k < K; ++k) sum += panel[k * rows] * x[n * ldx + k];
            y[n * ldy + m] = sum;
        }
    }
}

// The bf16 kernels, which exist only for CPUs that multiply bf16 pairs.
const Bf16Kernels& bf16Kernels() {
    if (!bf16Products()) throw std::invalid_argument("bf16 products need a CPU with AVX512_BF16");
    return kAvx512Bf16Kernels;
}

}  // namespace

PackedFormat attentionFormat() { return bf16Products() ? PackedFormat::Bf16 : PackedFormat::F32; }

int64_t packedBytes(PackedFormat format, int64_t M, int64_t K) {
    if (format == PackedFormat::F32) return packedFloats(M, K) * int64_t{sizeof(float)};
    const int64_t rows = bf16Kernels().panelRows;
    return (M + rows - 1) / rows * rows * ((K + 1) / 2) * int64_t{sizeof(uint32_t)};
}

int64_t packedPanelRows(PackedFormat format) {
    return format == PackedFormat::F32 ? packedPanelRows() : bf16Kernels().panelRows;
}

void packRows(PackedFormat format, const float* w, int64_t ld, int64_t M, int64_t K, float scale, void* packed) {
    if (format == PackedFormat::F32) return packRowsF32(w, ld, M, K, scale, static_cast<float*>(packed));
    bf16Kernels().packRows(w, ld, M, K, scale, static_cast<uint32_t*>(packed));
}

void packColumns(PackedFormat format, const float* w, int64_t ld, int64_t M, int64_t K, void* packed) {
    if (format == PackedFormat::F32) return packColumnsF32(w, ld, M, K, static_cast<float*>(packed));
    bf16Kernels().packColumns(w, ld, M, K, static_cast<uint32_t*>(packed));
}

void matmulPacked(PackedFormat format, const void* packed, int64_t M, int64_t K, const float* x, int64_t ldx, int64_t N,
                  float* y, int64_t ldy) {
    if (format == PackedFormat::F32) return matmulPackedF32(static_cast<const float*>(packed), M, K, x, ldx, N, y, ldy);
    bf16Kernels().gemmPacked(static_cast<const uint32_t*>(packed), M, K, x, ldx, N, y, ldy);
}

void softmaxMatmulPacked(PackedFormat format, const void* packed, int64_t M, int64_t K, const float* x, int64_t ldx,
                         int64_t N, float* y, int64_t ldy) {
    if (format != PackedFormat::Bf16) throw std::invalid_argument("softmaxMatmulPacked takes bf16 panels only");
    bf16Kernels().softmaxGemmPacked(static_cast<const uint32_t*>(packed), M, K, x, ldx, N, y, ldy);
}

float f16ToF32(uint16_t h) { return f16ToF32Scalar(h); }

uint16_t f32ToF16(float f) { return f32ToF16Scalar(f); }

void f16ToF32Row(const uint16_t* in, float* out, int64_t n) {
    if (const IsaKernels* k = vectorKernels()) return k->f16ToF32Row(in, out, n);
    for (int64_t i = 0; i < n; ++i) out[i] = f16ToF32Scalar(in[i]);
}

void f32ToF16Row(const float* in, uint16_t* out, int64_t n) {
    if (const IsaKernels* k = vectorKernels()) return k->f32ToF16Row(in, out, n);
    for (int64_t i = 0; i < n; ++i) out[i] = f32ToF16Scalar(in[i]);
}

double measurePeakGflops(ThreadPool& pool, double seconds) {
    const IsaKernels* k = vectorKernels();
    if (k == nullptr) return 0.0;
    const auto threadCpuSeconds = [] {
        timespec t;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    };
    // Each thread's rate per second of CPU time it got: other programs sharing the cores
    // slow the wall clock, not this. A thread that found its share already taken reports
    // nothing, so the mean rate of those that ran stands for every thread.
    const int threads = pool.size();
    std::mutex mutex;
    double rateSum = 0;
    int rates = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    pool.parallelFor(threads, [&](int64_t begin, int64_t end) {
        for (int64_t t = begin; t < end; ++t) {
            const double cpu0 = threadCpuSeconds();
            double flops = 0;
            while (std::chrono::steady_clock::now() < deadline) flops += k->fmaLoop(1 << 16);
            const double cpu = threadCpuSeconds() - cpu0;
            if (flops == 0 || cpu <= 0) continue;
            std::lock_guard lock(mutex);
            rateSum += flops / cpu;
            ++rates;
        }
    });
    return rates == 0 ? 0.0 : rateSum / rates * threads * 1e-9;
}

const char* activeIsa() { return isaName(bestIsa()); }

}  // namespace murmelo::engine::kernels
