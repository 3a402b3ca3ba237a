#ifndef TARNEX_ENGINE_MIXVALUES_H
#define TARNEX_ENGINE_MIXVALUES_H

#include <cstdint>

// output[i] = values0[i] * gain0 + values1[i] * gain1 for i < count, summed in double precision,
// clipped to -32768 .. 32767 and truncated toward zero; a sum that is not a number gives 0.
// No iteration when count <= 0. The output may not overlap the inputs.
void MixValues(const int16_t* values0, const int16_t* values1, double gain0, double gain1,
               int16_t* output, int32_t count);

#endif
