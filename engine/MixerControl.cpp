/*
 * Applies gain and time-shift requests directly to the engine state. A gain is a single atomic
 * store without a lock, while a shift edits one input's ring under the ring lock and needs the
 * storage to be ready.
 */
#include "MixerControl.h"

#include <vfwmsgs.h>

#include <cmath>

#include "tarnexmixer.h"

namespace {

bool IsInputIndex(LONG index)
{
    return index == 0 || index == 1;
}

} // namespace

HRESULT SetInputGain(MixerEngineState& state, LONG index, double gain)
{
    // A gain that is not a number would silence both inputs.
    if (!IsInputIndex(index) || std::isnan(gain)) {
        return E_INVALIDARG;
    }
    if (gain > 1.0) {
        gain = 1.0;
    } else if (gain < 0.0) {
        gain = 0.0;
    }
    // Relaxed order is enough, as nothing else is written here for a reader to see along with the
    // gain.
    state.gains[index].store(gain, std::memory_order_relaxed);
    return S_OK;
}

HRESULT AdjustInputOffset(MixerEngineState& state, LONG index, double amount)
{
    if (!IsInputIndex(index) || !std::isfinite(amount)) {
        return E_INVALIDARG;
    }
    LockGuard ringGuard(state.ringLock);
    if (!state.storageReady.load(std::memory_order_acquire)) {
        return VFW_E_NOT_CONNECTED;
    }
    SampleRing& ring = state.rings[index];
    const double avgBytesPerSec =
        static_cast<double>(state.avgBytesPerSec.load(std::memory_order_relaxed));
    if (amount < 0.0) {
        const double length = std::trunc(-(avgBytesPerSec * amount));
        // Compared as doubles before the cast, since a huge amount may not fit int32_t. At 88200
        // bytes per second, -0.5 asks for 44100 values.
        if (static_cast<double>(ring.FillCount()) < length) {
            return TARNEX_S_OFFSET_TOO_LARGE;
        }
        ring.Read(nullptr, static_cast<int32_t>(length));
    } else if (amount > 0.0) {
        // Longer than the ring the shift is its capacity: only that much silence can be held.
        double length = std::trunc(avgBytesPerSec * amount);
        if (length > static_cast<double>(ring.Capacity())) {
            length = static_cast<double>(ring.Capacity());
        }
        ring.Write(nullptr, static_cast<int32_t>(length));
    }
    return S_OK;
}
