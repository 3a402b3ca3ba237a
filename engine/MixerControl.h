#ifndef TARNEX_ENGINE_MIXERCONTROL_H
#define TARNEX_ENGINE_MIXERCONTROL_H

#include <windows.h>

#include "MixerEngineState.h"

// The engine's side of IMixerControl. Called from a member of the same name, these need the
// global qualifier: ::SetInputGain(engine, index, gain).

// Sets the gain of input index, clamped to 0.0 .. 1.0; the mixing loop uses it from its next
// pass. E_INVALIDARG (nothing stored) for an index other than 0 and 1 or a gain that is not a
// number.
HRESULT SetInputGain(MixerEngineState& state, LONG index, double gain);

// Moves input index in time by trunc(|amount| x avgBytesPerSec) values: a negative amount drops
// that many of its oldest values, a positive one delays it by that much silence (at most the
// ring's capacity). Returns TARNEX_S_OFFSET_TOO_LARGE (259, a success code) and changes nothing
// when a negative amount asks for more values than the ring holds. E_INVALIDARG for an index
// other than 0 and 1 or an amount that is not finite; VFW_E_NOT_CONNECTED before the engine has
// storage.
HRESULT AdjustInputOffset(MixerEngineState& state, LONG index, double amount);

#endif
