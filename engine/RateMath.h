// Sizes and rates derived from the format's byte rate and the inputs' accounting.
#ifndef TARNEX_ENGINE_RATEMATH_H
#define TARNEX_ENGINE_RATEMATH_H

#include <cstdint>

// Sizes and rates derived from the agreed format's byte rate and the inputs' rate accounting.
// Durations are in 100 ns units.

// The largest byte rate the engine takes: 32 times it still fits in 32 bits.
constexpr uint32_t kMaxAvgBytesPerSec = 134217727;

// Values in one mixing chunk: one second of 16-bit audio, all channels interleaved.
constexpr int32_t ChunkValues(uint32_t avgBytesPerSec)
{
    return static_cast<int32_t>(avgBytesPerSec / 2);
}

// Values each ring and each mixing scratch array holds: 32 seconds of audio.
constexpr int64_t RingCapacityValues(uint32_t avgBytesPerSec)
{
    return 16 * static_cast<int64_t>(avgBytesPerSec);
}

// Output frames per input-1 frame that bring input 1 to input 0's measured rate:
// (values0 / duration0) / (values1 / duration1). Not a number while input 0 has no data.
double RateRatio(double values0, double duration0, double values1, double duration1);

// The ratio input 1 is resampled with. Exactly 1 while input 0 has no measured rate yet (no
// values or no duration counted): both inputs carry one format, so their nominal rates agree,
// and input 1's audio is kept rather than lost. Also exactly 1 when RateRatio differs from 1 by
// no more than the time stamps' own resolution, 2 / min(duration0, duration1): each summed
// duration may be one 100 ns unit off, and a ratio a hair off 1 would repeat or drop a frame.
// Otherwise RateRatio, which may be unusable (input 1 without values or duration).
double MeasuredRatio(double values0, double duration0, double values1, double duration1);

// The duration of byteCount bytes at avgBytesPerSec; 0 when the rate is 0.
int64_t DurationOfBytes(int64_t byteCount, uint32_t avgBytesPerSec);

// A pacing wait of at most duration: duration / 10000 ms, never negative and never the
// platform's "wait forever" value (0xFFFFFFFF).
uint32_t PacingTimeoutMilliseconds(int64_t duration);

#endif
