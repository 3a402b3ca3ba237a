#include "CpuFeatures.h"

bool CpuHasAvx2()
{
#if TARNEX_X86
    uint32_t features[4] = {};
    ReadCpuid(1, 0, features);
    const bool osSavesState = (features[2] & (1u << 27)) != 0;
    const bool hasAvx = (features[2] & (1u << 28)) != 0;
    if (!osSavesState || !hasAvx) {
        return false;
    }
    // Both the SSE and the upper AVX halves of the registers must survive a thread switch.
    if ((ReadEnabledRegisterState() & 0x6) != 0x6) {
        return false;
    }
    uint32_t extended[4] = {};
    ReadCpuid(7, 0, extended);
    return (extended[1] & (1u << 5)) != 0;
#else
    return false;
#endif
}
