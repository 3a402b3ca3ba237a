// The mixing arithmetic: two inputs' values weighted, summed, clipped and truncated.
#ifndef TARNEX_ENGINE_MIXVALUES_H
#define TARNEX_ENGINE_MIXVALUES_H

#include <cstdint>

// output[i] = values0[i] * gain0 + values1[i] * gain1 for i < count, summed in double precision,
// clipped to -32768 .. 32767 and truncated toward zero; a sum that is not a number gives 0.
// No iteration when count <= 0. The output may not overlap the inputs.
// Runs the fastest kernel this processor has for the gains (SelectedMixKernel); every kernel
// gives exactly MixValuesScalar's results.
void MixValues(const int16_t* values0, const int16_t* values1, double gain0, double gain1,
               int16_t* output, int32_t count);

// The reference definition of the arithmetic, one value at a time.
void MixValuesScalar(const int16_t* values0, const int16_t* values1, double gain0, double gain1,
                     int16_t* output, int32_t count);

using MixFunction = void (*)(const int16_t* values0, const int16_t* values1, double gain0,
                             double gain1, int16_t* output, int32_t count);

// Scalar: any gains. Sse2, Avx2: double precision as defined, for gains with which every sum is
// finite. Sse2Integer, Avx2Integer: 32-bit integer arithmetic, for gains that are whole
// multiples of 1/16384 in [-1, 1] (0.5 and 1.0 among them), where it is exact.
enum class MixKernel { Scalar, Sse2, Avx2, Sse2Integer, Avx2Integer };

// The kernel's function, or none when this build or processor cannot run it.
MixFunction MixKernelFunction(MixKernel kernel);

// Whether the kernel gives the definition's results with these gains.
bool MixKernelTakes(MixKernel kernel, double gain0, double gain1);

// The kernel MixValues runs for these gains.
MixKernel SelectedMixKernel(double gain0, double gain1);

const char* MixKernelName(MixKernel kernel);

#endif
