/*
 * Works out, in whole frames, where each input's audio lies on the output's timeline and how long
 * the output is. MakeDeliveryPlan derives this from the format, file lengths and offsets. FillOf
 * then splits a buffer by one of the plan's inputs, and TimesOf stamps the same frame range. The
 * functions keep no state, so buffers may be asked about in any order.
 */
#include "DeliveryPlan.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr std::uint64_t kUnitsPerSecond = 10000000; // REFERENCE_TIME units

// Frames for |seconds|, rounded to the nearest frame; huge values saturate.
std::uint64_t FramesOf(double seconds, std::uint32_t sampleRate)
{
    const double frames = std::round(std::fabs(seconds) * static_cast<double>(sampleRate));
    // Below 2^63, so the cast is defined and a file's length can still be added to a saturated
    // delay.
    constexpr double kLimit = 4.0e18;
    return frames >= kLimit ? static_cast<std::uint64_t>(kLimit)
                            : static_cast<std::uint64_t>(frames);
}

// frame x 10^7 / rate rounded to the nearest, without overflow for any frame that fits a file.
std::int64_t TimeOfFrame(std::uint64_t frame, std::uint32_t sampleRate)
{
    const std::uint64_t rate = sampleRate;
    // Only the part of a second is multiplied, so the product stays below 2^32 x 10^7. Frame 1 at
    // 44100 Hz gives (10000000 + 22050) / 44100 = 227. The rate must not be 0, which TimesOf
    // checks first.
    const std::uint64_t part = (frame % rate * kUnitsPerSecond + rate / 2) / rate;
    return static_cast<std::int64_t>(frame / rate * kUnitsPerSecond + part);
}

} // namespace

BufferShape ChooseBufferShape(const WavFormat& format)
{
    const std::uint64_t rate = format.sampleRate;
    const std::uint64_t channels = format.channels;
    BufferShape shape;
    if (rate == 0) {
        return shape;
    }
    // Whole seconds of frames are a whole number of 100 ns units at any rate.
    shape.duration = static_cast<std::int64_t>(std::uint64_t{kMaxBufferSeconds} * kUnitsPerSecond);
    shape.frames = std::uint64_t{kMaxBufferSeconds} * rate;
    shape.values = shape.frames * channels;
    shape.bytes = shape.values * sizeof(std::int16_t);
    return shape;
}

DeliveryPlan MakeDeliveryPlan(const WavFormat& format, const std::uint64_t inputFrames[2],
                              const double offsetSeconds[2], DurationMode duration)
{
    DeliveryPlan plan;
    plan.format = format;
    plan.buffer = ChooseBufferShape(format);
    for (int k = 0; k < 2; ++k) {
        InputPlan& input = plan.inputs[k];
        const std::uint64_t frames = FramesOf(offsetSeconds[k], format.sampleRate);
        if (offsetSeconds[k] > 0.0) {
            input.delayFrames = frames;
        } else {
            // Capped at the file's length, or the subtraction below would wrap: -1.5 s at 48000 Hz
            // asks for 72000 frames, and a file of 50000 is skipped whole, leaving no audio.
            input.skipFrames = std::min(frames, inputFrames[k]);
        }
        input.audioFrames = inputFrames[k] - input.skipFrames;
    }
    const std::uint64_t effective[2] = {plan.inputs[0].EffectiveFrames(),
                                        plan.inputs[1].EffectiveFrames()};
    switch (duration) {
    case DurationMode::First:
        plan.outputFrames = effective[0];
        break;
    case DurationMode::Longest:
        plan.outputFrames = std::max(effective[0], effective[1]);
        break;
    case DurationMode::Shortest:
        plan.outputFrames = std::min(effective[0], effective[1]);
        break;
    }
    return plan;
}

BufferFill FillOf(const InputPlan& input, std::uint64_t first, std::uint64_t frames)
{
    const std::uint64_t end = first + frames;
    const std::uint64_t audioEnd = input.delayFrames + input.audioFrames;
    // With a delay of 100 and 250 audio frames, buffer [0, 200) gets 100 silent and 100 audio
    // frames, and [200, 400) gets 150 audio and 50 silent. Clamping keeps the three parts from
    // wrapping and makes them add up to the buffer.
    const std::uint64_t audioFirst = std::clamp(input.delayFrames, first, end);
    const std::uint64_t audioLast = std::clamp(audioEnd, audioFirst, end);
    BufferFill fill;
    fill.leadingSilence = audioFirst - first;
    fill.audio = audioLast - audioFirst;
    fill.trailingSilence = end - audioLast;
    return fill;
}

BufferTimes TimesOf(std::uint32_t sampleRate, std::uint64_t first, std::uint64_t frames)
{
    BufferTimes times;
    if (sampleRate == 0) {
        return times;
    }
    times.start = TimeOfFrame(first, sampleRate);
    // Taken from the absolute frame, not from start plus a length, so it equals the next buffer's
    // start and rounding never adds up.
    times.end = TimeOfFrame(first + frames, sampleRate);
    return times;
}
