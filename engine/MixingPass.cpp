#include "MixingPass.h"

#include <algorithm>
#include <cstring>

#include "InputStream.h"
#include "MixValues.h"
#include "OutputTimeline.h"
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
                       OutputTimeline& outputTimeline)
    : ringLock(streamLock), inputs(streams), timeline(outputTimeline)
{
}

bool MixingPass::Allocate(int32_t capacity, int32_t chunk)
{
    Release();
    for (std::unique_ptr<int16_t[]>& values : scratch) {
        values = AllocateValues(capacity);
        if (!values) {
            Release();
            return false;
        }
    }
    scratchValues = capacity;
    chunkValues = chunk;
    return true;
}

void MixingPass::Release()
{
    scratchValues = 0;
    for (std::unique_ptr<int16_t[]>& values : scratch) {
        values.reset();
    }
}

PassShape MixingPass::Plan() const
{
    if (!HasStorage() || inputs[0].Flushing() || inputs[1].Flushing() || timeline.Seeking()) {
        return PassShape{};
    }
    return ShapeNextPass(chunkValues.load(),
                         PassInput{inputs[0].Ring().FillCount(), inputs[0].Ended()},
                         PassInput{inputs[1].Ring().FillCount(), inputs[1].Ended()},
                         timeline.End(), timeline.ValuesToStop());
}

PassShape MixingPass::Take(PassDestination* destination)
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
        taken = Plan();
        if (!taken.Runs() || taken.values > scratchValues) {
            return PassShape{};
        }
        if (taken.values > 0) {
            output = destination != nullptr ? destination->Room(taken.values) : nullptr;
            if (output == nullptr) {
                return PassShape{};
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

bool MixingPass::Run(PassOutput& output)
{
    const PassShape planned = Plan();
    if (!planned.Runs()) {
        return false;
    }
    const bool acquired = planned.values > 0 && output.Acquire();
    if (planned.values > 0 && !acquired) {
        return false;
    }
    // Until the buffer is delivered: a flush's end waits for it.
    EngineLockGuard deliveryGuard(deliveryLock);
    const PassShape taken = Take(acquired ? &output : nullptr);
    bool goOn = false;
    if (taken.values > 0) {
        goOn = output.Deliver(taken.values);
    } else {
        if (acquired) {
            output.Release();
        } else if (!taken.Runs()) {
            // Silence added to an ended input since the plan: plan again, with a buffer.
            goOn = Plan().values > 0;
        }
    }
    if (taken.endsStream) {
        output.EndOfStream();
        return false;
    }
    return goOn;
}
