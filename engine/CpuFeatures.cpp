#include "CpuFeatures.h"

#if TARNEX_X86
namespace {

// AVX and the operating system's saving of the 256-bit registers; features: cpuid leaf 1.
bool HasAvxState(const uint32_t features[4])
{
    const bool osSavesState = (features[2] & (1u << 27)) != 0;
    const bool hasAvx = (features[2] & (1u << 28)) != 0;
    // Both the SSE and the upper AVX halves of the registers must survive a thread switch.
    return osSavesState && hasAvx && (ReadEnabledRegisterState() & 0x6) == 0x6;
}

} // namespace
#endif

bool CpuHasFma()
{
#if TARNEX_X86
    uint32_t features[4] = {};
    ReadCpuid(1, 0, features);
    return HasAvxState(features) && (features[2] & (1u << 12)) != 0;
#else
    return false;
#endif
}

bool CpuHasAvx2()
{
#if TARNEX_X86
    uint32_t features[4] = {};
    ReadCpuid(1, 0, features);
    if (!HasAvxState(features)) {
        return false;
    }
    uint32_t extended[4] = {};
    ReadCpuid(7, 0, extended);
    return (extended[1] & (1u << 5)) != 0;
#else
    return false;
#endif
}
