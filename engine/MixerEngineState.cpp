#include "MixerEngineState.h"

#include <uuids.h>

#include "FrameResampler.h"
#include "RateMath.h"
#include "ValueStorage.h"

namespace {

// The system clock starts its advise thread with the first advise. Released while that thread
// is still starting, Wine's clock never returns from Release; so the engine's first advise is
// made here and waited for, instead of on a receive that may come just before destruction.
void StartClockAdviseThread(IReferenceClock& clock)
{
    const HANDLE fired = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!fired) {
        return;
    }
    REFERENCE_TIME now = 0;
    DWORD_PTR cookie = 0;
    if (SUCCEEDED(clock.GetTime(&now)) &&
        SUCCEEDED(clock.AdviseTime(now, 0, reinterpret_cast<HEVENT>(fired), &cookie))) {
        if (WaitForSingleObject(fired, 1000) != WAIT_OBJECT_0) {
            // Never let a late advise set whatever reuses the handle.
            clock.Unadvise(cookie);
        }
    }
    CloseHandle(fired);
}

} // namespace

MixerEngineState::~MixerEngineState()
{
    if (queueEvent) {
        CloseHandle(queueEvent);
    }
}

HRESULT InitializeEngineState(MixerEngineState& state, const std::atomic<FILTER_STATE>* filterState)
{
    state.filterState = filterState;
    if (!state.queueEvent) {
        // Unnamed: a named event would be shared by every mixer in the session.
        state.queueEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (!state.queueEvent) {
            return HRESULT_FROM_WIN32(GetLastError());
        }
    }
    if (!state.privateClock) {
        const HRESULT created = CoCreateInstance(
            CLSID_SystemClock, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
            IID_IReferenceClock, reinterpret_cast<void**>(state.privateClock.GetAddressOf()));
        if (FAILED(created)) {
            return created;
        }
        StartClockAdviseThread(*state.privateClock.Get());
    }
    if (!state.resampleBuffer) {
        state.resampleBuffer = AllocateValues(kResampleBufferValues);
        if (!state.resampleBuffer) {
            return E_OUTOFMEMORY;
        }
    }
    return S_OK;
}

HRESULT ProvideStorage(MixerEngineState& state, const WAVEFORMATEX& format)
{
    const uint32_t avgBytesPerSec = format.nAvgBytesPerSec;
    if (avgBytesPerSec == 0 || avgBytesPerSec > kMaxAvgBytesPerSec) {
        return E_INVALIDARG;
    }
    const int32_t capacity = static_cast<int32_t>(RingCapacityValues(avgBytesPerSec));

    LockGuard storageGuard(state.storageLock);
    state.storageReady.store(false, std::memory_order_release);
    {
        // A new stream: a receive or pass begun before this stores and delivers nothing, and
        // ended inputs take data again. Before the rate accounting is reset below, so that a
        // receive counting after the reset sees the new generation and counts nothing.
        LockGuard ringGuard(state.ringLock);
        for (int k = 0; k < 2; ++k) {
            state.inputGeneration[k].fetch_add(1);
            state.inputEnded[k].store(false);
        }
        state.endOfStreamDelivered.store(false);
    }
    state.avgBytesPerSec.store(avgBytesPerSec, std::memory_order_relaxed);
    state.frameValues.store(ResampleFrameValues(format.nBlockAlign), std::memory_order_relaxed);
    state.resamplePosition.store(0.0, std::memory_order_relaxed);
    state.mixScratchValues = 0;
    bool allocated = true;
    for (int k = 0; k < 2; ++k) {
        state.mixScratch[k].reset();
        {
            LockGuard ringGuard(state.ringLock);
            allocated = state.rings[k].Allocate(allocated ? capacity : 0) && allocated;
        }
        if (allocated) {
            state.mixScratch[k] = AllocateValues(capacity);
            allocated = state.mixScratch[k] != nullptr;
        }
        state.gains[k].store(0.5, std::memory_order_relaxed);
        {
            LockGuard rateGuard(state.rateLock);
            state.receivedValues[k].store(0.0, std::memory_order_relaxed);
            state.receivedDuration[k].store(0.0, std::memory_order_relaxed);
        }
    }
    if (!allocated) {
        // No half-provided engine: without storage every operation knows to do nothing.
        for (int k = 0; k < 2; ++k) {
            state.mixScratch[k].reset();
            LockGuard ringGuard(state.ringLock);
            state.rings[k].Allocate(0);
        }
        return E_OUTOFMEMORY;
    }
    state.mixScratchValues = capacity;
    state.storageReady.store(true, std::memory_order_release);
    return S_OK;
}
