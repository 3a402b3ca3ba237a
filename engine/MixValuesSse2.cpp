#include "MixValuesKernels.h"

#if TARNEX_SSE2

#include <emmintrin.h>

#include "MixValues.h"

namespace {

// Mixes two values held as 32-bit integers in the low half of each argument; the two truncated
// sums come back as 32-bit integers in the low half.
inline __m128i MixTwo(__m128i values0, __m128i values1, __m128d gain0, __m128d gain1, __m128d top)
{
    const __m128d sum = _mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(values0), gain0),
                                   _mm_mul_pd(_mm_cvtepi32_pd(values1), gain1));
    return _mm_cvttpd_epi32(_mm_min_pd(sum, top));
}

// Four values (32-bit integers) of each input; four truncated sums back.
inline __m128i MixFour(__m128i values0, __m128i values1, __m128d gain0, __m128d gain1, __m128d top)
{
    const __m128i low = MixTwo(values0, values1, gain0, gain1, top);
    const __m128i high =
        MixTwo(_mm_shuffle_epi32(values0, _MM_SHUFFLE(3, 2, 3, 2)),
               _mm_shuffle_epi32(values1, _MM_SHUFFLE(3, 2, 3, 2)), gain0, gain1, top);
    return _mm_unpacklo_epi64(low, high);
}

// Sign-extends the low (high) four 16-bit values to 32 bits.
inline __m128i LowFour(__m128i values)
{
    return _mm_srai_epi32(_mm_unpacklo_epi16(values, values), 16);
}

inline __m128i HighFour(__m128i values)
{
    return _mm_srai_epi32(_mm_unpackhi_epi16(values, values), 16);
}

// Exact sums in 1/16384 steps (32-bit integers) divided by 16384, truncating toward zero.
inline __m128i TruncatedSteps(__m128i sums)
{
    const __m128i roundUp = _mm_and_si128(_mm_srai_epi32(sums, 31), _mm_set1_epi32(16383));
    return _mm_srai_epi32(_mm_add_epi32(sums, roundUp), 14);
}

} // namespace

void MixValuesSse2(const int16_t* values0, const int16_t* values1, double gain0, double gain1,
                   int16_t* output, int32_t count)
{
    const __m128d gains0 = _mm_set1_pd(gain0);
    const __m128d gains1 = _mm_set1_pd(gain1);
    const __m128d top = _mm_set1_pd(32767.0);
    int32_t i = 0;
    for (; count - i >= 8; i += 8) {
        const __m128i block0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values0 + i));
        const __m128i block1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values1 + i));
        const __m128i low = MixFour(LowFour(block0), LowFour(block1), gains0, gains1, top);
        const __m128i high = MixFour(HighFour(block0), HighFour(block1), gains0, gains1, top);
        // Saturating to 16 bits is the lower clip: a sum below -32768 truncates to -32768 or less.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(output + i), _mm_packs_epi32(low, high));
    }
    if (i < count) {
        MixValuesScalar(values0 + i, values1 + i, gain0, gain1, output + i, count - i);
    }
}

void MixValuesSse2Integer(const int16_t* values0, const int16_t* values1, double gain0,
                          double gain1, int16_t* output, int32_t count)
{
    const __m128i gainPairs = _mm_set1_epi32(IntegerGainPair(gain0, gain1));
    int32_t i = 0;
    for (; count - i >= 8; i += 8) {
        const __m128i block0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values0 + i));
        const __m128i block1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values1 + i));
        // Pairs (value0, value1), multiplied by (n0, n1) and added: the exact sums in steps.
        const __m128i low = _mm_madd_epi16(_mm_unpacklo_epi16(block0, block1), gainPairs);
        const __m128i high = _mm_madd_epi16(_mm_unpackhi_epi16(block0, block1), gainPairs);
        // Saturating to 16 bits is the clip: the truncated quotient lies in -65536 .. 65536.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(output + i),
                         _mm_packs_epi32(TruncatedSteps(low), TruncatedSteps(high)));
    }
    if (i < count) {
        MixValuesScalar(values0 + i, values1 + i, gain0, gain1, output + i, count - i);
    }
}

#endif
