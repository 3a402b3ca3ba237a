// The generic filter: state machine, clock, graph membership and pin lookup over derived pins.
#ifndef TARNEX_FRAMEWORK_FILTERCORE_H
#define TARNEX_FRAMEWORK_FILTERCORE_H

#include <windows.h>
#include <strmif.h>
#include <vfwmsgs.h>

#include <wrl/client.h>

#include <atomic>
#include <memory>

#include "CriticalSection.h"
#include "FilterSetupData.h"
#include "ObjectCore.h"

class PinCore;

// The generic filter: IBaseFilter (also answered for IMediaFilter and IPersist) and IAMovieSetup,
// the stopped/paused/running state machine that drives the connected pins, the sync source, the
// graph it was joined to, and pin lookup. The derived filter supplies the pins and the lock, and
// its own work at the stopped state's edges through OnLeavingStopped and OnStopped.
class FilterCore : public ObjectCore, public IBaseFilter, public IAMovieSetup {
public:
    // outer: the aggregating object or null. filterLock: the derived filter's lock, shared with
    // its pins; it must outlive the filter core.
    FilterCore(IUnknown* outer, CriticalSection* filterLock, const CLSID& filterClassId);

    TARNEX_FORWARD_UNKNOWN_TO(outerUnknown)
    HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID iid, void** out) override;

    // The sync source's time minus the start time of the last Run.
    virtual HRESULT StreamTimeNow(REFERENCE_TIME* out);
    virtual LONG PinListVersion();
    virtual LONG PinCount() = 0;
    // The pin at index, or null outside 0 .. PinCount() - 1. No reference is added.
    virtual PinCore* PinAt(LONG index) = 0;
    // What Register and Unregister tell the filter mapper; null: nothing to register.
    virtual const FilterSetupData* SetupData();

    // IPersist
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* out) override;
    // IMediaFilter. The state changes, each with the filter lock held throughout; see
    // OnLeavingStopped and OnStopped for their order. Run from stopped pauses first, through the
    // interface (a derived filter's own Pause, where one remains, takes part).
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Pause() override;
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
    HRESULT STDMETHODCALLTYPE GetState(DWORD timeout, FILTER_STATE* out) override;
    HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* clock) override;
    HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** out) override;
    // IBaseFilter
    HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** out) override;
    HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** out) override;
    HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) override;
    HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* newGraph, LPCWSTR name) override;
    HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR* info) override;
    // IAMovieSetup
    HRESULT STDMETHODCALLTYPE Register() override;
    HRESULT STDMETHODCALLTYPE Unregister() override;

    IBaseFilter* BaseFilter() { return static_cast<IBaseFilter*>(this); }
    // The state as the pins and the receive path read it, without the filter lock.
    const std::atomic<FILTER_STATE>& StateField() const { return state; }
    FILTER_STATE State() const { return state.load(std::memory_order_acquire); }
    bool IsStopped() const { return State() == State_Stopped; }
    CriticalSection* FilterLock() const { return lock; }
    const CLSID& ClassId() const { return classId; }
    // Read under the filter lock.
    IReferenceClock* SyncSource() const { return syncSource.Get(); }
    REFERENCE_TIME StartTime() const { return startTime; }
    IFilterGraph* Graph() const { return graph; }
    IMediaEventSink* EventSink() const { return eventSink; }
    const wchar_t* FilterName() const { return filterName.get(); }

protected:
    // The derived filter's own work at the edges of the stopped state, around the pins'. Both are
    // called with the filter lock held, in this order:
    //   Pause (or Run) from stopped: OnLeavingStopped(); then each connected pin's OnActivate, in
    //     index order; then the state becomes paused.
    //   Stop from paused or running: each connected pin's OnDeactivate, in index order; then the
    //     state becomes stopped; then OnStopped().
    // So the filter's own streaming is ready before any pin is active (no sample that a pin or the
    // new state lets in finds it still stopped), and it is ended only once every pin is inactive
    // and the state says stopped (a call that passed its state test before the change still
    // finds it ended). A failing OnLeavingStopped is returned with nothing else done. A failing
    // activation ends the walk: OnStopped is called as the undo of OnLeavingStopped, and the
    // failure is returned; pins activated before it stay as they are. Either way the filter
    // stays stopped. No hook is called by a Pause or Run of a filter that is not stopped, nor by
    // a Stop of a stopped one. Work that must follow a pin's commit or precede its decommit
    // belongs in that pin's OnActivate and OnDeactivate instead.
    virtual HRESULT OnLeavingStopped() { return S_OK; }
    virtual void OnStopped() {}
    // And at the edges of the running state, also with the filter lock held:
    //   Run of a filter that is not running (after the Pause from stopped): OnStartRunning(start);
    //     then each connected pin's OnRun; then the state becomes running. A failing
    //     OnStartRunning is returned, the pins not told, and the filter stays paused; a failing
    //     OnRun is returned after OnStopRunning as its undo.
    //   Pause or Stop of a running filter: OnStopRunning() first, before anything else changes.
    virtual HRESULT OnStartRunning(REFERENCE_TIME start)
    {
        (void)start;
        return S_OK;
    }
    virtual void OnStopRunning() {}

    // The filter lock, the derived filter's, shared with its pins. Held by Stop, Pause and Run
    // for all their work (the pins' state calls and the hooks included) and by the pins'
    // connection protocol. It guards the fields here: `state` is written under it (and read
    // without it, by the pins and streaming threads); syncSource, startTime, filterName, graph
    // and eventSink are written and read under it (a clock is called without it, through a
    // reference of the caller's own). Taken before the pins' streamingLock and before the
    // derived filter's own locks (the mixer's engine locks). Receive never takes it; NewSegment,
    // BeginFlush and EndFlush hold it only while they write their fields.
    CriticalSection* const lock;
    std::atomic<FILTER_STATE> state{State_Stopped};
    Microsoft::WRL::ComPtr<IReferenceClock> syncSource;
    REFERENCE_TIME startTime = 0;
    const CLSID classId;
    std::unique_ptr<wchar_t[]> filterName;
    IFilterGraph* graph = nullptr;        // not counted: the graph holds the filter
    IMediaEventSink* eventSink = nullptr; // not counted, as the graph it belongs to
    LONG pinListVersion = 1;
};

#endif
