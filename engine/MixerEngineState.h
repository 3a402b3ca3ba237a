#ifndef TARNEX_ENGINE_MIXERENGINESTATE_H
#define TARNEX_ENGINE_MIXERENGINESTATE_H

#include <windows.h>
#include <mmreg.h>
#include <strmif.h>
#include <wrl/client.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "CriticalSection.h"
#include "SampleRing.h"

// Input 1's resampled frames are staged here on their way to ring 1: 1,920,000 32-bit frames.
constexpr int32_t kResampleBufferValues = 3840000;

// What the mixing engine shares between the filter, its pins and the mixing thread. The filter
// embeds one, calls InitializeEngineState once, and ProvideStorage at each buffer negotiation
// of its output pin. Values read across threads without a lock are atomic.
struct MixerEngineState {
    MixerEngineState() = default;
    ~MixerEngineState();
    MixerEngineState(const MixerEngineState&) = delete;
    MixerEngineState& operator=(const MixerEngineState&) = delete;

    // Guards both rings' contents and positions.
    CriticalSection ringLock;
    SampleRing rings[2];
    // The mixing pass's read-out buffers, mixScratchValues values each (under storageLock).
    std::unique_ptr<int16_t[]> mixScratch[2];
    std::atomic<uint32_t> avgBytesPerSec{0};
    std::atomic<double> gains[2] = {{0.5}, {0.5}};
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> threadExited{false};
    // For the receive path's time reading and pacing only; not the graph's sync source.
    Microsoft::WRL::ComPtr<IReferenceClock> privateClock;
    // Private auto-reset event: input 0's deliveries wake the mixing thread. Owned.
    HANDLE queueEvent = nullptr;
    // Rate accounting since the last buffer negotiation; each input writes only its own pair,
    // under rateLock, and input 1 reads both pairs under it: a pair read half-updated would give
    // a ratio off 1 for equal rates and make input 1 gain or lose a frame.
    CriticalSection rateLock;
    std::atomic<double> receivedValues[2] = {{0.0}, {0.0}};
    std::atomic<double> receivedDuration[2] = {{0.0}, {0.0}};

    // The filter's state, owned by the filter; the receive path refuses data while stopped.
    const std::atomic<FILTER_STATE>* filterState = nullptr;

    // Held by a mixing pass from reading the rings to the end of its mixing, and by
    // ProvideStorage, so scratch arrays are never replaced under a pass. Taken after the
    // filter lock and before ringLock.
    CriticalSection storageLock;
    int32_t mixScratchValues = 0;
    // Set once rings and scratch have storage; until then data is discarded.
    std::atomic<bool> storageReady{false};

    // Input 1's resampling: the filter's own staging buffer (kResampleBufferValues values, used
    // only by input 1's receive path), values per frame, and where the next output frame lies
    // relative to the next buffer of input 1.
    std::unique_ptr<int16_t[]> resampleBuffer;
    std::atomic<int32_t> frameValues{2};
    std::atomic<double> resamplePosition{0.0};

    // Stream boundaries, written under ringLock (the mixing thread's look-ahead reads them
    // without it). An ended or flushing input takes no data; no pass runs while one flushes.
    std::atomic<bool> inputEnded[2] = {{false}, {false}};
    std::atomic<bool> inputFlushing[2] = {{false}, {false}};
    // End of stream went downstream after both inputs ended; nothing follows it.
    std::atomic<bool> endOfStreamDelivered{false};
    // Moves on, under ringLock, whenever an input's buffered audio is thrown away (a stop, a
    // flush of that input, a buffer negotiation). A receive stores and counts only within the
    // generation it began in, so nothing it carries lands in the rings after such a reset.
    std::atomic<uint32_t> inputGeneration[2] = {{0}, {0}};
    // Held by a pass from taking its values to delivering them, and by the end of a flush while
    // it tells downstream, so that nothing read before a flush goes downstream after it. Taken
    // before storageLock.
    CriticalSection deliveryLock;
    // Makes the flushes of the two inputs one at a time, so downstream is told BeginFlush once
    // when the first starts and EndFlush once when the last ends. Taken before deliveryLock.
    CriticalSection flushLock;
};

// Creates the wake-up event and the private system clock and allocates the resample buffer.
// filterState must outlive the engine. Returns the first failure (E_OUTOFMEMORY, or the
// platform's code); the filter should then fail its construction.
HRESULT InitializeEngineState(MixerEngineState& state,
                              const std::atomic<FILTER_STATE>* filterState);

// The engine's part of the output pin's buffer negotiation, called under the filter lock:
// takes format.nAvgBytesPerSec, gives both rings new storage of 16 x nAvgBytesPerSec values
// (emptying them) and both scratch arrays as much, sets both gains to 0.5 and the rate
// accounting and resampling position to 0. Excludes a running mixing pass while it replaces
// storage. E_INVALIDARG for a byte rate of 0 or above kMaxAvgBytesPerSec (nothing changes);
// E_OUTOFMEMORY when storage cannot be had, leaving the engine without storage.
HRESULT ProvideStorage(MixerEngineState& state, const WAVEFORMATEX& format);

#endif
