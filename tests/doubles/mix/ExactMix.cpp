/*
 * Computes expected mixer output one value pair at a time in plain double arithmetic. The
 * single-value and the array function share the same sum and clipping helpers, so they cannot
 * disagree.
 */
#include "ExactMix.h"

#include <cmath>

namespace {

double ExactSum(std::int16_t value0, std::int16_t value1, double gain0, double gain1)
{
    double sum = 0.0;
    sum += static_cast<double>(value0) * gain0;
    sum += static_cast<double>(value1) * gain1;
    return sum;
}

std::int16_t ClippedValue(double sum)
{
    if (std::isnan(sum)) {
        // As the mixer: converting a NaN to an integer would be undefined.
        return 0;
    }
    // Clipping comes before the cast because converting an out-of-range double to int16_t is
    // undefined.
    if (sum < -32768.0) {
        sum = -32768.0;
    } else if (sum > 32767.0) {
        sum = 32767.0;
    }
    return static_cast<std::int16_t>(sum);
}

} // namespace

std::int16_t ExactMixValue(std::int16_t value0, std::int16_t value1, double gain0, double gain1)
{
    return ClippedValue(ExactSum(value0, value1, gain0, gain1));
}

std::size_t MixExpected(const std::int16_t* input0, const std::int16_t* input1,
                        std::int16_t* output, std::size_t count, double gain0, double gain1)
{
    std::size_t clipped = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Truncating first keeps harmless fractions out of the count: 32767.5 becomes 32767 and is
        // not counted, while 32768.0 is.
        const double sum = ExactSum(input0[i], input1[i], gain0, gain1);
        // A NaN fails both tests: it is not counted.
        const double exact = std::trunc(sum);
        if (exact > 32767.0 || exact < -32768.0) {
            ++clipped;
        }
        // Written only after both inputs were read at i, so mixing in place works.
        output[i] = ClippedValue(sum);
    }
    return clipped;
}
