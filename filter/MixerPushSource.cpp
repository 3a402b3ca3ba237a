/*
 * Answers a downstream filter's questions about latency and liveness straight from the engine,
 * keeping no state of its own, and turns down every attempt to set flags or offsets.
 */
#include "MixerPushSource.h"

HRESULT STDMETHODCALLTYPE MixerPushSource::GetLatency(REFERENCE_TIME* latency)
{
    return engine.GetLatency(latency);
}

HRESULT STDMETHODCALLTYPE MixerPushSource::GetPushSourceFlags(ULONG* flags)
{
    if (flags == nullptr) {
        return E_POINTER;
    }
    // Starts as FALSE, so the pin reports itself as not live unless the engine sets it otherwise.
    BOOL live = FALSE;
    engine.IsLive(&live);
    *flags = live ? 0 : AM_PUSHSOURCECAPS_NOT_LIVE;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MixerPushSource::SetPushSourceFlags(ULONG)
{
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE MixerPushSource::SetStreamOffset(REFERENCE_TIME)
{
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE MixerPushSource::GetStreamOffset(REFERENCE_TIME* offset)
{
    if (offset == nullptr) {
        return E_POINTER;
    }
    *offset = 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MixerPushSource::GetMaxStreamOffset(REFERENCE_TIME* offset)
{
    return GetStreamOffset(offset);
}

HRESULT STDMETHODCALLTYPE MixerPushSource::SetMaxStreamOffset(REFERENCE_TIME)
{
    return E_NOTIMPL;
}
