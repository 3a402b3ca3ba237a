// What the processor offers the mixing kernels (SSE2, AVX2), asked once.
#ifndef TARNEX_ENGINE_CPUFEATURES_H
#define TARNEX_ENGINE_CPUFEATURES_H

// The one place for compiler-specific processor queries and instruction-set macros.

#include <cstdint>

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__) || defined(_M_IX86)
#define TARNEX_X86 1
#else
#define TARNEX_X86 0
#endif

// SSE2 is in the baseline of every x86 build (the 32-bit build compiles the engine with it), so
// its kernels need no run-time test.
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define TARNEX_SSE2 1
#else
#define TARNEX_SSE2 0
#endif

#if TARNEX_X86
#if defined(_MSC_VER)
#include <intrin.h>
#else
#include <cpuid.h>
#endif

// Registers eax, ebx, ecx, edx of cpuid for leaf and subleaf; all 0 for a leaf beyond the
// processor's highest.
inline void ReadCpuid(uint32_t leaf, uint32_t subleaf, uint32_t registers[4])
{
#if defined(_MSC_VER)
    int highest[4] = {};
    __cpuid(highest, 0);
    if (leaf > static_cast<uint32_t>(highest[0])) {
        registers[0] = registers[1] = registers[2] = registers[3] = 0;
        return;
    }
    int values[4] = {};
    __cpuidex(values, static_cast<int>(leaf), static_cast<int>(subleaf));
    for (int i = 0; i < 4; ++i) {
        registers[i] = static_cast<uint32_t>(values[i]);
    }
#else
    if (leaf > static_cast<uint32_t>(__get_cpuid_max(0, nullptr))) {
        registers[0] = registers[1] = registers[2] = registers[3] = 0;
        return;
    }
    unsigned int eax = 0;
    unsigned int ebx = 0;
    unsigned int ecx = 0;
    unsigned int edx = 0;
    __cpuid_count(leaf, subleaf, eax, ebx, ecx, edx);
    registers[0] = eax;
    registers[1] = ebx;
    registers[2] = ecx;
    registers[3] = edx;
#endif
}

// The register state the operating system saves (XCR0). Only valid when cpuid reports OSXSAVE.
inline uint64_t ReadEnabledRegisterState()
{
#if defined(_MSC_VER)
    return _xgetbv(0);
#else
    // The intrinsic would need the whole file compiled for XSAVE.
    uint32_t low = 0;
    uint32_t high = 0;
    __asm__ __volatile__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (static_cast<uint64_t>(high) << 32) | low;
#endif
}
#endif

// The processor has AVX2 and the operating system saves the 256-bit registers.
bool CpuHasAvx2();
// The processor has the fused multiply-add instructions on 256-bit registers (FMA3), which
// every AVX2 processor made so far has, but which cpuid reports on its own.
bool CpuHasFma();

#endif
