/*
 * Computes the expected mix one value pair at a time in plain double arithmetic, for results to be
 * compared against.
 */
#include "ExactMix.h"

#include <cmath>

std::size_t MixExpected(const std::int16_t* input0, const std::int16_t* input1,
                        std::int16_t* output, std::size_t count, double gain0, double gain1)
{
    std::size_t clipped = 0;
    for (std::size_t i = 0; i < count; ++i) {
        double sum = 0.0;
        sum += static_cast<double>(input0[i]) * gain0;
        sum += static_cast<double>(input1[i]) * gain1;
        if (std::isnan(sum)) {
            // As the mixer: a sum that is not a number becomes 0.
            output[i] = 0;
            continue;
        }
        // Counting uses the truncated sum: 32767.9 becomes 32767 and is not counted, though the
        // clamp below still lowers it, while 32768.0 is counted.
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
