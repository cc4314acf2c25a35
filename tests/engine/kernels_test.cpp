#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/kernels/Blocks.h"
#include "engine/kernels/Isa.h"
#include "engine/kernels/Kernels.h"
#include "engine/kernels/Reference.h"

namespace murmelo::engine::kernels {
namespace {

float bitsToFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

TEST(Half, KnownValuesConvertBothWays) {
    struct Case {
        uint16_t h;
        float f;
    };
    const Case cases[] = {
        {0x0000, 0.0f},
        {0x8000, -0.0f},
        {0x3c00, 1.0f},
        {0xc000, -2.0f},
        {0x3555, 0.333251953125f},
        {0x7bff, 65504.0f},
        {0x0400, 6.103515625e-05f},         // smallest normal
        {0x0001, 5.9604644775390625e-08f},  // smallest subnormal
        {0x03ff, 6.0975551605224609e-05f},  // largest subnormal
        {0x7c00, std::numeric_limits<float>::infinity()},
        {0xfc00, -std::numeric_limits<float>::infinity()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(f16ToF32(c.h), c.f) << std::hex << c.h;
        EXPECT_EQ(f32ToF16(c.f), c.h) << c.f;
    }
    EXPECT_TRUE(std::isnan(f16ToF32(0x7e00)));
    EXPECT_EQ(f32ToF16(std::numeric_limits<float>::quiet_NaN()) & 0x7c00, 0x7c00);
    EXPECT_NE(f32ToF16(std::numeric_limits<float>::quiet_NaN()) & 0x03ff, 0);
}

TEST(Half, RoundsToNearestEvenAndSaturatesToInfinity) {
    struct Case {
        float f;
        uint16_t h;
    };
    const Case cases[] = {
        {1.0f + 1.0f / 2048, 0x3c00},          // tie between 1 and 1+2^-10: even is 1
        {1.0f + 3.0f / 2048, 0x3c02},          // tie, rounds up to the even neighbour
        {1.0f + 1.0f / 2048 + 1e-7f, 0x3c01},  // just above the tie
        {65519.0f, 0x7bff},                    // below the midpoint to 65536: stays finite
        {65520.0f, 0x7c00},                    // the midpoint rounds to even: infinity
        {1e10f, 0x7c00},
        {-1e10f, 0xfc00},
        {bitsToFloat(0x33000000), 0x0000},  // exactly half the smallest subnormal: to even 0
        {bitsToFloat(0x33000001), 0x0001},
        {bitsToFloat(0x33c00000), 0x0002},  // 1.5 subnormal units: tie to even 2
        {1e-10f, 0x0000},
        {6.1e-05f, 0x03ff},  // rounds within the subnormals
    };
    for (const auto& c : cases) EXPECT_EQ(f32ToF16(c.f), c.h) << c.f;
}

TEST(Half, EveryHalfRoundTripsAndRowsMatchScalar) {
    std::vector<uint16_t> all(65536);
    for (int i = 0; i < 65536; ++i) all[i] = static_cast<uint16_t>(i);
    std::vector<float> wide(all.size());
    f16ToF32Row(all.data(), wide.data(), static_cast<int64_t>(all.size()));
    std::vector<uint16_t> back(all.size());
    f32ToF16Row(wide.data(), back.data(), static_cast<int64_t>(all.size()));
    for (int i = 0; i < 65536; ++i) {
        const float scalar = f16ToF32(all[i]);
        if (std::isnan(scalar)) {
            EXPECT_TRUE(std::isnan(wide[i])) << i;
            EXPECT_EQ(back[i] & 0x7c00, 0x7c00) << i;
            continue;
        }
        ASSERT_EQ(std::memcmp(&wide[i], &scalar, 4), 0) << i;
        ASSERT_EQ(back[i], all[i]) << i;
        ASSERT_EQ(f32ToF16(scalar), all[i]) << i;
    }
}

TEST(Kernels, RowBytesFollowsTheBlockLayouts) {
    struct Case {
        WeightType type;
        int64_t K;
        size_t bytes;
    };
    const Case cases[] = {
        {WeightType::F32, 3, 12},       {WeightType::F16, 3, 6},      {WeightType::Q4_0, 64, 36},
        {WeightType::Q4_1, 64, 40},     {WeightType::Q5_0, 384, 264}, {WeightType::Q5_1, 32, 24},
        {WeightType::Q8_0, 1536, 1632}, {WeightType::Q8_0, 48, 0},    {WeightType::Q4_0, 0, 0},
        {WeightType::F32, 0, 0},        {WeightType::F16, -32, 0},    {WeightType(5), 32, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(rowBytes(c.type, c.K), c.bytes) << int(c.type) << " K=" << c.K;
}

// One hand-made block per type, with the value each of its 32 weights must decode to.
struct HandBlock {
    WeightType type;
    std::vector<uint8_t> bytes;
    std::vector<float> expected;
};

std::vector<HandBlock> handBlocks() {
    std::vector<HandBlock> blocks;
    // q4_0: d = 0.5 (f16 0x3800); qs[i] holds code i in its low and 15-i in its high nibble.
    {
        HandBlock b{WeightType::Q4_0, {0x00, 0x38}, {}};
        for (int i = 0; i < 16; ++i) b.bytes.push_back(uint8_t(i | (15 - i) << 4));
        for (int j = 0; j < 32; ++j) b.expected.push_back(((j < 16 ? j : 31 - j) - 8) * 0.5f);
        blocks.push_back(b);
    }
    // q4_1: d = 0.25 (0x3400), m = -1 (0xbc00); same codes as above.
    {
        HandBlock b{WeightType::Q4_1, {0x00, 0x34, 0x00, 0xbc}, {}};
        for (int i = 0; i < 16; ++i) b.bytes.push_back(uint8_t(i | (15 - i) << 4));
        for (int j = 0; j < 32; ++j) b.expected.push_back((j < 16 ? j : 31 - j) * 0.25f - 1.0f);
        blocks.push_back(b);
    }
    // q5_0: d = 2 (0x4000); qh = 0xf0f0f00f little-endian, so the fifth bit is set for
    // weights 0-3, 12-15, 20-23 and 28-31; low nibbles j % 16 for the first half, 0 after.
    const auto fifthBit = [](int j) { return (0xf0f0f00fu >> j) & 1u; };
    {
        HandBlock b{WeightType::Q5_0, {0x00, 0x40, 0x0f, 0xf0, 0xf0, 0xf0}, {}};
        for (int i = 0; i < 16; ++i) b.bytes.push_back(uint8_t(i));
        for (int j = 0; j < 32; ++j) b.expected.push_back(float(int((j < 16 ? j : 0) | fifthBit(j) << 4) - 16) * 2.0f);
        blocks.push_back(b);
    }
    // q5_1: d = 0.5, m = 3 (0x4200); same codes.
    {
        HandBlock b{WeightType::Q5_1, {0x00, 0x38, 0x00, 0x42, 0x0f, 0xf0, 0xf0, 0xf0}, {}};
        for (int i = 0; i < 16; ++i) b.bytes.push_back(uint8_t(i));
        for (int j = 0; j < 32; ++j) b.expected.push_back(float((j < 16 ? j : 0) | fifthBit(j) << 4) * 0.5f + 3.0f);
        blocks.push_back(b);
    }
    // q8_0: d = -0.125 (0xb000); codes -128, -127, ..., +127 in steps of 8 plus j.
    {
        HandBlock b{WeightType::Q8_0, {0x00, 0xb0}, {}};
        for (int j = 0; j < 32; ++j) {
            const int8_t q = static_cast<int8_t>(j * 8 - 128 + (j & 7));
            b.bytes.push_back(static_cast<uint8_t>(q));
            b.expected.push_back(q * -0.125f);
        }
        blocks.push_back(b);
    }
    return blocks;
}

// Pulls every weight out through matmul itself: x = the identity picks one column per row.
TEST(Kernels, HandMadeBlocksDecodeThroughEveryVariant) {
    ThreadPool pool(2);
    std::vector<float> identity(32 * 32, 0.0f);
    for (int k = 0; k < 32; ++k) identity[k * 32 + k] = 1.0f;
    for (const auto& block : handBlocks()) {
        ASSERT_EQ(block.bytes.size(), rowBytes(block.type, 32));
        std::vector<float> decoded(32);
        dequantizeRow(block.type, block.bytes.data(), decoded.data(), 32);
        EXPECT_EQ(decoded, block.expected) << int(block.type);
        // Two copies of the block as two weight rows: each row of the product is the block.
        std::vector<uint8_t> W(block.bytes);
        W.insert(W.end(), block.bytes.begin(), block.bytes.end());
        for (Isa isa : {Isa::Scalar, Isa::Avx2, Isa::Avx512}) {
            if (!isaSupported(isa)) continue;
            std::vector<float> y(32 * 2);
            matmulOn(isa, block.type, W.data(), 2, 32, identity.data(), 32, y.data(), pool);
            for (int k = 0; k < 32; ++k) {
                EXPECT_EQ(y[k * 2], block.expected[k]) << isaName(isa) << " type " << int(block.type) << " k=" << k;
                EXPECT_EQ(y[k * 2 + 1], block.expected[k]);
            }
        }
    }
}

struct Shape {
    int64_t M, K, N;
};

// Random weights in `type` storage: f32/f16 values in [-1, 1]; quantised blocks with random
// codes and moderate f16 scales (and minimums).
std::vector<uint8_t> randomWeights(WeightType type, int64_t M, int64_t K, std::mt19937& rng) {
    std::vector<uint8_t> W(rowBytes(type, K) * M);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::uniform_int_distribution<int> byte(0, 255);
    if (type == WeightType::F32) {
        for (size_t i = 0; i < W.size(); i += 4) {
            const float v = value(rng);
            std::memcpy(&W[i], &v, 4);
        }
        return W;
    }
    if (type == WeightType::F16) {
        for (size_t i = 0; i < W.size(); i += 2) {
            const uint16_t h = f32ToF16(value(rng));
            std::memcpy(&W[i], &h, 2);
        }
        return W;
    }
    for (auto& b : W) b = static_cast<uint8_t>(byte(rng));
    const bool hasMin = type == WeightType::Q4_1 || type == WeightType::Q5_1;
    const size_t block = static_cast<size_t>(blockBytes(type));
    for (size_t at = 0; at < W.size(); at += block) {
        const uint16_t d = f32ToF16(value(rng) * 0.05f);
        std::memcpy(&W[at], &d, 2);
        if (hasMin) {
            const uint16_t m = f32ToF16(value(rng));
            std::memcpy(&W[at + 2], &m, 2);
        }
    }
    return W;
}

// Error allowed against the double-precision reference. Float sums allow a few ulps of the
// sum of magnitudes; quantised weights are multiplied by x rounded to 8 bits per block of 32,
// which moves each product by at most |w| * max|x in block| / 254.
std::vector<float> tolerances(WeightType type, const std::vector<uint8_t>& W, int64_t M, int64_t K,
                              const std::vector<float>& x, int64_t N) {
    std::vector<float> tol(static_cast<size_t>(M * N));
    std::vector<float> row(static_cast<size_t>(K));
    const bool quantised = blockSize(type) > 1;
    for (int64_t m = 0; m < M; ++m) {
        dequantizeRow(type, W.data() + m * rowBytes(type, K), row.data(), K);
        for (int64_t n = 0; n < N; ++n) {
            double magnitude = 0, rounding = 0;
            for (int64_t k0 = 0; k0 < K; k0 += 32) {
                double blockMax = 0;
                for (int64_t k = k0; k < std::min(K, k0 + 32); ++k)
                    blockMax = std::max(blockMax, double(std::fabs(x[n * K + k])));
                for (int64_t k = k0; k < std::min(K, k0 + 32); ++k) {
                    magnitude += std::fabs(double(row[k]) * x[n * K + k]);
                    rounding += std::fabs(row[k]) * blockMax / 254.0;
                }
            }
            tol[n * M + m] = float(4e-6 * magnitude + (quantised ? 1.02 * rounding : 0.0) + 1e-30);
        }
    }
    return tol;
}

std::string typeName(WeightType type) {
    switch (type) {
        case WeightType::F32:
            return "F32";
        case WeightType::F16:
            return "F16";
        case WeightType::Q4_0:
            return "Q4_0";
        case WeightType::Q4_1:
            return "Q4_1";
        case WeightType::Q5_0:
            return "Q5_0";
        case WeightType::Q5_1:
            return "Q5_1";
        case WeightType::Q8_0:
            return "Q8_0";
    }
    return "unknown";
}

class MatmulMatchesReference : public ::testing::TestWithParam<WeightType> {};

TEST_P(MatmulMatchesReference, OnEveryVariantAndShape) {
    const WeightType type = GetParam();
    const bool blocked = blockSize(type) > 1;
    // Odd M, K at block multiples (and, for f32/f16, not), N = 1, small and large, sizes
    // that are not multiples of any vector width, K long enough to be split into chunks
    // (the last one short), M spanning groups of panels with a ragged last one, an odd number
    // of blocks against more rows of x than a beam search's five.
    std::vector<Shape> shapes = {{1, 32, 1},    {7, 64, 1},     {33, 96, 3},     {64, 384, 1},
                                 {65, 128, 17}, {31, 320, 64},  {130, 256, 100}, {97, 1536, 5},
                                 {45, 800, 30}, {161, 2112, 9}, {13, 96, 7}};
    // Float weights: below 1024 rows of x the products pack x (a few seconds of a Parakeet
    // encoder), from there on W; both ways, with ragged panels and blocks of W rows.
    if (!blocked) shapes.insert(shapes.end(), {{5, 3, 2}, {19, 37, 41}, {48, 200, 13}, {70, 96, 1030}, {100, 65, 145}});
    std::mt19937 rng(1234 + int(type));
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    ThreadPool pool(2);
    for (const Shape& s : shapes) {
        const auto W = randomWeights(type, s.M, s.K, rng);
        std::vector<float> x(static_cast<size_t>(s.N * s.K));
        for (auto& v : x) v = gauss(rng);
        std::vector<float> expected(static_cast<size_t>(s.M * s.N));
        matmulReference(type, W.data(), s.M, s.K, x.data(), s.N, expected.data());
        const auto tol = tolerances(type, W, s.M, s.K, x, s.N);
        for (Isa isa : {Isa::Scalar, Isa::Avx2, Isa::Avx512}) {
            if (!isaSupported(isa)) continue;
            std::vector<float> y(expected.size(), std::nanf(""));
            matmulOn(isa, type, W.data(), s.M, s.K, x.data(), s.N, y.data(), pool);
            int failures = 0;
            for (size_t i = 0; i < y.size() && failures < 5; ++i) {
                if (std::fabs(y[i] - expected[i]) <= tol[i]) continue;
                ++failures;
                ADD_FAILURE() << isaName(isa) << " M=" << s.M << " K=" << s.K << " N=" << s.N << " n=" << i / s.M
                              << " m=" << i % s.M << ": " << y[i] << " vs " << expected[i] << " (tolerance " << tol[i]
                              << ")";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllTypes, MatmulMatchesReference,
                         ::testing::Values(WeightType::F32, WeightType::F16, WeightType::Q4_0, WeightType::Q4_1,
                                           WeightType::Q5_0, WeightType::Q5_1, WeightType::Q8_0),
                         [](const auto& info) { return typeName(info.param); });

// W given by its columns: the same sums as the row-wise products, on every variant, with
// column counts that fill whole tiles, leave a ragged last one, or fall short of one.
TEST(Kernels, ProductsWithColumnsMatchTheReference) {
    const std::vector<Shape> shapes = {{1500, 64, 5}, {1500, 64, 1}, {130, 17, 4}, {37, 5, 7}, {64, 3, 2}, {16, 1, 6}};
    std::mt19937 rng(99);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    ThreadPool pool(2);
    for (WeightType type : {WeightType::F32, WeightType::F16}) {
        for (const Shape& s : shapes) {
            const auto Wt = randomWeights(type, s.K, s.M, rng);  // K rows of M
            std::vector<float> x(static_cast<size_t>(s.N * s.K));
            for (auto& v : x) v = gauss(rng);
            std::vector<float> column(static_cast<size_t>(s.M));
            std::vector<double> expected(static_cast<size_t>(s.M * s.N)), magnitude(expected.size());
            for (int64_t k = 0; k < s.K; ++k) {
                dequantizeRow(type, Wt.data() + k * rowBytes(type, s.M), column.data(), s.M);
                for (int64_t n = 0; n < s.N; ++n) {
                    for (int64_t m = 0; m < s.M; ++m) {
                        expected[n * s.M + m] += double(column[m]) * x[n * s.K + k];
                        magnitude[n * s.M + m] += std::fabs(double(column[m]) * x[n * s.K + k]);
                    }
                }
            }
            for (Isa isa : {Isa::Scalar, Isa::Avx2, Isa::Avx512}) {
                if (!isaSupported(isa)) continue;
                std::vector<float> y(expected.size(), std::nanf(""));
                matmulColumnsOn(isa, type, Wt.data(), s.M, s.K, x.data(), s.N, y.data(), pool);
                int failures = 0;
                for (size_t i = 0; i < y.size() && failures < 5; ++i) {
                    if (std::fabs(y[i] - expected[i]) <= 4e-6 * magnitude[i] + 1e-30) continue;
                    ++failures;
                    ADD_FAILURE() << isaName(isa) << " " << typeName(type) << " M=" << s.M << " K=" << s.K
                                  << " N=" << s.N << " at " << i << ": " << y[i] << " vs " << expected[i];
                }
            }
        }
    }
}

// The packed formats this CPU runs: f32 everywhere, bf16 where it multiplies bf16 pairs.
std::vector<PackedFormat> packedFormats() {
    if (bf16Products()) return {PackedFormat::F32, PackedFormat::Bf16};
    return {PackedFormat::F32};
}

const char* formatName(PackedFormat format) { return format == PackedFormat::F32 ? "f32" : "bf16"; }

// Storage for a packed matrix, 64-byte aligned.
struct PackedBuffer {
    PackedBuffer(PackedFormat format, int64_t M, int64_t K)
        : storage(static_cast<size_t>(packedBytes(format, M, K)) + 64) {}
    void* data() { return storage.data() + (64 - reinterpret_cast<uintptr_t>(storage.data()) % 64) % 64; }
    std::vector<unsigned char> storage;
};

// How far a packed product may lie from the exact sum, per unit of Σ_k |W[m][k]·x[k]|. f32:
// the additions' rounding. bf16: W and x are each rounded to 8 significant bits, a relative
// error of at most u = 2^-8 apiece, so a product moves by (1+u)^2 - 1 = 2^-7 + 2^-16 of
// itself; the f32 sums of K products add at most (K + 1)·2^-24 of the magnitude on top.
double packedBound(PackedFormat format, int64_t K) {
    if (format == PackedFormat::F32) return 4e-6;
    return std::ldexp(1.0, -7) + std::ldexp(1.0, -16) + double(K + 1) * std::ldexp(1.0, -24);
}

// The exact value of y[n][m] and the magnitude its error is measured against.
struct Exact {
    double value, magnitude;
};

// y (N rows, ldy apart, filled with -7 before the product) within bound·magnitude of
// exact(n, m) for m < M, and untouched past M.
template <typename ExactAt>
void expectWithin(const std::vector<float>& y, int64_t N, int64_t M, int64_t ldy, double bound, ExactAt exact,
                  const std::string& what) {
    for (int64_t n = 0; n < N; ++n) {
        for (int64_t m = 0; m < ldy; ++m) {
            const float got = y[n * ldy + m];
            if (m >= M) {
                ASSERT_EQ(got, -7.0f) << what << ": written past M at n=" << n << " m=" << m;
                continue;
            }
            const Exact e = exact(n, m);
            ASSERT_NEAR(got, e.value, bound * e.magnitude + 1e-30) << what << " n=" << n << " m=" << m;
        }
    }
}

// Attention's products: W packed by rows (scaled) or by columns, x and y read and written
// in place with strides wider than their rows, which must stay untouched past M.
TEST(Kernels, PackedProductsMatchTheReference) {
    struct Case {
        int64_t M, K, N;
    };
    const Case cases[] = {{1, 1, 1}, {33, 64, 13}, {64, 1000, 30}, {70, 385, 12}, {40, 769, 25}};
    std::mt19937 rng(77);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    for (PackedFormat format : packedFormats()) {
        for (const Case& c : cases) {
            const int64_t ldw = c.K + 3, ldx = c.K + 5, ldy = c.M + 2;
            std::vector<float> w(static_cast<size_t>(c.M * ldw)), wt(static_cast<size_t>(c.K * (c.M + 1)));
            std::vector<float> x(static_cast<size_t>(c.N * ldx));
            for (auto* v : {&w, &x})
                for (float& f : *v) f = gauss(rng);
            for (int64_t m = 0; m < c.M; ++m)
                for (int64_t k = 0; k < c.K; ++k) wt[k * (c.M + 1) + m] = w[m * ldw + k];
            PackedBuffer packed(format, c.M, c.K);
            for (bool byRows : {true, false}) {
                const float scale = byRows ? 0.5f : 1.0f;
                if (byRows)
                    packRows(format, w.data(), ldw, c.M, c.K, scale, packed.data());
                else
                    packColumns(format, wt.data(), c.M + 1, c.M, c.K, packed.data());
                std::vector<float> y(static_cast<size_t>(c.N * ldy), -7.0f);
                matmulPacked(format, packed.data(), c.M, c.K, x.data(), ldx, c.N, y.data(), ldy);
                expectWithin(
                    y, c.N, c.M, ldy, packedBound(format, c.K),
                    [&](int64_t n, int64_t m) {
                        Exact e{0, 0};
                        for (int64_t k = 0; k < c.K; ++k) {
                            const double term = double(w[m * ldw + k]) * scale * x[n * ldx + k];
                            e.value += term;
                            e.magnitude += std::fabs(term);
                        }
                        return e;
                    },
                    std::string(formatName(format)) + (byRows ? " rows" : " columns") + " M=" + std::to_string(c.M) +
                        " K=" + std::to_string(c.K) + " N=" + std::to_string(c.N));
            }
        }
    }
}

// The rows of a packing from a whole panel on are a packing of their own (the relative-
// position scores take only the rows a block of queries needs): products over any run of
// whole panels give exactly the rows the whole product gives.
TEST(Kernels, PackedProductsOverARunOfPanels) {
    std::mt19937 rng(78);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    for (PackedFormat format : packedFormats()) {
        const int64_t panel = packedPanelRows(format);
        ASSERT_GT(panel, 0);
        for (const int64_t K : {int64_t(32), int64_t(33), int64_t(64)}) {
            const int64_t M = 5 * panel + 7, N = 9;
            std::vector<float> w(static_cast<size_t>(M * K)), x(static_cast<size_t>(N * K));
            for (auto* v : {&w, &x})
                for (float& f : *v) f = gauss(rng);
            PackedBuffer packed(format, M, K);
            packRows(format, w.data(), K, M, K, 0.25f, packed.data());
            std::vector<float> whole(static_cast<size_t>(N * M));
            matmulPacked(format, packed.data(), M, K, x.data(), K, N, whole.data(), M);
            for (const int64_t first : {int64_t(0), panel, 3 * panel}) {
                for (const int64_t rows : {int64_t(1), panel + 3, M - first}) {
                    const auto* start =
                        static_cast<const unsigned char*>(packed.data()) + packedBytes(format, first, K);
                    std::vector<float> part(static_cast<size_t>(N * rows));
                    matmulPacked(format, start, rows, K, x.data(), K, N, part.data(), rows);
                    for (int64_t n = 0; n < N; ++n)
                        for (int64_t m = 0; m < rows; ++m)
                            ASSERT_EQ(part[n * rows + m], whole[n * M + first + m])
                                << formatName(format) << " K=" << K << " first=" << first << " rows=" << rows;
                }
            }
        }
    }
}

// Attention's probabilities times its values: softmax of each row of scores, against f64.
// Besides the bf16 products' bound, the exponentials are good to 2e-7 apiece, in each
// probability and in its row's sum, and the sum and the division round once more in f32.
TEST(Kernels, Bf16SoftmaxProductsMatchTheReference) {
    if (!bf16Products()) GTEST_SKIP() << "no bf16 products on this CPU";
    struct Case {
        int64_t M, K, N;
        float spread, offset;  // scores ~ offset + spread·N(0, 1)
    };
    const Case cases[] = {
        {64, 1500, 13, 3.0f, 0.0f},   // as in attention
        {40, 1001, 5, 1.0f, 200.0f},  // odd K; e^200 overflows unless the row's max comes off first
        {33, 33, 3, 30.0f, -50.0f},   // nearly one-hot rows
        {1, 1, 2, 1.0f, 0.0f},
    };
    std::mt19937 rng(78);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    for (const Case& c : cases) {
        const int64_t ldx = c.K + 7, ldy = c.M + 3;
        std::vector<float> w(static_cast<size_t>(c.M * c.K)), x(static_cast<size_t>(c.N * ldx));
        for (float& f : w) f = gauss(rng);
        for (float& f : x) f = c.offset + c.spread * gauss(rng);
        const std::vector<float> scores = x;
        PackedBuffer packed(PackedFormat::Bf16, c.M, c.K);
        packRows(PackedFormat::Bf16, w.data(), c.K, c.M, c.K, 1.0f, packed.data());
        std::vector<float> y(static_cast<size_t>(c.N * ldy), -7.0f);
        softmaxMatmulPacked(PackedFormat::Bf16, packed.data(), c.M, c.K, x.data(), ldx, c.N, y.data(), ldy);
        ASSERT_EQ(x, scores) << "the scores were changed";
        const double bound = packedBound(PackedFormat::Bf16, c.K) + 4e-7 + double(c.K + 2) * std::ldexp(1.0, -24);
        std::vector<std::vector<double>> p(static_cast<size_t>(c.N));  // the exact probabilities
        for (int64_t n = 0; n < c.N; ++n) {
            const float* row = x.data() + n * ldx;
            const double max = *std::max_element(row, row + c.K);
            double sum = 0;
            for (int64_t k = 0; k < c.K; ++k) sum += p[n].emplace_back(std::exp(double(row[k]) - max));
            for (double& v : p[n]) v /= sum;
        }
        expectWithin(
            y, c.N, c.M, ldy, bound,
            [&](int64_t n, int64_t m) {
                Exact e{0, 0};
                for (int64_t k = 0; k < c.K; ++k) {
                    e.value += p[n][k] * w[m * c.K + k];
                    e.magnitude += p[n][k] * std::fabs(w[m * c.K + k]);
                }
                return e;
            },
            "M=" + std::to_string(c.M) + " K=" + std::to_string(c.K) + " N=" + std::to_string(c.N));
    }
}

// bf16 rounds to nearest with ties to even, W after its scale, x as it comes, and flushes
// what lies below its normal range.
TEST(Kernels, Bf16ProductsRoundBothOperandsToNearestEven) {
    if (!bf16Products()) GTEST_SKIP() << "no bf16 products on this CPU";
    const float unit = std::ldexp(1.0f, -8);
    struct Case {
        float value, rounded;
    };
    const Case cases[] = {
        {1 + unit, 1.0f},                                       // tie: to the even 1
        {1 + 3 * unit, 1 + 4 * unit},                           // tie: up to the even neighbour
        {1 + unit + std::ldexp(1.0f, -20), 1 + 2 * unit},       // just past the tie
        {-(1 + 3 * unit), -(1 + 4 * unit)},                     // sign kept
        {std::numeric_limits<float>::denorm_min() * 64, 0.0f},  // subnormal: flushed
    };
    const float one = 1.0f;
    PackedBuffer packed(PackedFormat::Bf16, 1, 1);
    for (const Case& c : cases) {
        const float doubled = 2 * c.value;
        float y = std::nanf("");
        packRows(PackedFormat::Bf16, &doubled, 1, 1, 1, 0.5f, packed.data());
        matmulPacked(PackedFormat::Bf16, packed.data(), 1, 1, &one, 1, 1, &y, 1);
        EXPECT_EQ(y, c.rounded) << "W = " << c.value;
        packColumns(PackedFormat::Bf16, &one, 1, 1, 1, packed.data());
        matmulPacked(PackedFormat::Bf16, packed.data(), 1, 1, &c.value, 1, 1, &y, 1);
        EXPECT_EQ(y, c.rounded) << "x = " << c.value;
    }
}

TEST(Kernels, MatmulRejectsRowsTheTypeCannotHold) {
    ThreadPool pool(1);
    float x[64] = {}, y[4] = {};
    uint8_t W[256] = {};
    EXPECT_THROW(matmul(WeightType::Q8_0, W, 1, 48, x, 1, y, pool), std::invalid_argument);
    EXPECT_THROW(matmul(WeightType(4), W, 1, 32, x, 1, y, pool), std::invalid_argument);
    EXPECT_THROW(matmul(WeightType::F32, W, -1, 4, x, 1, y, pool), std::invalid_argument);
    EXPECT_NO_THROW(matmul(WeightType::F32, W, 0, 4, x, 1, y, pool));
}

TEST(ThreadPool, CoversEveryIndexOnceAndPropagatesErrors) {
    ThreadPool pool(2);
    EXPECT_EQ(pool.size(), 2);
    for (int64_t n : {0, 1, 2, 3, 7, 8, 9, 1000, 100003}) {
        std::vector<std::atomic<int>> hits(static_cast<size_t>(n));
        for (int repeat = 0; repeat < 3; ++repeat)
            pool.parallelFor(n, [&](int64_t begin, int64_t end) {
                ASSERT_LT(begin, end);
                for (int64_t i = begin; i < end; ++i) hits[i].fetch_add(1);
            });
        for (int64_t i = 0; i < n; ++i) ASSERT_EQ(hits[i].load(), 3) << "n=" << n << " i=" << i;
    }
    // A nested loop runs inline on whichever thread reaches it.
    std::atomic<int64_t> total{0};
    pool.parallelFor(4, [&](int64_t begin, int64_t end) {
        for (int64_t i = begin; i < end; ++i) pool.parallelFor(10, [&](int64_t b, int64_t e) { total += e - b; });
    });
    EXPECT_EQ(total.load(), 40);
    EXPECT_THROW(pool.parallelFor(100,
                                  [](int64_t begin, int64_t) {
                                      if (begin > 50) throw std::runtime_error("task failed");
                                  }),
                 std::runtime_error);
    // The pool stays usable after a failed loop.
    std::atomic<int64_t> after{0};
    pool.parallelFor(100, [&](int64_t b, int64_t e) { after += e - b; });
    EXPECT_EQ(after.load(), 100);
}

}  // namespace
}  // namespace murmelo::engine::kernels
