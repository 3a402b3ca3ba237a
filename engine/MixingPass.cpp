#include "MixingPass.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "CheckedTime.h"
#include "InputStream.h"
#include "LivePlacement.h"
#include "LiveTiming.h"
#include "MixValues.h"
#include "OutputTimeline.h"
#include "RateMath.h"
#include "ValueStorage.h"

namespace {

// Reads count values of the ring into scratch; positions the ring lacks are silence. Under the
// ring lock.
void TakeValues(SampleRing& ring, int16_t* scratch, int32_t count)
{
    const int32_t held = std::min(ring.FillCount(), count);
    ring.Read(scratch, held);
    std::memset(scratch + held, 0, static_cast<size_t>(count - held) * sizeof(int16_t));
}

} // namespace

MixingPass::MixingPass(EngineLock& streamLock, InputStream (&streams)[2],
                       OutputTimeline& outputTimeline, LiveTiming& liveTiming,
                       LivePlacement& livePlacement)
    : ringLock(streamLock), inputs(streams), timeline(outputTimeline), timing(liveTiming),
      placement(livePlacement)
{
}

bool MixingPass::Allocate(int32_t capacity, uint32_t byteRate, double frameRate,
                          int32_t frameValues)
{
    avgBytesPerSec = byteRate;
    framesPerSecond = frameRate;
    channelValues = std::max(frameValues, 1);
    Release();
    for (std::unique_ptr<int16_t[]>& values : scratch) {
        values = AllocateValues(capacity);
        if (!values) {
            Release();
            return false;
        }
    }
    scratchValues = capacity;
    return true;
}

void MixingPass::Release()
{
    scratchValues = 0;
    for (std::unique_ptr<int16_t[]>& values : scratch) {
        values.reset();
    }
}

int32_t MixingPass::ChunkValues() const
{
    const int32_t milliseconds = timing.PassMilliseconds();
    if (milliseconds == kLongestPassMilliseconds) {
        return ::ChunkValues(avgBytesPerSec.load());
    }
    const int32_t frameValues = channelValues.load();
    const auto frames = static_cast<int32_t>(
        std::llround(framesPerSecond.load() * milliseconds / kLongestPassMilliseconds));
    return std::max(frames, 1) * frameValues;
}

bool MixingPass::DeadlineReached(int64_t now, int32_t values) const
{
    return now != kNoTime && timing.Live() && placement.Anchored() &&
           now >= placement.DeadlineOf(timeline.Position(), values);
}

PassShape MixingPass::Plan(int64_t now) const
{
    // Once its end has gone downstream, nothing follows it until a new stream (a flush, a seek,
    // a start): a stop moved later afterwards does not take the output up again.
    if (!HasStorage() || inputs[0].Flushing() || inputs[1].Flushing() || timeline.Seeking() ||
        timeline.EndDelivered()) {
        return PassShape{};
    }
    const int32_t chunk = ChunkValues();
    return ShapeNextPass(chunk, PassInput{inputs[0].Ring().FillCount(), inputs[0].Ended()},
                         PassInput{inputs[1].Ring().FillCount(), inputs[1].Ended()},
                         timeline.End(), timeline.ValuesToStop(), DeadlineReached(now, chunk));
}

int64_t MixingPass::NextDeadline() const
{
    if (!timing.Live() || !placement.Anchored() || !HasStorage()) {
        return kNoTime;
    }
    return placement.DeadlineOf(timeline.Position(), ChunkValues());
}

PassShape MixingPass::Take(PassDestination* destination, int64_t now, PassStamps* stamps,
                           bool* stamped)
{
    EngineLockGuard storageGuard(storageLock);
    int16_t* const scratch0 = scratch[0].get();
    int16_t* const scratch1 = scratch[1].get();
    PassShape taken;
    int16_t* output = nullptr;
    {
        // Both inputs' values are taken in one holding of the lock, so they start at the same
        // instant.
        EngineLockGuard ringGuard(ringLock);
        taken = Plan(now);
        if (!taken.Runs() || taken.values > scratchValues) {
            return PassShape{};
        }
        if (taken.values > 0) {
            output = destination != nullptr ? destination->Room(taken.values) : nullptr;
            if (output == nullptr) {
                return PassShape{};
            }
        }
        if (timing.Live()) {
            // A streaming input that lacks part of the pass has missed its deadline.
            for (int k = 0; k < 2; ++k) {
                const int32_t lacking = taken.values - std::min(inputs[k].Ring().FillCount(),
                                                                taken.values);
                if (!inputs[k].Ended() && lacking > 0) {
                    timing.CountGap(k, lacking / channelValues.load());
                }
            }
            if (stamps != nullptr && taken.values > 0) {
                if (!placement.Anchored()) {
                    // Nothing stamped has begun the timeline (no block came with a time, and
                    // no clock could estimate one): the pass does, ending now, or at 0.
                    const int64_t duration = placement.TimeAt(timeline.Position() + taken.values) -
                                             placement.TimeAt(timeline.Position());
                    placement.AnchorAt(timeline.Position(),
                                       now != kNoTime ? SaturatingDifference(now, duration) : 0);
                }
                *stamps = placement.TakeStamps(timeline.Position(), taken.values);
                if (stamped != nullptr) {
                    *stamped = true;
                }
            }
        }
        TakeValues(inputs[0].Ring(), scratch0, taken.values);
        TakeValues(inputs[1].Ring(), scratch1, taken.values);
        if (taken.endsStream) {
            timeline.SetEndDelivered(true);
        }
        timeline.Advance(taken.values);
    }
    if (taken.values > 0) {
        MixValues(scratch0, scratch1, Gain(0), Gain(1), output, taken.values);
    }
    return taken;
}

bool MixingPass::Run(PassOutput& output, int64_t now)
{
    const PassShape planned = Plan(now);
    if (!planned.Runs()) {
        return false;
    }
    const bool acquired = planned.values > 0 && output.Acquire();
    if (planned.values > 0 && !acquired) {
        return false;
    }
    // Until the buffer is delivered: a flush's end waits for it.
    EngineLockGuard deliveryGuard(deliveryLock);
    PassStamps stamps;
    bool stamped = false;
    const PassShape taken = Take(acquired ? &output : nullptr, now, &stamps, &stamped);
    bool goOn = false;
    if (taken.values > 0) {
        if (stamped) {
            output.Stamp(stamps);
        }
        goOn = output.Deliver(taken.values);
    } else {
        if (acquired) {
            output.Release();
        } else if (!taken.Runs()) {
            // Silence added to an ended input since the plan: plan again, with a buffer.
            goOn = Plan(now).values > 0;
        }
    }
    if (taken.endsStream) {
        output.EndOfStream();
        return false;
    }
    return goOn;
}
