// The exact mix of two whole streams, each shifted on the output's timeline: the tests' one model
// of where each input's values land and of how long the output is.
#ifndef TARNEX_TESTS_SHIFTEDSTREAMS_H
#define TARNEX_TESTS_SHIFTEDSTREAMS_H

#include <cstdint>
#include <vector>

// The output's length, as ffmpeg's amix option "duration" counts it.
enum class MixLength {
    First,    // input 0's shifted length
    Longest,  // the longer of the two shifted lengths
    Shortest, // the shorter of them
};

// One input of the mix. The shift is in values: a positive shift delays the stream by that much
// silence, a negative one skips its first -shift values. Its shifted length is its length plus
// the shift, and at least 0.
struct ShiftedStream {
    const std::vector<std::int16_t>& values;
    std::int64_t shift;
    double gain;
};

// Output value t is ExactMixValue(input0[t - shift0], input1[t - shift1], gain0, gain1), where a
// value outside a stream is silence, for every t of the length asked for.
std::vector<std::int16_t> MixOfShiftedStreams(const ShiftedStream& input0,
                                              const ShiftedStream& input1, MixLength length);

#endif
