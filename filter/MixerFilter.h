#ifndef TARNEX_FILTER_MIXERFILTER_H
#define TARNEX_FILTER_MIXERFILTER_H

#include <windows.h>
#include <strmif.h>

#include <atomic>
#include <memory>

#include "CriticalSection.h"
#include "FilterCore.h"
#include "MediaTypeRecord.h"
#include "MixLoop.h"
#include "MixerEngineState.h"
#include "MixerInputPin.h"
#include "MixerOutputPin.h"
#include "tarnexmixer.h"

// The two-input audio mixer: a filter with the inputs "Mixer Input 0" and "Mixer Input 1" and
// the output "PCM Out", owning the mixing engine's state and its mixing thread, and answering
// IMixerControl. Born with no reference, like every object core.
class MixerFilter : public FilterCore, public IMixerControl {
public:
    // A filter with its pins, engine state, clock, event and suspended mixing thread; null when
    // any of them cannot be had, with *failure (when given) set to the reason.
    static MixerFilter* Create(IUnknown* outer, HRESULT* failure);
    ~MixerFilter() override;

    TARNEX_FORWARD_UNKNOWN_TO(outerUnknown)
    // IMixerControl, then FilterCore's interfaces; under the filter lock.
    HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID iid, void** out) override;

    // FilterCore's Stop, then empties both rings (a stopped filter holds no data; offsets set
    // afterwards apply to the next run) and wakes a producer held in either input's pacing wait:
    // a stopped filter refuses its data anyway, and its source must be able to stop its thread.
    HRESULT STDMETHODCALLTYPE Stop() override;
    // From stopped: both inputs begin a new stream (ended marks cleared). Then FilterCore's.
    HRESULT STDMETHODCALLTYPE Pause() override;

    LONG PinCount() override;
    PinCore* PinAt(LONG index) override;

    // IMixerControl
    HRESULT STDMETHODCALLTYPE SetInputGain(LONG index, double gain) override;
    HRESULT STDMETHODCALLTYPE AdjustInputOffset(LONG index, double amount) override;

    // Index 0 or 1; null for any other.
    MixerInputPin* InputPin(int index) const;
    MixerOutputPin* OutputPin() const { return outputPin.get(); }
    // The type all three pins carry; read and written under the filter lock.
    MediaTypeRecord& SharedType() { return sharedType; }
    MixerEngineState& Engine() { return engine; }
    const MixerEngineState& Engine() const { return engine; }

    // Lets the suspended mixing thread run; later calls change nothing. Under the filter lock.
    HRESULT StartMixThread();
    bool MixThreadStarted() const { return mixThreadStarted.load(std::memory_order_acquire); }
    // The mixing thread's handle, owned by the filter.
    HANDLE MixThread() const { return mixThread; }

private:
    explicit MixerFilter(IUnknown* outer);
    HRESULT Initialize(HRESULT* failure);
    // Asks the mixing thread to end and waits for it; ends it forcibly only as the last resort.
    void EndMixThread();

    // The lock of the filter and of its three pins.
    CriticalSection filterLock;
    MediaTypeRecord sharedType;
    MixerEngineState engine;
    std::unique_ptr<MixerInputPin> inputPins[2];
    std::unique_ptr<MixerOutputPin> outputPin;
    // What the mixing thread runs on; lives as long as the thread may.
    MixThreadBinding<MixerOutputPin> binding{&engine, nullptr};
    HANDLE mixThread = nullptr;
    std::atomic<bool> mixThreadStarted{false};
};

#endif
