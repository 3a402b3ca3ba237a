#ifndef TARNEX_FUZZ_FUZZRATIOS_H
#define TARNEX_FUZZ_FUZZRATIOS_H

#include "FrameResampler.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <limits>

// A resampling ratio: the bounds and just past them, common ones, unusable ones (zero, negative,
// not finite, denormal, huge), any double, and mostly log-uniform over the usable range.
inline double PickRatio(FuzzedDataProvider& provider)
{
    switch (provider.ConsumeIntegralInRange<int>(0, 7)) {
    case 0:
        return provider.PickValueInArray(
            {kMinResampleRatio, kMaxResampleRatio, std::nextafter(kMinResampleRatio, 0.0),
             std::nextafter(kMaxResampleRatio, 2 * kMaxResampleRatio), 1.0, 2.0, 0.5, 1.5});
    case 1:
        return provider.PickValueInArray(
            {0.0, -0.0, -1.0, std::numeric_limits<double>::infinity(),
             -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
             std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max()});
    case 2:
        return provider.ConsumeFloatingPoint<double>();
    default:
        // Log-uniform over a little more than the usable range.
        return std::exp2(provider.ConsumeFloatingPointInRange<double>(-21.0, 21.0));
    }
}

#endif
