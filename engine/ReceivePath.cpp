#include "ReceivePath.h"

#include <vfwmsgs.h>

#include <cstdint>
#include <limits>

#include "FrameResampler.h"
#include "RateMath.h"

namespace {

// The sample's duration from its times; without both times (or with an end before the start)
// the duration of its length at the format's byte rate stands in.
REFERENCE_TIME SampleDuration(IMediaSample* sample, long length, uint32_t avgBytesPerSec)
{
    REFERENCE_TIME start = 0;
    REFERENCE_TIME end = 0;
    // VFW_S_NO_STOP_TIME is a success but carries a made-up end, so only S_OK counts.
    if (sample->GetTime(&start, &end) == S_OK && end >= start) {
        const uint64_t difference = static_cast<uint64_t>(end) - static_cast<uint64_t>(start);
        if (difference <= static_cast<uint64_t>(std::numeric_limits<REFERENCE_TIME>::max())) {
            return static_cast<REFERENCE_TIME>(difference);
        }
    }
    return DurationOfBytes(length, avgBytesPerSec);
}

void AddRelaxed(std::atomic<double>& total, double amount)
{
    // Only this input's own thread writes its totals; others merely read them.
    total.store(total.load(std::memory_order_relaxed) + amount, std::memory_order_relaxed);
}

// Input k still belongs to the stream this receive began in: no stop, flush or buffer
// negotiation since. Under ringLock or rateLock (the generation moves before either is reset).
bool IsCurrent(const MixerEngineState& state, int k, uint32_t generation)
{
    return state.inputGeneration[k].load() == generation;
}

// Fullness of ring k after a write. Under ringLock.
double Fullness(const SampleRing& ring)
{
    if (ring.Capacity() == 0) {
        return 0.0;
    }
    return static_cast<double>(ring.FillCount()) / static_cast<double>(ring.Capacity());
}

// Brings input 1's values to input 0's measured rate and appends them to ring 1, in pieces of
// the resample buffer's size, as long as the generation holds. Returns ring 1's fullness after
// the last write.
double StoreResampled(MixerEngineState& state, uint32_t generation, const int16_t* values,
                      int32_t valueCount)
{
    double ratio = 0.0;
    {
        LockGuard rateGuard(state.rateLock);
        ratio = MeasuredRatio(state.receivedValues[0].load(std::memory_order_relaxed),
                              state.receivedDuration[0].load(std::memory_order_relaxed),
                              state.receivedValues[1].load(std::memory_order_relaxed),
                              state.receivedDuration[1].load(std::memory_order_relaxed));
    }
    // Without a usable ratio (input 1's own duration or values are 0) the values stay counted
    // but none is stored.
    if (!IsUsableRatio(ratio) || !state.resampleBuffer) {
        LockGuard ringGuard(state.ringLock);
        return Fullness(state.rings[1]);
    }
    const int64_t ringCapacity =
        RingCapacityValues(state.avgBytesPerSec.load(std::memory_order_relaxed));
    FrameResampler resampler(values, valueCount, state.frameValues.load(std::memory_order_relaxed),
                             ratio, state.resamplePosition.load(std::memory_order_relaxed),
                             ringCapacity);
    for (;;) {
        const int32_t produced = resampler.Next(state.resampleBuffer.get(), kResampleBufferValues);
        LockGuard ringGuard(state.ringLock);
        if (!IsCurrent(state, 1, generation)) {
            // Stopped, flushed or renegotiated meanwhile: the rest belongs to no stream.
            return Fullness(state.rings[1]);
        }
        if (produced == 0) {
            state.resamplePosition.store(resampler.CarriedPosition(), std::memory_order_relaxed);
            return Fullness(state.rings[1]);
        }
        state.rings[1].Write(state.resampleBuffer.get(), produced);
    }
}

} // namespace

HRESULT ReceiveSample(MixerEngineState& state, int inputIndex, HANDLE pacingEvent,
                      IMediaSample* sample)
{
    REFERENCE_TIME now = 0;
    if (state.privateClock) {
        state.privateClock->GetTime(&now);
    }
    const bool knownInput = inputIndex == 0 || inputIndex == 1;
    // Taken before the state test: a stop after that test moves the generation on, so nothing
    // of this sample reaches the emptied rings.
    const uint32_t generation = knownInput ? state.inputGeneration[inputIndex].load() : 0;
    if (!state.filterState || state.filterState->load() == State_Stopped) {
        return E_FAIL;
    }
    if (!knownInput) {
        return E_INVALIDARG;
    }
    if (!sample) {
        return E_POINTER;
    }
    if (state.inputFlushing[inputIndex].load()) {
        return S_FALSE;
    }
    if (state.inputEnded[inputIndex].load()) {
        return VFW_E_SAMPLE_REJECTED_EOS;
    }
    if (!state.storageReady.load(std::memory_order_acquire)) {
        return S_OK;
    }

    const long length = sample->GetActualDataLength();
    const int32_t valueCount = length > 0 ? static_cast<int32_t>(length / 2) : 0;
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || (!data && valueCount > 0)) {
        // Nothing can be read from it: the sample is dropped.
        return S_OK;
    }
    const auto* values = reinterpret_cast<const int16_t*>(data);
    const REFERENCE_TIME duration =
        SampleDuration(sample, length, state.avgBytesPerSec.load(std::memory_order_relaxed));

    {
        LockGuard rateGuard(state.rateLock);
        if (!IsCurrent(state, inputIndex, generation)) {
            return S_OK;
        }
        AddRelaxed(state.receivedDuration[inputIndex], static_cast<double>(duration));
        AddRelaxed(state.receivedValues[inputIndex], static_cast<double>(valueCount));
    }

    double fullness = 0.0;
    if (inputIndex == 0) {
        // Input 0 is the reference: its values go to its ring unchanged, straight from the sample.
        LockGuard ringGuard(state.ringLock);
        if (IsCurrent(state, 0, generation)) {
            state.rings[0].Write(values, valueCount);
        }
        fullness = Fullness(state.rings[0]);
    } else {
        fullness = StoreResampled(state, generation, values, valueCount);
    }

    // Either input may complete what a pass needs.
    if (state.queueEvent) {
        SetEvent(state.queueEvent);
    }
    if (state.privateClock && pacingEvent) {
        // The advise is never cancelled: a late one leaves the event set, and the next pacing
        // wait then ends at once.
        DWORD_PTR cookie = 0;
        state.privateClock->AdviseTime(now, duration, reinterpret_cast<HEVENT>(pacingEvent),
                                       &cookie);
    }
    if (fullness > 0.5 && pacingEvent) {
        WaitForSingleObject(pacingEvent, PacingTimeoutMilliseconds(duration));
    }
    return S_OK;
}
