/*
 * Multiplies x (N rows of K floats) by the transpose of W (M rows of K weights, `stride` bytes
 * apart) into y (N rows of M floats) through OpenBLAS sgemm when MURMELO_HAVE_OPENBLAS is defined;
 * otherwise haveBlas reports false and matmulBlas does nothing. The rows of W are cut into slices
 * spread over the pool, and each slice is decoded to f32 where needed, then multiplied into its
 * own columns of y.
 */
#include "Blas.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "Blocks.h"

#ifdef MURMELO_HAVE_OPENBLAS
#include <cblas.h>
#endif

namespace murmelo::engine::kernels {

#ifdef MURMELO_HAVE_OPENBLAS

bool haveBlas() { return true; }

void matmulBlas(WeightType type, const unsigned char* W, size_t stride, int64_t M, int64_t K, const float* x, int64_t N,
                float* y, ThreadPool& pool) {
    // Our pool supplies the threads; OpenBLAS's own would fight them for the same cores.
    static std::once_flag singleThreaded;
    std::call_once(singleThreaded, [] { openblas_set_num_threads(1); });

    // About two slices per pool thread, capped at M. For example, M = 100 on 4 threads gives 8
    // slices of 13 rows, and ceil(100 / 13) = 8 tasks, the last one with 9 rows.
    const int64_t slices = std::min<int64_t>(M, int64_t{pool.size()} * 2);
    const int64_t rowsPerSlice = (M + slices - 1) / slices;
    pool.parallelFor((M + rowsPerSlice - 1) / rowsPerSlice, [&](int64_t begin, int64_t end) {
        // Each call of the worker has its own buffer, reused across the slices of its range.
        std::vector<float> decoded;
        for (int64_t slice = begin; slice < end; ++slice) {
            const int64_t m0 = slice * rowsPerSlice;
            const int64_t rows = std::min(M, m0 + rowsPerSlice) - m0;
            const float* w;
            if (type == WeightType::F32) {
                w = reinterpret_cast<const float*>(W + m0 * stride);
            } else {
                decoded.resize(size_t(rows * K));
                for (int64_t r = 0; r < rows; ++r)
                    dequantizeRow(type, W + (m0 + r) * stride, decoded.data() + r * K, K);
                w = decoded.data();
            }
            // Writes columns m0..m0+rows of every row of y, with leading dimension M; beta 0
            // overwrites what y held.
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, int(N), int(rows), int(K), 1.0f, x, int(K), w, int(K),
                        0.0f, y + m0, int(M));
        }
    });
}

#else

bool haveBlas() { return false; }

void matmulBlas(WeightType, const unsigned char*, size_t, int64_t, int64_t, const float*, int64_t, float*,
                ThreadPool&) {}

#endif

}  // namespace murmelo::engine::kernels
