#ifndef TARNEX_ENGINE_RECEIVEPATH_H
#define TARNEX_ENGINE_RECEIVEPATH_H

#include <windows.h>
#include <strmif.h>

#include "MixerEngineState.h"

// What an input pin does with each sample its upstream filter delivers (IMemInputPin::Receive):
// counts its values and duration, brings input 1 to input 0's measured rate (unchanged until
// input 0 has one), appends the values to ring inputIndex, wakes the mixing thread, and holds the
// caller back for up to the sample's duration while the ring is more than half full.
// pacingEvent is the pin's own auto-reset event. A stop, flush or buffer negotiation during the
// call leaves the rings and the accounting without this sample.
//   E_FAIL: the filter is stopped (nothing is touched). E_POINTER: no sample.
//   E_INVALIDARG: inputIndex is not 0 or 1. S_FALSE: the input flushes.
//   VFW_E_SAMPLE_REJECTED_EOS: the input's stream has ended. Nothing is stored in these cases.
//   S_OK otherwise; before the engine has storage the data is discarded and nothing is counted.
HRESULT ReceiveSample(MixerEngineState& state, int inputIndex, HANDLE pacingEvent,
                      IMediaSample* sample);

#endif
