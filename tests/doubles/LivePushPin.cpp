/*
 * Adds the live source interfaces to a TestOutputPin: the test sets the answers and the graph
 * reads them back. Each value is a separate atomic, so both sides may use the pin from different
 * threads without a lock.
 */
#include "LivePushPin.h"

#include <uuids.h>

LivePushPin::LivePushPin(FilterCore* owner, CriticalSection* pinLock, const wchar_t* name)
    : TestOutputPin(owner, pinLock, name)
{
}

HRESULT STDMETHODCALLTYPE LivePushPin::InnerQueryInterface(REFIID iid, void** out)
{
    // IAMPushSource derives from IAMLatency, so one pointer serves both. With the answers switched
    // off, or a null out, the base class decides.
    if (out != nullptr && answersPushSource.load() &&
        (IsEqualIID(iid, IID_IAMPushSource) || IsEqualIID(iid, IID_IAMLatency))) {
        return HandOutInterface(static_cast<IAMPushSource*>(this), out);
    }
    return TestOutputPin::InnerQueryInterface(iid, out);
}

HRESULT STDMETHODCALLTYPE LivePushPin::GetLatency(REFERENCE_TIME* latency)
{
    // Counted before the null check, so a rejected call counts too.
    ++latencyQueries;
    if (latency == nullptr) {
        return E_POINTER;
    }
    *latency = latencyAnswer.load();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE LivePushPin::GetPushSourceFlags(ULONG* flags)
{
    if (flags == nullptr) {
        return E_POINTER;
    }
    *flags = pushFlags.load();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE LivePushPin::SetPushSourceFlags(ULONG flags)
{
    pushFlags.store(flags);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE LivePushPin::SetStreamOffset(REFERENCE_TIME offset)
{
    // Stored as given, without comparing it with the maximum offset.
    streamOffset.store(offset);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE LivePushPin::GetStreamOffset(REFERENCE_TIME* offset)
{
    if (offset == nullptr) {
        return E_POINTER;
    }
    *offset = streamOffset.load();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE LivePushPin::GetMaxStreamOffset(REFERENCE_TIME* offset)
{
    if (offset == nullptr) {
        return E_POINTER;
    }
    *offset = maxStreamOffset.load();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE LivePushPin::SetMaxStreamOffset(REFERENCE_TIME offset)
{
    maxStreamOffset.store(offset);
    return S_OK;
}
