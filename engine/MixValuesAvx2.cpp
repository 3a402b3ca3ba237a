// Compiled for AVX2 (this file alone); runs only where CpuHasAvx2(). It uses no inline function
// that other files use too, so the linker can never pick an AVX2 copy of one for code that runs
// everywhere.
#include "MixValuesKernels.h"

#if TARNEX_X86

#include <immintrin.h>

#include "MixValues.h"

namespace {

// Mixes four values of each input, read from memory; four truncated sums back as 32-bit
// integers. Clipping below -32768 is left to the saturating narrowing.
inline __m128i MixFour(const int16_t* values0, const int16_t* values1, __m256d gain0, __m256d gain1,
                       __m256d top)
{
    const __m256d doubles0 = _mm256_cvtepi32_pd(
        _mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(values0))));
    const __m256d doubles1 = _mm256_cvtepi32_pd(
        _mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(values1))));
    const __m256d sum =
        _mm256_add_pd(_mm256_mul_pd(doubles0, gain0), _mm256_mul_pd(doubles1, gain1));
    return _mm256_cvttpd_epi32(_mm256_min_pd(sum, top));
}

// Exact sums in 1/16384 steps (32-bit integers) divided by 16384, truncating toward zero.
inline __m256i TruncatedSteps(__m256i sums)
{
    const __m256i roundUp = _mm256_and_si256(_mm256_srai_epi32(sums, 31), _mm256_set1_epi32(16383));
    return _mm256_srai_epi32(_mm256_add_epi32(sums, roundUp), 14);
}

} // namespace

void MixValuesAvx2(const int16_t* values0, const int16_t* values1, double gain0, double gain1,
                   int16_t* output, int32_t count)
{
    const __m256d gains0 = _mm256_set1_pd(gain0);
    const __m256d gains1 = _mm256_set1_pd(gain1);
    const __m256d top = _mm256_set1_pd(32767.0);
    int32_t i = 0;
    for (; count - i >= 16; i += 16) {
        const __m128i first =
            _mm_packs_epi32(MixFour(values0 + i, values1 + i, gains0, gains1, top),
                            MixFour(values0 + i + 4, values1 + i + 4, gains0, gains1, top));
        const __m128i second =
            _mm_packs_epi32(MixFour(values0 + i + 8, values1 + i + 8, gains0, gains1, top),
                            MixFour(values0 + i + 12, values1 + i + 12, gains0, gains1, top));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(output + i), first);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(output + i + 8), second);
    }
    for (; count - i >= 4; i += 4) {
        const __m128i four = MixFour(values0 + i, values1 + i, gains0, gains1, top);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(output + i), _mm_packs_epi32(four, four));
    }
    if (i < count) {
        MixValuesScalar(values0 + i, values1 + i, gain0, gain1, output + i, count - i);
    }
}

void MixValuesAvx2Integer(const int16_t* values0, const int16_t* values1, double gain0,
                          double gain1, int16_t* output, int32_t count)
{
    const __m256i gainPairs = _mm256_set1_epi32(IntegerGainPair(gain0, gain1));
    int32_t i = 0;
    for (; count - i >= 16; i += 16) {
        const __m256i block0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values0 + i));
        const __m256i block1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values1 + i));
        // Interleaving, multiply-add and narrowing all work within 128-bit halves, so the
        // narrowed values come out in their original order.
        const __m256i low = _mm256_madd_epi16(_mm256_unpacklo_epi16(block0, block1), gainPairs);
        const __m256i high = _mm256_madd_epi16(_mm256_unpackhi_epi16(block0, block1), gainPairs);
        // Saturating to 16 bits is the clip: the truncated quotient lies in -65536 .. 65536.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(output + i),
                            _mm256_packs_epi32(TruncatedSteps(low), TruncatedSteps(high)));
    }
    if (i < count) {
        MixValuesScalar(values0 + i, values1 + i, gain0, gain1, output + i, count - i);
    }
}

#endif
