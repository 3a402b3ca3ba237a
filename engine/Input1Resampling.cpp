#include "Input1Resampling.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>

#include "FrameResampler.h"
#include "InputStream.h"
#include "LivePlacement.h"
#include "SettingsRecord.h"
#include "ValueStorage.h"

namespace {

// Beyond a factor of two either way input 1's time stamps are broken rather than drifting; the
// frame method, whose work per block the ring bounds, resamples such blocks.
constexpr double kWidestBandLimitedRatio = 2.0;

std::unique_ptr<SincResampler> MakeSincResampler(int32_t channels)
{
    try {
        // Its filter follows the output's half rate down to the lowest band-limited ratio.
        return std::make_unique<SincResampler>(channels, 1.0 / kWidestBandLimitedRatio);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// The ratio the frames held back are handed on with: a ratio broken enough to end the
// band-limited resampling must not make their look-ahead long.
double DrainRatio(double ratio)
{
    return std::min(std::max(ratio, 1.0 / kWidestBandLimitedRatio), kWidestBandLimitedRatio);
}

} // namespace

Input1Resampling::Input1Resampling(EngineLock& streamLock, InputStream& input1Stream,
                                   LivePlacement& livePlacement)
    : ringLock(streamLock), stream(input1Stream), placement(livePlacement)
{
}

bool Input1Resampling::Initialize()
{
    if (!resampleBuffer) {
        resampleBuffer = AllocateValues(kResampleBufferValues);
    }
    return resampleBuffer != nullptr;
}

bool Input1Resampling::Prepare(uint32_t blockAlign, int32_t ringCapacity)
{
    EngineLockGuard resampleGuard(resampleLock);
    ringCapacityValues = ringCapacity;
    frameValues.store(ResampleFrameValues(blockAlign), std::memory_order_relaxed);
    resamplePosition.store(0.0, std::memory_order_relaxed);
    const int32_t channels = static_cast<int32_t>(std::max<uint32_t>(blockAlign / 2, 1));
    if (!sinc || sinc->Channels() != channels || !silence) {
        silence.reset();
        sinc = MakeSincResampler(channels);
        const int32_t silenceValues = sinc ? sinc->MostLookAheadFrames() * channels : 0;
        if (sinc) {
            silence = AllocateValues(silenceValues);
        }
        if (silence) {
            std::fill_n(silence.get(), silenceValues, int16_t{0});
        }
    }
    started = false;
    mono = channels == 1;
    currentRatio.store(1.0, std::memory_order_relaxed);
    repeatedFrames.store(0, std::memory_order_relaxed);
    droppedFrames.store(0, std::memory_order_relaxed);
    return silence != nullptr;
}

bool Input1Resampling::SetMethod(ResampleMethod chosen)
{
    if (!IsKnownResampleMethod(static_cast<int32_t>(chosen))) {
        return false;
    }
    chosenMethod.store(static_cast<int32_t>(chosen));
    return true;
}

void Input1Resampling::Store(uint32_t generation, const int16_t* values, int32_t count,
                             double ratio)
{
    // Without a usable ratio (input 1's own duration or values are 0) the values stay counted
    // but none is stored.
    if (!IsUsableRatio(ratio) || !resampleBuffer) {
        return;
    }
    EngineLockGuard resampleGuard(resampleLock);
    currentRatio.store(ratio, std::memory_order_relaxed);
    const ResampleMethod wanted = MethodFor(ratio);
    if (!started || streamGeneration != generation) {
        // A new stream on input 1: it starts with the method chosen, its first frame at the
        // block's start. Whatever a block of the stream before stored on its way out (a flush
        // or stop coming between) belongs to no stream.
        resamplePosition.store(0.0, std::memory_order_relaxed);
        started = true;
        streamGeneration = generation;
        method = wanted;
        holdsValue = false;
        if (wanted == ResampleMethod::BandLimited) {
            StartBandLimited(resamplePosition.load(std::memory_order_relaxed) *
                                 FrameValues() / sinc->Channels(),
                             ratio);
        }
    }
    if (method == ResampleMethod::Frames && !StoreHeldValue(generation, values, count, ratio)) {
        return;
    }
    if (method == ResampleMethod::Frames && wanted == ResampleMethod::BandLimited) {
        SwitchOn(generation, values, count, ratio);
    } else if (method == ResampleMethod::BandLimited && wanted == ResampleMethod::Frames) {
        SwitchOff(generation, values, count, ratio);
    } else if (method == ResampleMethod::BandLimited) {
        StoreBandLimited(generation, values, count / sinc->Channels(), ratio);
    } else if (StoreFrames(generation, values, count, ratio)) {
        HoldLastValue(values, count);
    }
}

void Input1Resampling::SwitchOn(uint32_t generation, const int16_t* values, int32_t count,
                                double ratio)
{
    // The frame method takes the block's first frames, and the band-limited output, started on
    // the block itself, takes over where the frame method's next frame lies, with real frames
    // all around it: nothing is repeated or left out.
    const int32_t channels = sinc->Channels();
    const int32_t frameSize = FrameValues();
    const int32_t handover =
        std::min(HandoverFrames(ratio) * channels, count) / frameSize * frameSize;
    if (StoreFrames(generation, values, handover, ratio)) {
        const double next = resamplePosition.load(std::memory_order_relaxed);
        StartBandLimited(static_cast<double>(handover) / channels + next * frameSize / channels,
                         ratio);
        method = ResampleMethod::BandLimited;
        StoreBandLimited(generation, values, count / channels, ratio);
    }
}

void Input1Resampling::SwitchOff(uint32_t generation, const int16_t* values, int32_t count,
                                 double ratio)
{
    // The frames the band-limited output still holds back come out first, looking ahead into
    // the block; the frame method goes on from the block's start.
    const int32_t channels = sinc->Channels();
    if (!DrainBandLimited(generation, values, count / channels, ratio)) {
        return;
    }
    // Its next frame, the drain's frames of look-ahead taken, is the frame method's.
    const double next = sinc->NextOutputPosition() + HandoverFrames(DrainRatio(ratio));
    resamplePosition.store(std::max(next, 0.0) * channels / FrameValues(),
                           std::memory_order_relaxed);
    method = ResampleMethod::Frames;
    if (StoreFrames(generation, values, count, ratio)) {
        HoldLastValue(values, count);
    }
}

ResampleMethod Input1Resampling::MethodFor(double ratio) const
{
    if (Method() != ResampleMethod::BandLimited || !sinc || ratio < 1.0 / kWidestBandLimitedRatio ||
        ratio > kWidestBandLimitedRatio) {
        return ResampleMethod::Frames;
    }
    return ResampleMethod::BandLimited;
}

bool Input1Resampling::StoreFrames(uint32_t generation, const int16_t* values, int32_t count,
                                   double ratio)
{
    FrameResampler resampler(values, count, FrameValues(), ratio,
                             resamplePosition.load(std::memory_order_relaxed), ringCapacityValues);
    for (;;) {
        const int32_t produced = resampler.Next(resampleBuffer.get(), kResampleBufferValues);
        EngineLockGuard ringGuard(ringLock);
        if (!stream.IsCurrent(generation)) {
            // Stopped, flushed or renegotiated meanwhile: the rest belongs to no stream.
            return false;
        }
        if (produced == 0) {
            resamplePosition.store(resampler.CarriedPosition(), std::memory_order_relaxed);
            repeatedFrames.fetch_add(resampler.RepeatedFrames(), std::memory_order_relaxed);
            droppedFrames.fetch_add(resampler.DroppedFrames(), std::memory_order_relaxed);
            return true;
        }
        placement.Put(1, resampleBuffer.get(), produced);
    }
}

bool Input1Resampling::StoreHeldValue(uint32_t generation, const int16_t*& values, int32_t& count,
                                      double ratio)
{
    if (!holdsValue || count <= 0) {
        return true;
    }
    const int16_t pair[2] = {heldValue, values[0]};
    holdsValue = false;
    ++values;
    --count;
    return StoreFrames(generation, pair, 2, ratio);
}

void Input1Resampling::HoldLastValue(const int16_t* values, int32_t count)
{
    if (mono && count % 2 != 0) {
        heldValue = values[count - 1];
        holdsValue = true;
    }
}

void Input1Resampling::EndHeldValue()
{
    if (!holdsValue) {
        return;
    }
    holdsValue = false;
    // The stream's last value, without its pair: mixed when the pair it begins is due.
    if (resamplePosition.load(std::memory_order_relaxed) >= 1.0) {
        return;
    }
    EngineLockGuard ringGuard(ringLock);
    if (stream.IsCurrent(streamGeneration)) {
        placement.Put(1, &heldValue, 1);
    }
}

void Input1Resampling::StartBandLimited(double startFrames, double ratio)
{
    // After a reset its output begins half its taps before its input, over silence. Its first
    // frames are not heard, and the one that is lies exactly at startFrames: the offset puts
    // its frames on the same positions as the frame method's.
    const double lead = sinc->DelayFrames() + std::max(startFrames, 0.0);
    const double dropped = std::floor(lead * ratio);
    sinc->Reset(std::max(lead - dropped / ratio, 0.0));
    framesToDrop = static_cast<int64_t>(dropped);
}

bool Input1Resampling::StoreBandLimited(uint32_t generation, const int16_t* values, int32_t frames,
                                        double ratio)
{
    const int32_t channels = sinc->Channels();
    const int32_t roomFrames = kResampleBufferValues / channels;
    int32_t taken = 0;
    for (;;) {
        int32_t consumed = 0;
        const int32_t produced =
            sinc->Process(values + static_cast<std::ptrdiff_t>(taken) * channels, frames - taken,
                          ratio, resampleBuffer.get(), roomFrames, &consumed);
        taken += consumed;
        const auto dropped = static_cast<int32_t>(std::min<int64_t>(produced, framesToDrop));
        framesToDrop -= dropped;
        {
            EngineLockGuard ringGuard(ringLock);
            if (!stream.IsCurrent(generation)) {
                return false;
            }
            placement.Put(1, resampleBuffer.get() + static_cast<std::ptrdiff_t>(dropped) * channels,
                          (produced - dropped) * channels);
        }
        // With room left over, every frame its input yields has come out.
        if (produced < roomFrames) {
            return true;
        }
    }
}

int32_t Input1Resampling::HandoverFrames(double ratio) const
{
    // What Process looks ahead at this ratio, so that the output frames held back all come out
    // and none past them does.
    return sinc->LookAheadFrames(ratio);
}

bool Input1Resampling::DrainBandLimited(uint32_t generation, const int16_t* values,
                                        int32_t frames, double ratio)
{
    const double drainRatio = DrainRatio(ratio);
    const int32_t drainFrames = HandoverFrames(drainRatio);
    const int32_t aheadFrames = std::min(std::max(frames, 0), drainFrames);
    return StoreBandLimited(generation, values, aheadFrames, drainRatio) &&
           StoreBandLimited(generation, silence.get(), drainFrames - aheadFrames, drainRatio);
}

void Input1Resampling::EndStream()
{
    EngineLockGuard resampleGuard(resampleLock);
    if (started && method == ResampleMethod::BandLimited && resampleBuffer) {
        // Else the stream's last frames, held back by half the taps, would never be mixed.
        DrainBandLimited(streamGeneration, nullptr, 0, currentRatio.load(std::memory_order_relaxed));
    }
    if (started && method == ResampleMethod::Frames) {
        EndHeldValue();
    }
    started = false;
}
