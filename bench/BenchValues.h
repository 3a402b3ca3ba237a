#ifndef TARNEX_BENCH_BENCHVALUES_H
#define TARNEX_BENCH_BENCHVALUES_H

#include <cstdint>
#include <random>
#include <vector>

// Sizes the benchmarks share, in 16-bit values.
constexpr int32_t kTenMillisecondsValues = 882; // 44.1 kHz stereo
constexpr int32_t kOneSecondValues = 88200;     // one mixing chunk
constexpr int32_t kSixteenSecondsValues = 16 * kOneSecondValues;
// Three arrays of this size exceed any cache of this machine's class (32 MB of L3).
constexpr int32_t kBeyondCacheValues = 128 * kOneSecondValues;

// Reproducible audio-like noise over the whole 16-bit range.
inline std::vector<int16_t> NoiseValues(size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(-32768, 32767);
    std::vector<int16_t> values(count);
    for (int16_t& v : values) {
        v = static_cast<int16_t>(value(random));
    }
    return values;
}

#endif
