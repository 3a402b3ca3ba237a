/*
 * A reference clock that answers GetTime from a stored value, and counts references without ever
 * freeing itself. Time stands still between calls to SetTime, and the advise methods schedule
 * nothing.
 */
#include "TestClock.h"

HRESULT STDMETHODCALLTYPE TestClock::QueryInterface(REFIID iid, void** out)
{
    if (out == nullptr) {
        return E_POINTER;
    }
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IReferenceClock)) {
        *out = static_cast<IReferenceClock*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE TestClock::AddRef()
{
    return static_cast<ULONG>(++references);
}

ULONG STDMETHODCALLTYPE TestClock::Release()
{
    // The result is kept in a local so that the test for 0 and the return value belong to this
    // release, even if another thread changes the count meanwhile.
    const long count = --references;
    if (count == 0) {
        ++releasesToZero;
    }
    return static_cast<ULONG>(count);
}

HRESULT STDMETHODCALLTYPE TestClock::GetTime(REFERENCE_TIME* time)
{
    // Null and failing calls are counted too.
    ++getTimeCalls;
    if (time == nullptr) {
        return E_POINTER;
    }
    const HRESULT result = getTimeResult.load();
    if (FAILED(result)) {
        return result;
    }
    *time = now.load();
    // A success code other than S_OK reaches the caller along with the time.
    return result;
}

HRESULT STDMETHODCALLTYPE TestClock::AdviseTime(REFERENCE_TIME, REFERENCE_TIME, HEVENT, DWORD_PTR*)
{
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE TestClock::AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HSEMAPHORE,
                                                    DWORD_PTR*)
{
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE TestClock::Unadvise(DWORD_PTR)
{
    return E_NOTIMPL;
}
