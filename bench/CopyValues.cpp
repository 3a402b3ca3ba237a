/*
 * Runs the XOR of two arrays at a width settled on the first call, and the label printed beside
 * the figures comes from that same choice, so it names the loop that was timed.
 */
#include "CopyValues.h"

#include "CpuFeatures.h"

#if TARNEX_SSE2
#include <emmintrin.h>
#endif

namespace {

void XorValuesNarrow(const int16_t* values0, const int16_t* values1, int16_t* output, int32_t count)
{
    int32_t i = 0;
#if TARNEX_SSE2
    // Of 882 values, 55 passes take 880 and the scalar loop the last 2; unaligned loads let the
    // arrays start anywhere.
    for (; count - i >= 16; i += 16) {
        const auto* const in0 = reinterpret_cast<const __m128i*>(values0 + i);
        const auto* const in1 = reinterpret_cast<const __m128i*>(values1 + i);
        auto* const out = reinterpret_cast<__m128i*>(output + i);
        _mm_storeu_si128(out, _mm_xor_si128(_mm_loadu_si128(in0), _mm_loadu_si128(in1)));
        _mm_storeu_si128(out + 1,
                         _mm_xor_si128(_mm_loadu_si128(in0 + 1), _mm_loadu_si128(in1 + 1)));
    }
#endif
    for (; i < count; ++i) {
        output[i] = static_cast<int16_t>(values0[i] ^ values1[i]);
    }
}

bool UseAvx2()
{
    // Static, so that timed calls don't repeat the processor query.
    static const bool avx2 = CpuHasAvx2();
    return avx2;
}

} // namespace

void XorValues(const int16_t* values0, const int16_t* values1, int16_t* output, int32_t count)
{
    if (UseAvx2()) {
        XorValuesAvx2(values0, values1, output, count);
    } else {
        XorValuesNarrow(values0, values1, output, count);
    }
}

const char* XorValuesWidth()
{
    return UseAvx2() ? "AVX2" : (TARNEX_SSE2 ? "SSE2" : "scalar");
}
