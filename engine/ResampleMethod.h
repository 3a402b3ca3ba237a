// How input 1 is brought to input 0's measured rate.
#ifndef TARNEX_ENGINE_RESAMPLEMETHOD_H
#define TARNEX_ENGINE_RESAMPLEMETHOD_H

#include <cstdint>

enum class ResampleMethod : int32_t {
    // Whole frames, each output frame the input frame at or before its position (the default).
    Frames = 0,
    // A windowed-sinc interpolation of the input (SincResampler).
    BandLimited = 1,
};

#endif
