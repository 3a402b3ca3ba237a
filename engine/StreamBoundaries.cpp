/*
 * Keeps the per-input flags for flushing and ended streams in step with the rings. The flag
 * changes and discards here happen under ringLock, so code holding that lock sees a flush or stop
 * whole. The results of StartFlush and FinishFlush tell the caller when to pass a flush
 * downstream.
 */
#include "StreamBoundaries.h"

namespace {

bool IsInputIndex(int k)
{
    return k == 0 || k == 1;
}

bool FilterStopped(const MixerEngineState& state)
{
    // An absent filterState counts as stopped.
    return !state.filterState || state.filterState->load() == State_Stopped;
}

} // namespace

void DiscardInput(MixerEngineState& state, int k)
{
    state.inputGeneration[k].fetch_add(1);
    SampleRing& ring = state.rings[k];
    ring.Read(nullptr, ring.FillCount());
    if (k == 1) {
        state.resamplePosition.store(0.0, std::memory_order_relaxed);
    }
}

void EndInputStream(MixerEngineState& state, int k)
{
    if (!IsInputIndex(k)) {
        return;
    }
    {
        LockGuard ringGuard(state.ringLock);
        if (FilterStopped(state) || state.inputFlushing[k].load()) {
            return;
        }
        state.inputEnded[k].store(true);
    }
    // Signalled after ringLock is released, so the woken thread does not have to wait for this
    // call to let go of it.
    if (state.queueEvent) {
        SetEvent(state.queueEvent);
    }
}

void BeginStreams(MixerEngineState& state)
{
    LockGuard ringGuard(state.ringLock);
    state.inputEnded[0].store(false);
    state.inputEnded[1].store(false);
    state.endOfStreamDelivered.store(false);
}

void DiscardForStop(MixerEngineState& state)
{
    LockGuard ringGuard(state.ringLock);
    DiscardInput(state, 0);
    DiscardInput(state, 1);
}

bool StartFlush(MixerEngineState& state, int k)
{
    if (!IsInputIndex(k)) {
        return false;
    }
    LockGuard ringGuard(state.ringLock);
    if (state.inputFlushing[k].load()) {
        return false;
    }
    // If input 0 and then input 1 start flushing, only the first call returns true; when both
    // finish, only the second does.
    const bool first = !state.inputFlushing[1 - k].load();
    state.inputFlushing[k].store(true);
    DiscardInput(state, k);
    // A flush starts a new stream on this input, which will end the output again.
    state.inputEnded[k].store(false);
    state.endOfStreamDelivered.store(false);
    return first;
}

bool FinishFlush(MixerEngineState& state, int k)
{
    if (!IsInputIndex(k)) {
        return false;
    }
    LockGuard ringGuard(state.ringLock);
    if (!state.inputFlushing[k].load()) {
        return false;
    }
    state.inputFlushing[k].store(false);
    return !state.inputFlushing[1 - k].load();
}
