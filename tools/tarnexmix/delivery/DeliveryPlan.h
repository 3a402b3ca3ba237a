// How tarnexmix feeds the mixer so that the mix comes out complete and exact: the buffer size
// both sources use, and what each input's offset turns into (silence the mixer inserts, or
// audio delivered and then dropped by the mixer).
#ifndef TARNEXMIX_DELIVERYPLAN_H
#define TARNEXMIX_DELIVERYPLAN_H

#include "WavFormat.h"

#include <cstdint>
#include <string>

// Longest delay (positive offset) the tool asks of the mixer: it holds 32 seconds per input,
// and the delay's silence must fit beside the audio that follows it.
constexpr double kMaxDelaySeconds = 30.0;

// The buffer both sources deliver, every one the same size (the padded last one too), so that
// the mixer measures exactly the same rate on both inputs and leaves input 1 unresampled.
struct BufferShape {
    std::uint32_t frames = 0;
    std::uint32_t values = 0;
    std::uint32_t bytes = 0;
    // 100 ns units, exact: frames x 10^7 / rate is whole.
    std::int64_t duration = 0;
};

// Up to two seconds of audio: every buffer costs the sources a turn and the mixer's receive path
// a clock advise and a wake-up, so fewer and longer buffers mix faster (two 10-minute files mix
// in about two thirds of the time of one-second buffers, and about half that of half-second
// ones). A whole number of 100 ns units long, an even number of frames for mono (the mixer moves
// input 1 in frames of at least two values).
BufferShape ChooseBufferShape(const WavFormat& format);

// One input's part of the mix. The source's stream starts at input frame `firstFrame` (frames
// before 0 are silence) and runs on past the file's end with silence for as long as it is asked.
struct InputPlan {
    // Positive offset: frames of silence the mixer inserts before the input (AdjustInputOffset
    // with a positive amount, on the input's empty ring).
    std::uint64_t delayFrames = 0;
    // Negative offset: frames of the input left out. They, and the silence that pads them to
    // whole buffers, are delivered first and dropped again with AdjustInputOffset.
    std::uint64_t skipFrames = 0;
    // Buffers delivered and then dropped before the mix starts.
    std::uint64_t prerollBuffers = 0;
    std::int64_t firstFrame = 0;
    // The offset leaves nothing of this input inside the output: it contributes silence.
    bool silent = false;
};

struct DeliveryPlan {
    WavFormat format;
    BufferShape buffer;
    // One mixing pass: one second, all channels.
    std::uint32_t chunkValues = 0;
    // The output: exactly INPUT0's frames.
    std::uint64_t outputFrames = 0;
    InputPlan inputs[2];
};

// Offsets in seconds are rounded to whole frames. A delay reaching past the output's end, or a
// skip past the input's end, leaves that input silent. False, with `message` naming the option,
// for a delay above kMaxDelaySeconds that still matters.
bool MakeDeliveryPlan(const WavFormat& format, std::uint64_t input0Frames,
                      std::uint64_t input1Frames, double offset0Seconds, double offset1Seconds,
                      DeliveryPlan& plan, std::string& message);

// The IMixerControl::AdjustInputOffset amount that moves an input by exactly `values` 16-bit
// values at this byte rate (the mixer truncates amount x avgBytesPerSec; half a value of margin
// keeps rounding from losing one).
double OffsetAmountForValues(std::uint64_t values, std::uint32_t avgBytesPerSec);

#endif
