/*
 * Waits for work on the mixing thread and carries out one mixing pass. The same plan serves twice:
 * without a lock to decide whether a pass is worth trying, then again under the ring lock, because
 * fills and marks can change in between. Only the second plan moves data, from the rings through
 * scratch into the sample.
 */
#include "MixLoop.h"

#include <algorithm>
#include <cstring>

#include "MixValues.h"
#include "RateMath.h"

namespace {

constexpr DWORD kWaitStepMilliseconds = 100;

bool StopRequested(const MixerEngineState& state)
{
    return state.stopRequested.load(std::memory_order_acquire);
}

int32_t CurrentChunk(const MixerEngineState& state)
{
    return ChunkValues(state.avgBytesPerSec.load(std::memory_order_relaxed));
}

// Reads count values of the ring into scratch; positions the ring lacks are silence. Under the
// ring lock.
void TakeValues(SampleRing& ring, int16_t* scratch, int32_t count)
{
    // With count 8 and 5 values held, 5 are read and the last 3 zeroed; the minimum also keeps the
    // zeroed length from going negative.
    const int32_t held = std::min(ring.FillCount(), count);
    ring.Read(scratch, held);
    std::memset(scratch + held, 0, static_cast<size_t>(count - held) * sizeof(int16_t));
}

} // namespace

PassShape PlanNextPass(const MixerEngineState& state)
{
    if (!state.storageReady.load(std::memory_order_acquire) || state.inputFlushing[0].load() ||
        state.inputFlushing[1].load()) {
        return PassShape{};
    }
    OutputEnd end = OutputEnd::Due;
    if (state.endOfStreamDelivered.load()) {
        end = OutputEnd::Delivered;
    } else if (!state.filterState || state.filterState->load() == State_Stopped) {
        // A stopped filter sends nothing downstream; its rings are empty anyway.
        end = OutputEnd::Held;
    }
    return ShapeNextPass(CurrentChunk(state),
                         PassInput{state.rings[0].FillCount(), state.inputEnded[0].load()},
                         PassInput{state.rings[1].FillCount(), state.inputEnded[1].load()}, end);
}

bool WaitForMixableChunks(MixerEngineState& state)
{
    while (!StopRequested(state)) {
        if (!state.queueEvent) {
            Sleep(kWaitStepMilliseconds);
            continue;
        }
        const DWORD waited = WaitForSingleObject(state.queueEvent, kWaitStepMilliseconds);
        // A timeout plans nothing and only looks at the stop request again, which is also checked
        // after a signal so that stopping wins over mixing.
        if (waited == WAIT_OBJECT_0 && !StopRequested(state) && PlanNextPass(state).Runs()) {
            return true;
        }
    }
    return false;
}

PassShape MixPassInto(MixerEngineState& state, IMediaSample* sample)
{
    // Held until return, since the mixing still reads scratch after the ring lock is released.
    LockGuard storageGuard(state.storageLock);
    BYTE* output = nullptr;
    long sampleValues = 0;
    if (sample != nullptr && SUCCEEDED(sample->GetPointer(&output)) && output != nullptr) {
        sampleValues = sample->GetSize() / 2;
    }
    int16_t* const scratch0 = state.mixScratch[0].get();
    int16_t* const scratch1 = state.mixScratch[1].get();
    PassShape taken;
    {
        // Both inputs' values are taken in one holding of the lock, so they start at the same
        // instant.
        LockGuard ringGuard(state.ringLock);
        taken = PlanNextPass(state);
        // Tested before either ring is read, so a refused pass loses no audio. A sample of 8000
        // bytes has room for 4000 values and refuses a pass of 4410.
        if (!taken.Runs() || taken.values > state.mixScratchValues ||
            (taken.values > 0 && sampleValues < taken.values)) {
            return PassShape{};
        }
        TakeValues(state.rings[0], scratch0, taken.values);
        TakeValues(state.rings[1], scratch1, taken.values);
        if (taken.endsStream) {
            state.endOfStreamDelivered.store(true);
        }
    }
    // A pass that only ends the stream has no values and may come with a null sample.
    if (taken.values > 0) {
        MixValues(scratch0, scratch1, state.gains[0].load(std::memory_order_relaxed),
                  state.gains[1].load(std::memory_order_relaxed),
                  reinterpret_cast<int16_t*>(output), taken.values);
        sample->SetActualDataLength(taken.values * 2);
    }
    return taken;
}
