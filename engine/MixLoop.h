#ifndef TARNEX_ENGINE_MIXLOOP_H
#define TARNEX_ENGINE_MIXLOOP_H

#include <windows.h>
#include <strmif.h>

#include "MixerEngineState.h"

// Waits until input 0 signals while both rings hold a chunk (one second); false once a stop is
// requested. Waits in steps of 100 ms, so a stop request is seen within one of them.
bool WaitForMixableChunks(MixerEngineState& state);

// Both rings hold a chunk (read without the ring lock: it only decides whether to try a pass).
bool BothRingsHoldChunk(const MixerEngineState& state);

// One pass's work on an acquired sample: reads a chunk from each ring under the ring lock and
// writes their weighted, clipped sum into the sample, setting its data length. Returns false,
// with the rings untouched, when a ring holds less than a chunk or the sample cannot take one.
bool MixChunkInto(MixerEngineState& state, IMediaSample* sample);

// The mixing thread's body. DeliveryPort provides
//   HRESULT AcquireBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end,
//                         DWORD flags);
//   HRESULT ForwardSample(IMediaSample* sample);
// After each signal it mixes pass after pass while both rings hold a chunk and the previous
// pass was delivered, so long input buffers strand nothing. A failed AcquireBuffer or a pass
// that could not be mixed or delivered goes back to waiting for input 0's next signal.
// Sets threadExited when it returns (only after a stop request).
template <class DeliveryPort> void MixLoop(MixerEngineState& state, DeliveryPort& port)
{
    while (WaitForMixableChunks(state)) {
        bool delivered = true;
        while (delivered && !state.stopRequested.load(std::memory_order_acquire) &&
               BothRingsHoldChunk(state)) {
            IMediaSample* sample = nullptr;
            if (FAILED(port.AcquireBuffer(&sample, nullptr, nullptr, 0)) || !sample) {
                break;
            }
            delivered = MixChunkInto(state, sample) && SUCCEEDED(port.ForwardSample(sample));
            sample->Release();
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
