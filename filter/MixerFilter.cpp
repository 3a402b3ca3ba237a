/*
 * Builds the mixer from an engine, two input pins and one output pin, and turns the filter's state
 * changes into engine calls. Samples go from the input pins into the engine, whose mixing thread
 * delivers the mix through the output pin; this code carries no audio itself. Leaving the stopped
 * state begins the engine's streams, running hands over the clock, start time and live decision,
 * and stopping ends the streams. The three pins share the filter lock and one media type.
 */
#include "MixerFilter.h"

#include <new>

#include "CreateMixerFilter.h"

namespace {

const wchar_t* const kInputPinNames[2] = {TARNEX_PIN_INPUT_0, TARNEX_PIN_INPUT_1};

} // namespace

MixerFilter* MixerFilter::Create(IUnknown* outer, HRESULT* failure, const EnginePlatform& platform)
{
    MixerFilter* const filter = new (std::nothrow) MixerFilter(outer);
    const HRESULT result =
        filter != nullptr ? filter->Initialize(failure, platform) : E_OUTOFMEMORY;
    if (FAILED(result)) {
        // Initialize may have failed halfway, so the destructor must cope with pins that were
        // never made. When the allocation itself failed, the pointer is null and delete does
        // nothing.
        delete filter; // it holds no reference yet
        if (failure != nullptr) {
            *failure = result;
        }
        return nullptr;
    }
    return filter;
}

// The base gets the address of filterLock before that member is constructed, so its constructor
// may keep the pointer but must not lock it. Declaration order puts engine and persist ahead of
// drift and live, which hold references to both.
MixerFilter::MixerFilter(IUnknown* outer)
    : FilterCore(outer, &filterLock, CLSID_TarnexMixer),
      persist(static_cast<IBaseFilter*>(this), engine), drift(outerUnknown, engine, persist),
      live(outerUnknown, engine, persist), propertyPages(static_cast<IBaseFilter*>(this))
{
}

HRESULT MixerFilter::Initialize(HRESULT* failure, const EnginePlatform& platform)
{
    for (int index = 0; index < 2; ++index) {
        inputPins[index].reset(new (std::nothrow) MixerInputPin(
            this, &filterLock, failure, kInputPinNames[index], index, sharedType, engine));
        // A pin that exists but has no name counts as a failed allocation too.
        if (!inputPins[index] || inputPins[index]->PinName() == nullptr) {
            return E_OUTOFMEMORY;
        }
    }
    // Partners are plain pointers that own nothing; both pins belong to this filter.
    inputPins[0]->SetPartner(inputPins[1].get());
    inputPins[1]->SetPartner(inputPins[0].get());
    PinCore* const inputs[2] = {inputPins[0].get(), inputPins[1].get()};
    outputPin.reset(new (std::nothrow)
                        MixerOutputPin(this, &filterLock, failure, inputs, sharedType, engine));
    if (!outputPin || outputPin->PinName() == nullptr) {
        return E_OUTOFMEMORY;
    }
    // The private clock, events, staging buffer and the held mixing thread.
    return engine.Initialize(*outputPin, platform);
}

MixerFilter::~MixerFilter()
{
    if (!IsStopped()) {
        // Normally the graph stops the filter first. Stopping here decommits the allocators, so
        // a mixing thread waiting for an output buffer gets its answer and sees the stop request
        // instead of being ended by force inside the allocator.
        Stop();
    }
    // Before the pins go: the mixing thread delivers through the output pin.
    engine.EndThread();
}

HRESULT STDMETHODCALLTYPE MixerFilter::InnerQueryInterface(REFIID iid, void** out)
{
    LockGuard guard(filterLock);
    if (out == nullptr) {
        return E_POINTER;
    }
    if (IsEqualIID(iid, IID_IMixerControl)) {
        return HandOutInterface(static_cast<IMixerControl*>(this), out);
    }
    if (IsEqualIID(iid, IID_IMixerDrift)) {
        return HandOutInterface(static_cast<IMixerDrift*>(&drift), out);
    }
    if (IsEqualIID(iid, IID_IMixerLive)) {
        return HandOutInterface(static_cast<IMixerLive*>(&live), out);
    }
    if (IsEqualIID(iid, IID_IPersistStream)) {
        return HandOutInterface(static_cast<IPersistStream*>(&persist), out);
    }
    if (IsEqualIID(iid, IID_ISpecifyPropertyPages)) {
        return HandOutInterface(static_cast<ISpecifyPropertyPages*>(&propertyPages), out);
    }
    return FilterCore::InnerQueryInterface(iid, out);
}

HRESULT MixerFilter::OnLeavingStopped()
{
    engine.BeginStreams();
    return S_OK;
}

void MixerFilter::OnStopped()
{
    engine.EndStreams();
}

HRESULT STDMETHODCALLTYPE MixerFilter::Run(REFERENCE_TIME start)
{
    PinCore* const inputs[2] = {inputPins[0].get(), inputPins[1].get()};
    // The survey is taken into a local with no lock held here, then stored under the same lock
    // hold that covers the base Run, so OnStartRunning reads this call's answers.
    const UpstreamSurvey survey = SurveyUpstream(inputs);
    LockGuard guard(filterLock);
    upstream = survey;
    return FilterCore::Run(start);
}

HRESULT MixerFilter::OnStartRunning(REFERENCE_TIME start)
{
    LONG mode = TARNEX_LIVE_AUTOMATIC;
    engine.GetLiveMode(&mode);
    IReferenceClock* const clock = SyncSource();
    if (mode == TARNEX_LIVE_ON && clock == nullptr) {
        // Live output runs on the graph's clock: there is none to run on.
        return VFW_E_NO_CLOCK;
    }
    // In automatic mode, a clock and one live push input are enough: livePush of {false, true}
    // goes live with a clock, but not without one.
    const bool live = mode == TARNEX_LIVE_ON ||
                      (mode == TARNEX_LIVE_AUTOMATIC && clock != nullptr &&
                       (upstream.livePush[0] || upstream.livePush[1]));
    engine.StartRunning(clock, start, live, upstream.livePush, upstream.latency);
    return S_OK;
}

void MixerFilter::OnStopRunning()
{
    engine.StopRunning();
}

LONG MixerFilter::PinCount()
{
    return 3;
}

// Indexes 0 and 1 are the inputs and 2 the output, in step with PinCount; -1 or 3 gives null. The
// filter keeps ownership, and no reference is added.
PinCore* MixerFilter::PinAt(LONG index)
{
    if (index == 0 || index == 1) {
        return inputPins[index].get();
    }
    if (index == 2) {
        return outputPin.get();
    }
    return nullptr;
}

MixerInputPin* MixerFilter::InputPin(int index) const
{
    return index == 0 || index == 1 ? inputPins[index].get() : nullptr;
}

HRESULT STDMETHODCALLTYPE MixerFilter::SetInputGain(LONG index, double gain)
{
    const HRESULT result = engine.SetInputGain(index, gain);
    if (SUCCEEDED(result)) {
        persist.MarkDirty();
    }
    return result;
}

HRESULT STDMETHODCALLTYPE MixerFilter::AdjustInputOffset(LONG index, double amount)
{
    const HRESULT result = engine.AdjustInputOffset(index, amount);
    // Stricter than SetInputGain: a success code other than S_OK is returned without marking the
    // settings dirty.
    if (result == S_OK) {
        persist.MarkDirty();
    }
    return result;
}

ObjectCore* CreateMixerFilter(IUnknown* outer, HRESULT* failure)
{
    return MixerFilter::Create(outer, failure);
}
