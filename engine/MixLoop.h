#ifndef TARNEX_ENGINE_MIXLOOP_H
#define TARNEX_ENGINE_MIXLOOP_H

#include <windows.h>
#include <strmif.h>

#include "MixerEngineState.h"
#include "PassShape.h"

// Waits until a receive or an end of stream signals while a pass may run; false once a stop is
// requested. Waits in steps of 100 ms, so a stop request is seen within one of them.
bool WaitForMixableChunks(MixerEngineState& state);

// The pass that may run now, from the fills and marks as they stand. Without the ring lock it
// only decides whether to try a pass (and whether it needs a buffer); the pass itself asks again
// under the lock. None while an input flushes or before the engine has storage.
PassShape PlanNextPass(const MixerEngineState& state);

// A pass's work on an acquired sample (null when the pass planned none): under the ring lock,
// takes the pass that may run now, reading its values from each ring (an input holding fewer
// contributes silence for the rest), and writes their weighted, clipped sum into the sample,
// setting its data length. A pass that ends the stream is claimed for delivery here, once.
// Returns the pass taken; nothing (rings untouched) when no pass may run, or when it has values
// and the sample cannot take them.
PassShape MixPassInto(MixerEngineState& state, IMediaSample* sample);

// One pass of the mixing thread. DeliveryPort provides
//   HRESULT AcquireBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end,
//                         DWORD flags);
//   HRESULT ForwardSample(IMediaSample* sample);
//   HRESULT ForwardEndOfStream();
// True when another pass may follow at once: this one delivered its buffer, or found it needed
// one it had not asked for. A failed AcquireBuffer, a pass that could not be mixed or delivered,
// and the end of the stream go back to waiting.
template <class DeliveryPort> bool RunMixPass(MixerEngineState& state, DeliveryPort& port)
{
    const PassShape planned = PlanNextPass(state);
    if (!planned.Runs()) {
        return false;
    }
    IMediaSample* sample = nullptr;
    if (planned.values > 0 &&
        (FAILED(port.AcquireBuffer(&sample, nullptr, nullptr, 0)) || sample == nullptr)) {
        return false;
    }
    // Until the buffer is delivered: a flush's end waits for it, so nothing taken before the
    // flush follows the EndFlush downstream.
    LockGuard deliveryGuard(state.deliveryLock);
    const PassShape taken = MixPassInto(state, sample);
    bool goOn = false;
    if (taken.values > 0) {
        goOn = SUCCEEDED(port.ForwardSample(sample));
    } else if (!taken.Runs() && sample == nullptr) {
        // Silence added to an ended input since the plan: plan again, with a buffer.
        goOn = PlanNextPass(state).values > 0;
    }
    if (sample != nullptr) {
        sample->Release();
    }
    if (taken.endsStream) {
        port.ForwardEndOfStream();
        return false;
    }
    return goOn;
}

// The mixing thread's body: after each signal it mixes pass after pass while one may run and
// the previous one was delivered, so long input buffers strand nothing. Sets threadExited when
// it returns (only after a stop request).
template <class DeliveryPort> void MixLoop(MixerEngineState& state, DeliveryPort& port)
{
    while (WaitForMixableChunks(state)) {
        while (!state.stopRequested.load(std::memory_order_acquire) && RunMixPass(state, port)) {
        }
    }
    state.threadExited.store(true, std::memory_order_release);
}

// What the mixing thread's start routine is given; it must outlive the thread.
template <class DeliveryPort> struct MixThreadBinding {
    MixerEngineState* state;
    DeliveryPort* port;
};

// Start routine for CreateThread with a MixThreadBinding<DeliveryPort>* as its argument: runs
// MixLoop and returns 0.
template <class DeliveryPort> DWORD WINAPI MixThreadStart(LPVOID binding)
{
    auto* const target = static_cast<MixThreadBinding<DeliveryPort>*>(binding);
    MixLoop(*target->state, *target->port);
    return 0;
}

#endif
