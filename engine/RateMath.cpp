/*
 * Stateless arithmetic that turns counted values and 100 ns durations into a resampling ratio, and
 * lengths into durations and wait times.
 */
#include "RateMath.h"

#include <algorithm>
#include <cmath>

double RateRatio(double values0, double duration0, double values1, double duration1)
{
    return (values0 / duration0) / (values1 / duration1);
}

double MeasuredRatio(double values0, double duration0, double values1, double duration1)
{
    // Negated comparisons also catch NaN.
    if (!(values0 > 0.0) || !(duration0 > 0.0)) {
        return 1.0;
    }
    const double ratio = RateRatio(values0, duration0, values1, duration1);
    // Durations 10000000 and 10000001 with equal values give about 1.0000001, within the tolerance
    // of 0.0000002, hence 1. A zero duration1 would make the tolerance infinite and pass off a
    // ratio of 0 as 1.
    if (duration1 > 0.0 && std::fabs(ratio - 1.0) <= 2.0 / std::min(duration0, duration1)) {
        return 1.0;
    }
    return ratio;
}

int64_t DurationOfBytes(int64_t byteCount, uint32_t avgBytesPerSec)
{
    if (avgBytesPerSec == 0 || byteCount <= 0) {
        return 0;
    }
    // byteCount is a 32-bit buffer length, so the product stays within 64 bits.
    return byteCount * 10000000 / static_cast<int64_t>(avgBytesPerSec);
}

uint32_t PacingTimeoutMilliseconds(int64_t duration)
{
    // Truncates: 9999 units give 0 ms, so no wait.
    const int64_t milliseconds = duration / 10000;
    if (milliseconds <= 0) {
        return 0;
    }
    constexpr int64_t kLongestFiniteWait = 0xFFFFFFFE;
    return static_cast<uint32_t>(milliseconds < kLongestFiniteWait ? milliseconds
                                                                   : kLongestFiniteWait);
}
