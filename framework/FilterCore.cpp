// The generic filter: the state machine over the connected pins, and IAMovieSetup.
#include "FilterCore.h"

#include <objbase.h>
#include <uuids.h>

#include "ComApartment.h"
#include "Enumerators.h"
#include "PinCore.h"
#include "SetupWithMapper.h"
#include "WideString.h"

using Microsoft::WRL::ComPtr;

namespace {

// The legacy filter mapper, in COM initialised for the call. A caller's apartment of another
// kind is left as it was: the apartment undoes only its own initialisation.
class MapperSession {
public:
    // The apartment member is initialised before this body runs, so COM is ready for the creation
    // call. On a thread already in a multithreaded apartment CoInitializeEx fails, and the mapper
    // is still asked for in the apartment that is there.
    MapperSession()
    {
        creationResult =
            CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                             reinterpret_cast<void**>(mapper.GetAddressOf()));
    }
    ~MapperSession()
    {
        // Released by hand, because the member itself would go only after this body, and
        // CoFreeUnusedLibraries cannot unload a server whose object is still alive.
        mapper.Reset();
        CoFreeUnusedLibraries();
    }
    MapperSession(const MapperSession&) = delete;
    MapperSession& operator=(const MapperSession&) = delete;

    HRESULT CreationResult() const { return creationResult; }
    IFilterMapper* Mapper() const { return mapper.Get(); }

private:
    // First in, last out: COM outlives the mapper.
    const ComApartment apartment{COINIT_APARTMENTTHREADED};
    HRESULT creationResult = E_FAIL;
    ComPtr<IFilterMapper> mapper;
};

} // namespace

FilterCore::FilterCore(IUnknown* outer, CriticalSection* filterLock, const CLSID& filterClassId)
    : ObjectCore(outer), lock(filterLock), classId(filterClassId)
{
}

HRESULT STDMETHODCALLTYPE FilterCore::InnerQueryInterface(REFIID iid, void** out)
{
    // IBaseFilter derives from IMediaFilter, which derives from IPersist, so one pointer answers
    // for all three.
    if (IsEqualIID(iid, IID_IBaseFilter) || IsEqualIID(iid, IID_IMediaFilter) ||
        IsEqualIID(iid, IID_IPersist)) {
        return HandOutInterface(BaseFilter(), out);
    }
    if (IsEqualIID(iid, IID_IAMovieSetup)) {
        return HandOutInterface(static_cast<IAMovieSetup*>(this), out);
    }
    return ObjectCore::InnerQueryInterface(iid, out);
}

HRESULT FilterCore::StreamTimeNow(REFERENCE_TIME* out)
{
    // The clock and start time are taken under the lock with a reference of our own, so a
    // SetSyncSource on another thread cannot free the clock during GetTime; the clock itself is
    // called without the lock.
    ComPtr<IReferenceClock> clock;
    REFERENCE_TIME start = 0;
    {
        LockGuard guard(*lock);
        clock = syncSource;
        start = startTime;
    }
    if (!clock) {
        return VFW_E_NO_CLOCK;
    }
    // Any success, S_FALSE for an unchanged time included, ends as S_OK. A clock at 15,000,000 and
    // a start of 10,000,000 give 5,000,000, half a second into the stream; before the start time
    // is reached the result is negative.
    const HRESULT result = clock->GetTime(out);
    if (FAILED(result)) {
        return result;
    }
    *out -= start;
    return S_OK;
}

// Nothing in this class changes the number. A derived filter whose pins change has to give a new
// one, since the enumerators find out by comparing it with the version they hold.
LONG FilterCore::PinListVersion()
{
    return pinListVersion;
}

const FilterSetupData* FilterCore::SetupData()
{
    return nullptr;
}

HRESULT STDMETHODCALLTYPE FilterCore::GetClassID(CLSID* out)
{
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = classId;
    return S_OK;
}

// A failing pin does not end the walk: the remaining pins are still deactivated and the filter
// still becomes stopped. The result is the first failure met, so a connected input pin without an
// allocator can make this return VFW_E_NO_ALLOCATOR from a filter that did stop.
HRESULT STDMETHODCALLTYPE FilterCore::Stop()
{
    LockGuard guard(*lock);
    if (State() == State_Stopped) {
        return S_OK;
    }
    // The state still reads running during this hook, and every connected pin is still active.
    if (State() == State_Running) {
        OnStopRunning();
    }
    HRESULT result = S_OK;
    const LONG count = PinCount();
    for (LONG index = 0; index < count; ++index) {
        PinCore* const pin = PinAt(index);
        if (pin == nullptr || !pin->IsConnected()) {
            continue;
        }
        const HRESULT pinResult = pin->OnDeactivate();
        if (FAILED(pinResult) && SUCCEEDED(result)) {
            result = pinResult;
        }
    }
    // The release store pairs with the acquire load in State(), so a streaming thread that reads
    // stopped without the lock also sees what was written before it.
    state.store(State_Stopped, std::memory_order_release);
    OnStopped();
    return result;
}

HRESULT STDMETHODCALLTYPE FilterCore::Pause()
{
    LockGuard guard(*lock);
    if (State() == State_Stopped) {
        const HRESULT leaving = OnLeavingStopped();
        if (FAILED(leaving)) {
            return leaving;
        }
        const LONG count = PinCount();
        for (LONG index = 0; index < count; ++index) {
            PinCore* const pin = PinAt(index);
            // Unconnected pins take no part, so a filter with nothing connected can still be
            // paused.
            if (pin == nullptr || !pin->IsConnected()) {
                continue;
            }
            const HRESULT pinResult = pin->OnActivate();
            if (FAILED(pinResult)) {
                OnStopped();
                return pinResult;
            }
        }
    } else if (State() == State_Running) {
        // Going from running to paused involves only this hook; the pins stay active and are not
        // called. A filter already paused passes both branches and merely has its state stored
        // again.
        OnStopRunning();
    }
    state.store(State_Paused, std::memory_order_release);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterCore::Run(REFERENCE_TIME start)
{
    LockGuard guard(*lock);
    // Stored before any state test, so a Run of a running filter still moves the origin that
    // StreamTimeNow subtracts, although neither the hooks nor the pins hear of it. The hooks and
    // pins called below already find the new value.
    startTime = start;
    if (State() == State_Stopped) {
        // Through the interface: a derived filter's own Pause, where one remains, takes part as
        // when it is called alone. The hooks take part either way.
        const HRESULT pauseResult = BaseFilter()->Pause();
        // Pause took the same lock again on this thread, which works because the lock is
        // re-entrant. The state is read afresh below, since Pause has changed it.
        if (FAILED(pauseResult)) {
            return pauseResult;
        }
    }
    if (State() != State_Running) {
        const HRESULT starting = OnStartRunning(start);
        if (FAILED(starting)) {
            return starting;
        }
        const LONG count = PinCount();
        for (LONG index = 0; index < count; ++index) {
            PinCore* const pin = PinAt(index);
            if (pin == nullptr || !pin->IsConnected()) {
                continue;
            }
            const HRESULT pinResult = pin->OnRun(start);
            if (FAILED(pinResult)) {
                OnStopRunning();
                return pinResult;
            }
        }
    }
    state.store(State_Running, std::memory_order_release);
    return S_OK;
}

// The timeout is ignored: Stop, Pause and Run finish their work before they return, so there is no
// pending change to wait for. No lock is taken, so a call made during a change on another thread
// gets the old state at once.
HRESULT STDMETHODCALLTYPE FilterCore::GetState(DWORD, FILTER_STATE* out)
{
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = State();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterCore::SetSyncSource(IReferenceClock* clock)
{
    LockGuard guard(*lock);
    // The smart pointer takes a reference on the new clock and drops the one on the old. Null is
    // allowed and leaves the filter without a clock, which StreamTimeNow reports as
    // VFW_E_NO_CLOCK.
    syncSource = clock;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterCore::GetSyncSource(IReferenceClock** out)
{
    if (out == nullptr) {
        return E_POINTER;
    }
    LockGuard guard(*lock);
    // Adds the caller's reference. Without a clock it stores null and still returns S_OK.
    return syncSource.CopyTo(out);
}

HRESULT STDMETHODCALLTYPE FilterCore::EnumPins(IEnumPins** out)
{
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = NewPinEnumerator(this);
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE FilterCore::FindPin(LPCWSTR id, IPin** out)
{
    if (out == nullptr) {
        return E_POINTER;
    }
    LockGuard guard(*lock);
    // A missing identifier names no pin; nameless pins have no identifier to match.
    if (id != nullptr) {
        const LONG count = PinCount();
        for (LONG index = 0; index < count; ++index) {
            PinCore* const pin = PinAt(index);
            // The walk goes in index order, so of two pins with the same name the lower index is
            // found.
            if (pin != nullptr && pin->PinName() != nullptr &&
                CompareWideStrings(pin->PinName(), id) == 0) {
                return HandOutInterface(pin->PinInterface(), reinterpret_cast<void**>(out));
            }
        }
    }
    *out = nullptr;
    return VFW_E_NOT_FOUND;
}

HRESULT STDMETHODCALLTYPE FilterCore::QueryFilterInfo(FILTER_INFO* info)
{
    if (info == nullptr) {
        return E_POINTER;
    }
    // Under the lock: JoinFilterGraph frees and replaces the name, and changes the graph.
    LockGuard guard(*lock);
    if (filterName) {
        CopyWideString(info->achName, filterName.get(), MAX_FILTER_NAME);
    } else {
        info->achName[0] = L'\0';
    }
    info->pGraph = graph;
    if (graph != nullptr) {
        // This reference belongs to the caller, who must release pGraph.
        graph->AddRef();
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterCore::JoinFilterGraph(IFilterGraph* newGraph, LPCWSTR name)
{
    LockGuard guard(*lock);
    graph = newGraph;
    // Cleared before the new graph is asked, so that leaving the graph, or joining one without an
    // event sink, cannot keep a pointer into the old graph.
    eventSink = nullptr;
    if (newGraph != nullptr) {
        ComPtr<IMediaEventSink> sink;
        if (SUCCEEDED(newGraph->QueryInterface(IID_IMediaEventSink,
                                               reinterpret_cast<void**>(sink.GetAddressOf())))) {
            // Kept without a reference, as the graph: the graph holds the filter.
            eventSink = sink.Get();
        }
    }
    filterName = HeapWideStringCopy(name);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterCore::QueryVendorInfo(LPWSTR*)
{
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE FilterCore::Register()
{
    const FilterSetupData* const setup = SetupData();
    if (setup == nullptr) {
        return S_FALSE;
    }
    MapperSession session;
    // Registration is best effort: neither a failed creation nor the mapper's own answer changes
    // the S_OK below. Unregister does pass such failures on.
    if (SUCCEEDED(session.CreationResult())) {
        SetupWithMapper(setup, session.Mapper(), TRUE);
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterCore::Unregister()
{
    const FilterSetupData* const setup = SetupData();
    if (setup == nullptr) {
        return S_FALSE;
    }
    HRESULT result = S_OK;
    {
        MapperSession session;
        // A mapper that cannot be created is a failure here, returned as it is unless it is the
        // file-not-found code, 0x80070002, which becomes S_OK below.
        result = session.CreationResult();
        if (SUCCEEDED(result)) {
            result = SetupWithMapper(setup, session.Mapper(), FALSE);
        }
    }
    // Nothing registered to remove counts as removed.
    return result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ? S_OK : result;
}
