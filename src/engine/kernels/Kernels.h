#pragma once
// Matrix products and helpers for the speech engine's hot loops.
//
// matmul picks its implementation once per process from the CPU's features: AVX-512 (F, BW,
// DQ, VL and VNNI) where present, otherwise AVX2+FMA+F16C, otherwise a portable scalar loop;
// MURMELO_KERNELS=avx2 or =scalar in the environment caps the choice, and =avx512 keeps the
// encoder's attention in f32 on CPUs that would run it in bf16 (PackedFormat below). Every
// variant computes the same product; they differ only in the order of the additions and, for
// quantised weights, in rounding x to 8 bits per block of 32 (integer dot products, as is
// usual for these formats: each product moves by at most |w| * max|x in its block| / 254,
// against float rounding only for f32/f16 weights).
//
// How the work is done, for callers that care about speed:
// - Few rows of x (N < 8, the decoder): dot products straight from the weight rows, spread
//   over the pool by rows of W; memory-bound, so smaller weight types are faster.
// - Many rows of x (the encoder, attention over the window): weights are decoded to f32
//   panels on the fly (or, for quantised weights, interleaved 8-bit codes multiplied with
//   VNNI / pmaddubsw) and multiplied with every row of x by register-blocked kernels;
//   compute-bound. No packing at load time is needed: the per-call decoding is a small
//   fraction of the work once N is in the hundreds. On CPUs without AVX-512, large f32/f16
//   products go to OpenBLAS (single-threaded per pool thread) where it is built in.
// - Scratch buffers are kept per thread and reused, so steady-state calls do not allocate.
// - K/V of attention can be kept as f16 and passed as WeightType::F16 weights: the
//   decoder's per-token cost is the bytes it streams.

#include <cstddef>
#include <cstdint>

#include "ThreadPool.h"

namespace murmelo::engine::kernels {

// Storage types of weight matrices; values are the ggml type ids used in model files.
enum class WeightType { F32 = 0, F16 = 1, Q4_0 = 2, Q4_1 = 3, Q5_0 = 6, Q5_1 = 7, Q8_0 = 8 };

// Bytes one row of K elements occupies in `type` storage (rows are stored without padding).
// 0 if K is not positive, not a multiple of the type's block size, or the type is unknown.
size_t rowBytes(WeightType type, int64_t K);

// Elements per block of `type` (1 for f32/f16, 32 for the quantised types); 0 if unknown.
int64_t blockSize(WeightType type);

// y[n*M + m] = sum_k W_row_m[k] * x[n*K + k] for m < M, n < N.
// W holds M rows of K elements in `type` storage, each rowBytes(type, K) bytes long, one
// after another; x (N×K) and y (N×M) are row-major f32. y must not overlap W or x.
// Throws std::invalid_argument for an unknown type, a K that rowBytes rejects or a
// negative size. Work is spread over `pool`; the call returns when y is complete.
void matmul(WeightType type, const void* W, int64_t M, int64_t K, const float* x, int64_t N, float* y,
            ThreadPool& pool);

// The same product with W given by its columns: Wt holds K rows of M elements (f32 or f16,
// rowBytes(type, M) bytes apart), W[m][k] = Wt[k][m]. For few rows of x and a short K (the
// decoder's cross-attention scores, K one head's width), where sums along K would spend more
// on adding up their vectors than on the products. Throws std::invalid_argument for another
// type or a negative size.
void matmulColumns(WeightType type, const void* Wt, int64_t M, int64_t K, const float* x, int64_t N, float* y,
                   ThreadPool& pool);

// Products with a matrix packed once and used many times, run on the calling thread
// (attention: each head's keys and values meet every block of queries, and packing them per
// product would cost as much as the product). W (M×K) is read by rows,
// W[m][k] = w[m·ld + k] · scale, or by columns, W[m][k] = w[k·ld + m]; `packed` holds
// packedBytes(format, M, K) bytes and is 64-byte aligned.
//
// Bf16 rounds W and x to bfloat16 (8 significant bits, to nearest even; values below
// bf16's normal range become zero) and sums their products in f32: each product moves by at
// most 2^-7 of its size, and the sum by that much of Σ|w·x| plus f32 rounding. It runs only
// where bf16Products() holds (vdpbf16ps, twice the rate of f32 FMAs); attentionFormat() is
// Bf16 there and F32 elsewhere.
enum class PackedFormat { F32, Bf16 };
PackedFormat attentionFormat();
int64_t packedBytes(PackedFormat format, int64_t M, int64_t K);
// Rows of W per panel of the packing. The rows from a multiple r of it on are a packing of
// their own, packedBytes(format, r, K) bytes in: products may take any run of whole panels.
int64_t packedPanelRows(PackedFormat format);
void packRows(PackedFormat format, const float* w, int64_t ld, int64_t M, int64_t K, float scale, void* packed);
void packColumns(PackedFormat format, const float* w, int64_t ld, int64_t M, int64_t K, void* packed);
// y[n·ldy + m] = Σ_k W[m][k] · x[n·ldx + k] for m < M, n < N.
void matmulPacked(PackedFormat format, const void* packed, int64_t M, int64_t K, const float* x, int64_t ldx, int64_t N,
                  float* y, int64_t ldy);
// The same with softmax(x row n) in place of x row n (attention's probabilities times its
// values), in one pass over x, which is left as it was. Bf16 only; softmax's exponentials
// are good to 2e-7 of their size before the rounding to bf16.
void softmaxMatmulPacked(PackedFormat format, const void* packed, int64_t M, int64_t K, const float* x, int64_t ldx,
                         int64_t N, float* y, int64_t ldy);

// IEEE-754 binary16 <-> binary32. f32ToF16 rounds to nearest, ties to even; values beyond
// the f16 range become infinities and NaNs stay NaNs.
float f16ToF32(uint16_t h);
uint16_t f32ToF16(float f);
void f16ToF32Row(const uint16_t* in, float* out, int64_t n);
void f32ToF16Row(const float* in, uint16_t* out, int64_t n);

// Measures the machine's floating-point peak: every thread of `pool` runs independent fused
// multiply-adds on the widest vectors matmul uses, for about `seconds`. In GFLOP/s per
// second of CPU time the threads got, so it stays the cores' peak while other programs
// share them (compare wall-clock figures with it to see what the sharing costs).
double measurePeakGflops(ThreadPool& pool, double seconds = 0.3);

// The instruction set matmul runs on in this process: "avx512", "avx2" or "scalar".
const char* activeIsa();

}  // namespace murmelo::engine::kernels
