/*
 * Passes calls to the engine and hands back its answer unchanged. A successful change of the
 * resampling method also marks the persisted settings dirty, so that the graph learns there is
 * something to save.
 */
#include "MixerDrift.h"

HRESULT STDMETHODCALLTYPE MixerDrift::SetResampling(LONG method)
{
    const HRESULT set = engine.SetResampling(method);
    if (SUCCEEDED(set)) {
        persist.MarkDirty();
    }
    return set;
}

HRESULT STDMETHODCALLTYPE MixerDrift::GetResampling(LONG* method)
{
    return engine.GetResampling(method);
}

HRESULT STDMETHODCALLTYPE MixerDrift::GetMeasuredRates(double* rate0, double* rate1)
{
    return engine.GetMeasuredRates(rate0, rate1);
}

HRESULT STDMETHODCALLTYPE MixerDrift::GetRatio(double* ratio)
{
    return engine.GetRatio(ratio);
}

HRESULT STDMETHODCALLTYPE MixerDrift::GetFrameCounts(LONGLONG* repeated, LONGLONG* dropped)
{
    return engine.GetFrameCounts(repeated, dropped);
}
