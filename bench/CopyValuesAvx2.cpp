// Compiled for AVX2 (this file alone).
#include "CopyValues.h"

#include "CpuFeatures.h"

#if TARNEX_X86

#include <immintrin.h>

void XorValuesAvx2(const int16_t* values0, const int16_t* values1, int16_t* output, int32_t count)
{
    int32_t i = 0;
    // Comparing count - i, not i + 32 with count, cannot overflow near the top of int32_t; a count
    // of zero skips both loops.
    for (; count - i >= 32; i += 32) {
        const auto* const in0 = reinterpret_cast<const __m256i*>(values0 + i);
        const auto* const in1 = reinterpret_cast<const __m256i*>(values1 + i);
        auto* const out = reinterpret_cast<__m256i*>(output + i);
        _mm256_storeu_si256(out,
                            _mm256_xor_si256(_mm256_loadu_si256(in0), _mm256_loadu_si256(in1)));
        _mm256_storeu_si256(
            out + 1, _mm256_xor_si256(_mm256_loadu_si256(in0 + 1), _mm256_loadu_si256(in1 + 1)));
    }
    // At most 31 values are left here: of 882, 27 passes take 864 and this loop 18.
    for (; i < count; ++i) {
        output[i] = static_cast<int16_t>(values0[i] ^ values1[i]);
    }
}

#else

// XorValues names this function on every target, so builds without TARNEX_X86 still need a
// definition to link.
void XorValuesAvx2(const int16_t* values0, const int16_t* values1, int16_t* output, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        output[i] = static_cast<int16_t>(values0[i] ^ values1[i]);
    }
}

#endif
