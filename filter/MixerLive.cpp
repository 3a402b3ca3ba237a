/*
 * Passes the live settings and figures to the engine and returns its results unchanged. After an
 * accepted setting, the two setters also mark the saved state dirty; a refused one leaves it as it
 * was.
 */
#include "MixerLive.h"

HRESULT STDMETHODCALLTYPE MixerLive::SetLiveMode(LONG mode)
{
    const HRESULT set = engine.SetLiveMode(mode);
    if (SUCCEEDED(set)) {
        persist.MarkDirty();
    }
    return set;
}

HRESULT STDMETHODCALLTYPE MixerLive::GetLiveMode(LONG* mode)
{
    return engine.GetLiveMode(mode);
}

HRESULT STDMETHODCALLTYPE MixerLive::IsLive(BOOL* live)
{
    return engine.IsLive(live);
}

HRESULT STDMETHODCALLTYPE MixerLive::SetPassDuration(LONG milliseconds)
{
    const HRESULT set = engine.SetPassDuration(milliseconds);
    // Tested after the engine has answered, so a duration it refuses does not make the graph look
    // changed.
    if (SUCCEEDED(set)) {
        persist.MarkDirty();
    }
    return set;
}

HRESULT STDMETHODCALLTYPE MixerLive::GetPassDuration(LONG* setting, LONG* inForce)
{
    return engine.GetPassDuration(setting, inForce);
}

HRESULT STDMETHODCALLTYPE MixerLive::GetLatency(LONGLONG* latency)
{
    return engine.GetLatency(latency);
}

HRESULT STDMETHODCALLTYPE MixerLive::GetInputCounts(LONG index, LONGLONG* gapFrames,
                                                    LONGLONG* lateFrames)
{
    return engine.GetInputCounts(index, gapFrames, lateFrames);
}
