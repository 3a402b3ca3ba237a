// The two-input audio mixer filter, the one class the module serves.
#ifndef TARNEX_FILTER_MIXERFILTER_H
#define TARNEX_FILTER_MIXERFILTER_H

#include <windows.h>
#include <strmif.h>

#include <memory>

#include "CriticalSection.h"
#include "FilterCore.h"
#include "MediaTypeRecord.h"
#include "MixerDrift.h"
#include "MixerEngine.h"
#include "MixerInputPin.h"
#include "MixerLive.h"
#include "MixerOutputPin.h"
#include "MixerPersist.h"
#include "MixerPropertyPages.h"
#include "UpstreamSurvey.h"
#include "tarnexmixer.h"

// A filter with the inputs "Mixer Input 0" and "Mixer Input 1" and the output "PCM Out", owning
// the mixing engine, and answering IMixerControl, IMixerDrift, IMixerLive, IPersistStream (its
// settings saved with a graph) and ISpecifyPropertyPages (its page in graph editors). Born with no
// reference, like every object core.
class MixerFilter : public FilterCore, public IMixerControl {
public:
    // A filter with its pins and engine; null when any of them cannot be had, with *failure
    // (when given) set to the reason. platform: how the engine makes its events and clock.
    static MixerFilter* Create(IUnknown* outer, HRESULT* failure,
                               const EnginePlatform& platform = EnginePlatform());
    ~MixerFilter() override;

    TARNEX_FORWARD_UNKNOWN_TO(outerUnknown)
    // IMixerControl, IMixerDrift, IMixerLive, IPersistStream, ISpecifyPropertyPages, then
    // FilterCore's interfaces; under the filter lock.
    HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID iid, void** out) override;

    LONG PinCount() override;
    PinCore* PinAt(LONG index) override;
    // Asks the inputs' upstream pins whether they are live push sources and what latency they
    // report, before the filter lock is taken; then FilterCore's Run.
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;

    // IMixerControl
    HRESULT STDMETHODCALLTYPE SetInputGain(LONG index, double gain) override;
    HRESULT STDMETHODCALLTYPE AdjustInputOffset(LONG index, double amount) override;

    // Index 0 or 1; null for any other.
    MixerInputPin* InputPin(int index) const;
    MixerOutputPin* OutputPin() const { return outputPin.get(); }
    // The type all three pins carry; read and written under the filter lock.
    const MediaTypeRecord& SharedType() const { return sharedType; }
    MixerEngine& Engine() { return engine; }
    const MixerEngine& Engine() const { return engine; }
    IMixerDrift* Drift() { return &drift; }
    IMixerLive* Live() { return &live; }

private:
    // Leaving the stopped state, both inputs begin a new stream. Entering it (and when a pause
    // from stopped fails), the engine's streams end: a stopped filter holds no data (offsets set
    // afterwards apply to the next run) and lets go of producers held in their pacing wait.
    HRESULT OnLeavingStopped() override;
    void OnStopped() override;
    // Starting to run, the mixer goes live or not (its live mode, the graph's clock and the
    // upstream survey decide), with the graph's clock and the start time for its deadlines;
    // forced live without a clock, VFW_E_NO_CLOCK. Stopping to run, its deadlines stop.
    HRESULT OnStartRunning(REFERENCE_TIME start) override;
    void OnStopRunning() override;

    explicit MixerFilter(IUnknown* outer);
    HRESULT Initialize(HRESULT* failure, const EnginePlatform& platform);

    // The filter lock (FilterCore's `lock`), shared with the three pins. It guards the state
    // changes (with the engine's BeginStreams and EndStreams in them), the graph, clock and
    // name, the pins' connections and connection types, sharedType, the output's allocator
    // negotiation (SizeBuffers prepares the engine under it) and the filter's QueryInterface.
    // Taken before the engine's locks, never with one of them held: nothing in the engine, the
    // mixing thread or the receive path takes it, and the inputs' NewSegment, BeginFlush and
    // EndFlush let it go before they call the engine. A seek through the output holds the
    // seeking lock (MixerSeeking) while it moves the sources, whose flushes reach the inputs'
    // BeginFlush: the seeking lock is taken before this one.
    CriticalSection filterLock;
    MediaTypeRecord sharedType;
    MixerEngine engine;
    MixerPersist persist;
    MixerDrift drift;
    MixerLive live;
    MixerPropertyPages propertyPages;
    std::unique_ptr<MixerInputPin> inputPins[2];
    std::unique_ptr<MixerOutputPin> outputPin;
    // The survey of the Run under way; under the filter lock.
    UpstreamSurvey upstream;
};

#endif
