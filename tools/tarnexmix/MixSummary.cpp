/*
 * Computes the mix expected from two sample blocks and, separately, measures the level of 16-bit
 * output, with MixSummary gathering peak and counts over successive Add calls.
 */
#include "MixSummary.h"

#include <cmath>
#include <limits>

std::size_t MixExpected(const std::int16_t* input0, const std::int16_t* input1,
                        std::int16_t* output, std::size_t count, double gain0, double gain1)
{
    std::size_t clipped = 0;
    for (std::size_t i = 0; i < count; ++i) {
        double sum = 0.0;
        sum += static_cast<double>(input0[i]) * gain0;
        sum += static_cast<double>(input1[i]) * gain1;
        // An infinite gain times a zero sample gives NaN, and converting that to an integer would
        // be undefined.
        if (std::isnan(sum)) {
            // As the mixer: a sum that is not a number becomes 0.
            output[i] = 0;
            continue;
        }
        // Truncated before the test, so a lost fraction is not counted as clipping: 32767.6
        // becomes 32767 and is not counted, while 32768.0 is.
        const double exact = std::trunc(sum);
        if (exact > 32767.0 || exact < -32768.0) {
            ++clipped;
        }
        if (sum < -32768.0) {
            sum = -32768.0;
        } else if (sum > 32767.0) {
            sum = 32767.0;
        }
        output[i] = static_cast<std::int16_t>(sum);
    }
    return clipped;
}

void MixSummary::Add(const std::int16_t* values, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t value = values[i];
        // Negated in 32 bits, because the magnitude of -32768 does not fit in 16.
        const std::uint32_t magnitude = static_cast<std::uint32_t>(value < 0 ? -value : value);
        if (magnitude > peakValue) {
            peakValue = magnitude;
        }
        if (value == 32767 || value == -32768) {
            ++fullScaleCount;
        }
    }
    valueCount += count;
}

double MixSummary::PeakDbfs() const
{
    if (peakValue == 0) {
        return -std::numeric_limits<double>::infinity();
    }
    return 20.0 * std::log10(static_cast<double>(peakValue) / 32768.0);
}
