// What tarnexmix's two sources deliver so that the mix comes out complete and exact: the output's
// length, the buffer both use, and each input's place on the output's timeline.
#ifndef TARNEXMIX_DELIVERYPLAN_H
#define TARNEXMIX_DELIVERYPLAN_H

#include <cstdint>

#include "MixOptions.h"
#include "WavFormat.h"

// The longest buffer a source delivers, in seconds.
constexpr std::uint32_t kMaxBufferSeconds = 2;

// The buffer both sources deliver, every one the same size but the stream's last, so that the
// mixer measures exactly the same rate on both inputs and leaves input 1 unresampled. Counted in
// 64 bits: the reader takes byte rates up to 2^32 - 1, and two seconds of those pass 32 bits.
struct BufferShape {
    std::uint64_t frames = 0;
    std::uint64_t values = 0;
    std::uint64_t bytes = 0;
    // 100 ns units, exact: frames x 10^7 / rate is whole.
    std::int64_t duration = 0;
};

// kMaxBufferSeconds of audio: every buffer costs the mixer's receive path a clock advise and a
// wake-up, so fewer and longer buffers mix faster (two 10-minute files mix in about two thirds
// of the time of one-second buffers, and about half that of half-second ones).
BufferShape ChooseBufferShape(const WavFormat& format);

// One input on the output's timeline: silence for delayFrames, then audioFrames of the file from
// frame skipFrames on, then silence. Offsets are rounded to whole frames.
struct InputPlan {
    std::uint64_t delayFrames = 0;
    std::uint64_t skipFrames = 0;
    std::uint64_t audioFrames = 0;

    // The input's length with its offset, as every --duration mode counts it.
    std::uint64_t EffectiveFrames() const { return delayFrames + audioFrames; }
};

struct DeliveryPlan {
    WavFormat format;
    BufferShape buffer;
    // The frames written: INPUT0's effective length for DurationMode::First, else the longest
    // or the shortest effective length. Also the frames each source delivers before its end of
    // stream.
    std::uint64_t outputFrames = 0;
    InputPlan inputs[2];
};

// Huge offsets saturate; the output's size is for the caller to check.
DeliveryPlan MakeDeliveryPlan(const WavFormat& format, const std::uint64_t inputFrames[2],
                              const double offsetSeconds[2], DurationMode duration);

// One buffer of input `input` from stream frame `first` on, as it is filled: silence, then
// frames of the file, then silence.
struct BufferFill {
    std::uint64_t leadingSilence = 0;
    std::uint64_t audio = 0;
    std::uint64_t trailingSilence = 0;
};
BufferFill FillOf(const InputPlan& input, std::uint64_t first, std::uint64_t frames);

// The time stamps of stream frames [first, first + frames) in 100 ns units: exact where the
// frames' times are whole (every buffer's start), else rounded to the nearest.
struct BufferTimes {
    std::int64_t start = 0;
    std::int64_t end = 0;
};
BufferTimes TimesOf(std::uint32_t sampleRate, std::uint64_t first, std::uint64_t frames);

#endif
