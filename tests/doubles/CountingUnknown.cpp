/*
 * Records each query before looking at its arguments, so refused ones count too; a successful
 * query also adds a reference.
 */
#include "CountingUnknown.h"

HRESULT STDMETHODCALLTYPE CountingUnknown::QueryInterface(REFIID iid, void** out)
{
    ++queryCalls;
    lastQueriedIid = iid;
    if (out == nullptr) {
        return E_POINTER;
    }
    if (IsEqualIID(iid, IID_IUnknown)) {
        *out = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CountingUnknown::AddRef()
{
    return static_cast<ULONG>(++references);
}

ULONG STDMETHODCALLTYPE CountingUnknown::Release()
{
    const long count = --references;
    // Only reaching exactly 0 counts; a further unmatched release goes negative.
    if (count == 0) {
        ++releasesToZero;
    }
    return static_cast<ULONG>(count);
}
