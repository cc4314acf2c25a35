#pragma once
// What each instruction-set variant provides to the generic driver in Matmul.cpp.
//
// The variants are compiled in their own translation units with their own -m flags, so
// nothing in them may be shared with code that runs before the CPU has been checked: they
// expose only this table (constant data) and everything else in them has internal linkage.

#include <cstddef>
#include <cstdint>

#include "Kernels.h"

namespace murmelo::engine::kernels {

// x quantised to 8 bits per block of 32, one row per row of x:
//   int8 qs[K]; float d[K/32]; int32 corr[K/32]; float s[K/32]; padding to 64 bytes.
// x ≈ qs * d per block. corr = -offset * sum(qs), where the weight type stores weight codes
// u with value (u - offset) * d_w (+ m_w), so that sum(u * qs) + corr is the exact integer
// dot product; s = d * sum(qs) carries the m_w term of the types with a minimum.
struct XqLayout {
    int64_t blocks;
    int64_t dOffset, corrOffset, sOffset;
    int64_t rowBytes;
};

static inline XqLayout xqLayout(int64_t K) {
    XqLayout l;
    l.blocks = K / 32;
    l.dOffset = K;
    l.corrOffset = l.dOffset + 4 * l.blocks;
    l.sOffset = l.corrOffset + 4 * l.blocks;
    l.rowBytes = (l.sOffset + 4 * l.blocks + 63) / 64 * 64;
    return l;
}

struct IsaKernels {
    int panelRows;  // rows of W per panel of the blocked products (gemm*: m0 a multiple)

    void (*f16ToF32Row)(const uint16_t* in, float* out, int64_t n);
    void (*f32ToF16Row)(const float* in, uint16_t* out, int64_t n);

    // Few rows of x: y[n, m0..m1) for every n < N, straight from W and x (float weights)
    // or from W and quantised x (quantised weights).
    void (*dotFloat)(WeightType type, const unsigned char* W, size_t stride, int64_t K, int64_t m0, int64_t m1,
                     int64_t M, const float* x, int64_t N, float* y);
    void (*dotQuant)(WeightType type, const unsigned char* W, size_t stride, int64_t K, int64_t m0, int64_t m1,
                     int64_t M, const unsigned char* xq, int64_t N, float* y);

    // W given by its columns (Wt: K rows of M f32/f16 elements, `stride` bytes apart), few
    // rows of x: y[n, m0..m1) for every n < N.
    int columnTile;  // columns per tile: m0 and m1 multiples of it, or m1 = M
    void (*columnsFloat)(WeightType type, const unsigned char* Wt, size_t stride, int64_t K, int64_t m0, int64_t m1,
                         int64_t M, const float* x, int64_t N, float* y);

    // Many rows of x: W is decoded into panels of panelRows rows, each panel multiplied
    // with every row of x. Takes any weight type; [m0, m1) spans at most panelGroup panels
    // and `panels` holds panelBufferFloats floats, 64-byte aligned.
    int panelGroup;
    int64_t panelBufferFloats;
    void (*gemmFloat)(WeightType type, const unsigned char* W, size_t stride, int64_t K, int64_t m0, int64_t m1,
                      int64_t M, const float* x, int64_t N, float* y, float* panels);
    // W packed once by the caller into panels of panelRows rows, each [k][panelRows]; x and
    // y with their own row strides.
    void (*gemmPacked)(const float* packed, int64_t M, int64_t K, const float* x, int64_t ldx, int64_t N, float* y,
                       int64_t ldy);
    // Integer product for quantised weights with quantised x, over panels of
    // quantPanelRows rows, for the types whose bit (1 << ggml type id) is in quantTypes.
    // Groups of quantPanelGroup panels share each pass over x; `panels` holds
    // quantPanelBufferBytes bytes, 64-byte aligned.
    int quantPanelRows;
    int quantPanelGroup;
    int64_t quantPanelBufferBytes;
    uint32_t quantTypes;
    void (*gemmQuant)(WeightType type, const unsigned char* W, size_t stride, int64_t K, int64_t m0, int64_t m1,
                      int64_t M, const unsigned char* xq, int64_t N, float* y, unsigned char* panels);

    void (*quantizeX)(WeightType type, const float* x, int64_t K, int64_t rows, unsigned char* out);

    // Runs independent fused multiply-adds on full-width vectors; returns the flops done.
    double (*fmaLoop)(int64_t rounds);
};

extern const IsaKernels kAvx2Kernels;
extern const IsaKernels kAvx512Kernels;

// Packed products on bf16 pairs (PackedFormat::Bf16 in Kernels.h), for CPUs with AVX512_BF16.
// A panel holds panelRows rows of W as [k / 2][panelRows] 32-bit lanes, each lane two
// consecutive k (the even one in the low half), zero past M and past an odd K.
struct Bf16Kernels {
    int panelRows;
    void (*packRows)(const float* w, int64_t ld, int64_t M, int64_t K, float scale, uint32_t* packed);
    void (*packColumns)(const float* w, int64_t ld, int64_t M, int64_t K, uint32_t* packed);
    void (*gemmPacked)(const uint32_t* packed, int64_t M, int64_t K, const float* x, int64_t ldx, int64_t N, float* y,
                       int64_t ldy);
    void (*softmaxGemmPacked)(const uint32_t* packed, int64_t M, int64_t K, const float* x, int64_t ldx, int64_t N,
                              float* y, int64_t ldy);
};

extern const Bf16Kernels kAvx512Bf16Kernels;

}  // namespace murmelo::engine::kernels
