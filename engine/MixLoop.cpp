#include "MixLoop.h"

#include <algorithm>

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

} // namespace

bool BothRingsHoldChunk(const MixerEngineState& state)
{
    // An empty chunk (a byte rate below 2) would make every pass deliver nothing, endlessly.
    const int32_t chunk = CurrentChunk(state);
    return chunk > 0 && std::min(state.rings[0].FillCount(), state.rings[1].FillCount()) >= chunk;
}

bool WaitForMixableChunks(MixerEngineState& state)
{
    while (!StopRequested(state)) {
        if (!state.queueEvent) {
            Sleep(kWaitStepMilliseconds);
            continue;
        }
        const DWORD waited = WaitForSingleObject(state.queueEvent, kWaitStepMilliseconds);
        if (waited == WAIT_OBJECT_0 && !StopRequested(state) && BothRingsHoldChunk(state)) {
            return true;
        }
    }
    return false;
}

bool MixChunkInto(MixerEngineState& state, IMediaSample* sample)
{
    BYTE* output = nullptr;
    if (FAILED(sample->GetPointer(&output)) || !output) {
        return false;
    }
    LockGuard storageGuard(state.storageLock);
    const int32_t chunk = CurrentChunk(state);
    if (chunk <= 0 || chunk > state.mixScratchValues ||
        sample->GetSize() < static_cast<long>(chunk) * 2) {
        return false;
    }
    int16_t* const scratch0 = state.mixScratch[0].get();
    int16_t* const scratch1 = state.mixScratch[1].get();
    {
        // Both chunks are taken in one holding of the lock, so they start at the same instant.
        LockGuard ringGuard(state.ringLock);
        if (state.rings[0].FillCount() < chunk || state.rings[1].FillCount() < chunk) {
            return false;
        }
        state.rings[0].Read(scratch0, chunk);
        state.rings[1].Read(scratch1, chunk);
    }
    MixValues(scratch0, scratch1, state.gains[0].load(std::memory_order_relaxed),
              state.gains[1].load(std::memory_order_relaxed), reinterpret_cast<int16_t*>(output),
              chunk);
    sample->SetActualDataLength(chunk * 2);
    return true;
}
