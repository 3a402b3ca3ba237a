#include "MixValues.h"

void MixValues(const int16_t* values0, const int16_t* values1, double gain0, double gain1,
               int16_t* output, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        double sum = 0.0;
        sum += static_cast<double>(values0[i]) * gain0;
        sum += static_cast<double>(values1[i]) * gain1;
        if (sum < -32768.0) {
            sum = -32768.0;
        } else if (sum > 32767.0) {
            sum = 32767.0;
        }
        // A NaN passes both bounds; converting it to an integer would be undefined.
        output[i] = (sum == sum) ? static_cast<int16_t>(sum) : int16_t{0};
    }
}
