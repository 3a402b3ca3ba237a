/*
 * Accumulates the peak, the number of values at the limits and the total number of values over
 * successive blocks of 16-bit audio, and gives the peak in decibels. Add scans a block eight
 * values at a time where SSE2 is available, takes the rest singly and then merges the block's
 * results into the members, so the way a stream is cut into blocks does not change the totals.
 */
#include "MixSummary.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void MixSummary::Add(const std::int16_t* values, std::size_t count)
{
    std::int16_t lowest = 0;
    std::int16_t highest = 0;
    std::uint64_t atLimit = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Eight values at a time; the limit counts run in 16-bit lanes for a bounded stretch.
    constexpr std::size_t kStretchValues = 8 * 8192;
    __m128i low = _mm_setzero_si128();
    __m128i high = _mm_setzero_si128();
    const __m128i top = _mm_set1_epi16(32767);
    const __m128i bottom = _mm_set1_epi16(-32768);
    while (count - i >= 8) {
        // Each step of eight adds at most one to a lane, so a stretch adds at most 8192, well
        // within the 65535 a lane can hold.
        const std::size_t stretchEnd = i + std::min(kStretchValues, (count - i) / 8 * 8);
        __m128i limits = _mm_setzero_si128();
        for (; i < stretchEnd; i += 8) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i));
            low = _mm_min_epi16(low, block);
            high = _mm_max_epi16(high, block);
            // A match compares as -1, so subtracting it counts one up.
            limits = _mm_sub_epi16(limits, _mm_cmpeq_epi16(block, top));
            limits = _mm_sub_epi16(limits, _mm_cmpeq_epi16(block, bottom));
        }
        alignas(16) std::uint16_t limitLanes[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(limitLanes), limits);
        for (const std::uint16_t lane : limitLanes) {
            atLimit += lane;
        }
    }
    alignas(16) std::int16_t lowLanes[8];
    alignas(16) std::int16_t highLanes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lowLanes), low);
    _mm_store_si128(reinterpret_cast<__m128i*>(highLanes), high);
    for (int lane = 0; lane < 8; ++lane) {
        lowest = std::min(lowest, lowLanes[lane]);
        highest = std::max(highest, highLanes[lane]);
    }
#endif
    // Takes the last 0 to 7 values after the SSE2 loop, or the whole block without it.
    for (; i < count; ++i) {
        const std::int16_t value = values[i];
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
        atLimit += static_cast<std::uint64_t>((value == 32767) | (value == -32768));
    }
    // Both extremes started at 0, so neither has the wrong sign here. Widening before the negation
    // lets -32768 become 32768, which 16 signed bits cannot hold.
    const std::uint32_t magnitude = std::max<std::uint32_t>(
        static_cast<std::uint32_t>(highest), static_cast<std::uint32_t>(-std::int32_t{lowest}));
    peakValue = std::max(peakValue, magnitude);
    fullScaleCount += atLimit;
    valueCount += count;
}

double MixSummary::PeakDbfs() const
{
    if (peakValue == 0) {
        return -std::numeric_limits<double>::infinity();
    }
    return 20.0 * std::log10(static_cast<double>(peakValue) / 32768.0);
}
