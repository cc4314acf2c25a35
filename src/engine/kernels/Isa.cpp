/*
 * Finds once, through cpuid and xgetbv, which kernel variants the CPU and OS support. It then
 * picks the best one and whether bf16 products run, letting MURMELO_KERNELS cap both. Features and
 * choice are cached in function-local statics, so the environment is read only on the first call
 * to bestIsa or bf16Products.
 */
#include "Isa.h"

#include <cpuid.h>

#include <cstdlib>
#include <cstring>

namespace murmelo::engine::kernels {

namespace {

struct CpuFeatures {
    bool avx2 = false;    // with FMA, F16C and OS-enabled ymm state
    bool avx512 = false;  // F, BW, DQ, VL, VNNI with OS-enabled zmm state
    bool bf16 = false;    // AVX512_BF16 besides the above
};

uint64_t enabledStates() {
    uint32_t eax, edx;
    // xgetbv with ecx = 0 reads XCR0, the register states the OS saves on context switches.
    __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
    return (uint64_t{edx} << 32) | eax;
}

CpuFeatures detect() {
    CpuFeatures f;
    unsigned a, b, c, d;
    // Each early return leaves every feature false, which selects the scalar variant.
    if (!__get_cpuid(1, &a, &b, &c, &d)) return f;
    const bool osSaves = c & bit_OSXSAVE;
    const bool fma = c & bit_FMA, f16c = c & bit_F16C, avx = c & bit_AVX;
    if (!osSaves || !avx) return f;
    const uint64_t xcr0 = enabledStates();
    // Bits 1 and 2 are the SSE and AVX states; 0xe6 adds bits 5 to 7 for the opmask and zmm
    // states.
    const bool ymmState = (xcr0 & 0x6) == 0x6;
    const bool zmmState = (xcr0 & 0xe6) == 0xe6;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return f;
    f.avx2 = ymmState && fma && f16c && (b & bit_AVX2);
    f.avx512 = f.avx2 && zmmState && (b & bit_AVX512F) && (b & bit_AVX512BW) && (b & bit_AVX512DQ) &&
               (b & bit_AVX512VL) && (c & bit_AVX512VNNI);
    // AVX512_BF16 is reported in eax of leaf 7, subleaf 1.
    f.bf16 = f.avx512 && __get_cpuid_count(7, 1, &a, &b, &c, &d) && (a & bit_AVX512BF16);
    return f;
}

const CpuFeatures& features() {
    static const CpuFeatures f = detect();
    return f;
}

struct Choice {
    Isa isa;
    bool bf16;
};

// MURMELO_KERNELS=avx512|avx2|scalar caps the variant, to compare them or to rule one out;
// avx512 keeps every product in f32 on CPUs that would take attention's in bf16.
Choice choose() {
    Choice c{features().avx512 ? Isa::Avx512 : features().avx2 ? Isa::Avx2 : Isa::Scalar, features().bf16};
    if (const char* cap = std::getenv("MURMELO_KERNELS")) {
        // Unrecognised values change nothing. "avx2" only lowers an AVX-512 choice, so the cap
        // never raises the variant above what the CPU has.
        const bool scalar = std::strcmp(cap, "scalar") == 0, avx2 = std::strcmp(cap, "avx2") == 0;
        if (scalar)
            c.isa = Isa::Scalar;
        else if (avx2 && c.isa == Isa::Avx512)
            c.isa = Isa::Avx2;
        if (scalar || avx2 || std::strcmp(cap, "avx512") == 0) c.bf16 = false;
    }
    return c;
}

const Choice& choice() {
    static const Choice c = choose();
    return c;
}

}  // namespace

const char* isaName(Isa isa) {
    switch (isa) {
        case Isa::Scalar:
            return "scalar";
        case Isa::Avx2:
            return "avx2";
        case Isa::Avx512:
            return "avx512";
    }
    return "?";
}

// Reports raw CPU support and ignores the MURMELO_KERNELS cap.
bool isaSupported(Isa isa) {
    switch (isa) {
        case Isa::Scalar:
            return true;
        case Isa::Avx2:
            return features().avx2;
        case Isa::Avx512:
            return features().avx512;
    }
    return false;
}

Isa bestIsa() { return choice().isa; }

bool bf16Products() { return choice().bf16; }

}  // namespace murmelo::engine::kernels
