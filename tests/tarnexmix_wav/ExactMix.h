// The exact mix the mixer must compute: the tests' model of its arithmetic.
#ifndef TARNEXMIX_TESTS_EXACTMIX_H
#define TARNEXMIX_TESTS_EXACTMIX_H

#include <cstddef>
#include <cstdint>

// For `count` value pairs: output[i] = input0[i] x gain0 + input1[i] x gain1 in double, clipped
// to -32768 .. 32767, then truncated toward zero. Returns how many values clipping changed (the
// truncated exact sum lay outside the 16-bit range). `output` may be one of the inputs.
std::size_t MixExpected(const std::int16_t* input0, const std::int16_t* input1,
                        std::int16_t* output, std::size_t count, double gain0, double gain1);

#endif
