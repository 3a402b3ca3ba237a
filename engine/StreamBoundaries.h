#ifndef TARNEX_ENGINE_STREAMBOUNDARIES_H
#define TARNEX_ENGINE_STREAMBOUNDARIES_H

#include <windows.h>

#include "MixerEngineState.h"

// End of stream, flushes and stops at the mixer's inputs: what each does to the rings and the
// mixing thread, and what goes downstream. Input indexes other than 0 and 1 change nothing.

// Throws away what input k holds and starts its next generation, so that a receive or pass
// begun before stores and delivers none of its audio. Input 1's resampling starts afresh.
// Under ringLock.
void DiscardInput(MixerEngineState& state, int k);

// End of stream on input k: it takes no more data, contributes what its ring holds and then
// silence, and the mixing thread is woken to mix what may now be mixed. Changes nothing while
// the filter is stopped or the input flushes.
void EndInputStream(MixerEngineState& state, int k);

// The filter went from stopped to paused: a new stream on both inputs, which take data again
// and will end the output once more.
void BeginStreams(MixerEngineState& state);

// The filter stopped: both rings are emptied, so a stopped filter holds no data. Offsets set
// after this still apply to the next run.
void DiscardForStop(MixerEngineState& state);

// The halves of a flush that need no port. StartFlush: marks input k flushing, empties its ring
// and clears its end; true when no input was flushing before. FinishFlush: ends input k's
// flush; true when no input flushes any longer. Both false when input k was already in, or
// not in, a flush.
bool StartFlush(MixerEngineState& state, int k);
bool FinishFlush(MixerEngineState& state, int k);

// BeginFlush on input k. Port provides HRESULT ForwardBeginFlush() and ForwardEndFlush(): the
// output's way downstream. Downstream is told when the first input starts flushing, which also
// releases a pass blocked in a downstream Receive.
template <class Port> void BeginInputFlush(MixerEngineState& state, int k, Port& port)
{
    LockGuard flushGuard(state.flushLock);
    if (StartFlush(state, k)) {
        port.ForwardBeginFlush();
    }
}

// EndFlush on input k. Once no input flushes, downstream is told, after any pass that took its
// values before the flush has finished (downstream, flushing, refuses it at once), so nothing
// from before the flush follows the EndFlush; then the mixing thread is woken for what the
// other input holds.
template <class Port> void EndInputFlush(MixerEngineState& state, int k, Port& port)
{
    LockGuard flushGuard(state.flushLock);
    bool last = false;
    {
        LockGuard deliveryGuard(state.deliveryLock);
        last = FinishFlush(state, k);
        if (last) {
            port.ForwardEndFlush();
        }
    }
    if (last && state.queueEvent) {
        SetEvent(state.queueEvent);
    }
}

#endif
