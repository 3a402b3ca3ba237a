#include "DeliveryPlan.h"

#include <cmath>
#include <cstdio>
#include <numeric>

namespace {

constexpr std::uint64_t kUnitsPerSecond = 10000000; // REFERENCE_TIME units

// Frames for |seconds|, rounded to the nearest frame; huge values saturate.
std::uint64_t FramesOf(double seconds, std::uint32_t sampleRate)
{
    const double frames = std::round(std::fabs(seconds) * static_cast<double>(sampleRate));
    constexpr double kLimit = 4.0e18;
    return frames >= kLimit ? static_cast<std::uint64_t>(kLimit)
                            : static_cast<std::uint64_t>(frames);
}

std::string SecondsText(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

} // namespace

BufferShape ChooseBufferShape(const WavFormat& format)
{
    const std::uint64_t rate = format.sampleRate;
    const std::uint32_t channels = format.channels;
    BufferShape shape;
    if (rate == 0) {
        return shape;
    }
    // Frames whose duration is a whole number of 100 ns units come in multiples of `unit`.
    const std::uint64_t unit = rate / std::gcd<std::uint64_t>(rate, kUnitsPerSecond);
    std::uint64_t step = unit;
    // Mono frames are moved in pairs by the mixer's input 1: an odd value would be left behind.
    if (channels == 1 && step % 2 != 0) {
        step *= 2;
    }
    // The longest such buffer within two seconds; as unit divides the rate, there always is one.
    const std::uint64_t frames = 2 * rate / step * step;
    shape.duration = static_cast<std::int64_t>(frames * kUnitsPerSecond / rate);
    shape.frames = static_cast<std::uint32_t>(frames);
    shape.values = static_cast<std::uint32_t>(frames * channels);
    shape.bytes = shape.values * 2;
    return shape;
}

bool MakeDeliveryPlan(const WavFormat& format, std::uint64_t input0Frames,
                      std::uint64_t input1Frames, double offset0Seconds, double offset1Seconds,
                      DeliveryPlan& plan, std::string& message)
{
    plan = DeliveryPlan();
    message.clear();
    plan.format = format;
    plan.buffer = ChooseBufferShape(format);
    plan.chunkValues = format.avgBytesPerSec / 2;
    plan.outputFrames = input0Frames;

    const double offsets[2] = {offset0Seconds, offset1Seconds};
    const std::uint64_t inputFrames[2] = {input0Frames, input1Frames};
    const std::uint64_t maxDelayFrames =
        static_cast<std::uint64_t>(kMaxDelaySeconds) * format.sampleRate;
    const std::uint64_t bufferFrames = plan.buffer.frames;
    for (int k = 0; k < 2; ++k) {
        InputPlan& input = plan.inputs[k];
        const std::uint64_t frames = FramesOf(offsets[k], format.sampleRate);
        if (frames == 0) {
            continue;
        }
        if (offsets[k] > 0.0) {
            if (frames >= plan.outputFrames) {
                input.silent = true;
            } else if (frames > maxDelayFrames) {
                message = "--offset" + std::to_string(k) + " " + SecondsText(offsets[k]) +
                          ": the mixer holds 32 seconds of each input, so a delay can be at most " +
                          SecondsText(kMaxDelaySeconds) + " seconds";
                return false;
            } else {
                input.delayFrames = frames;
            }
        } else if (frames >= inputFrames[k]) {
            input.silent = true;
        } else {
            input.skipFrames = frames;
            input.prerollBuffers = (frames + bufferFrames - 1) / bufferFrames;
            input.firstFrame = static_cast<std::int64_t>(frames) -
                               static_cast<std::int64_t>(input.prerollBuffers * bufferFrames);
        }
    }
    // Input 1's audio is only taken in once input 0 has delivered something (its rate is the
    // reference), so input 0 then leads with one buffer of silence, which is dropped too.
    if (plan.inputs[1].prerollBuffers > 0 && plan.inputs[0].prerollBuffers == 0) {
        plan.inputs[0].prerollBuffers = 1;
        plan.inputs[0].firstFrame = -static_cast<std::int64_t>(bufferFrames);
    }
    return true;
}

double OffsetAmountForValues(std::uint64_t values, std::uint32_t avgBytesPerSec)
{
    return (static_cast<double>(values) + 0.5) / static_cast<double>(avgBytesPerSec);
}
