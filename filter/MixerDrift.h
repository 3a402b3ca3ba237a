// The mixer's IMixerDrift: input 1's resampling method and the drift figures.
#ifndef TARNEX_FILTER_MIXERDRIFT_H
#define TARNEX_FILTER_MIXERDRIFT_H

#include <windows.h>

#include "MixerEngine.h"
#include "ObjectCore.h"
#include "MixerPersist.h"
#include "tarnexmixer.h"

// A secondary interface of the filter: its IUnknown is the filter's controlling unknown, and
// every method goes to the engine, which takes its own locks.
class MixerDrift final : public IMixerDrift {
public:
    // owner and engine outlive this object.
    // persist: made dirty by a change of method.
    MixerDrift(IUnknown* owner, MixerEngine& engine, MixerPersist& persist)
        : owner(owner), engine(engine), persist(persist)
    {
    }
    MixerDrift(const MixerDrift&) = delete;
    MixerDrift& operator=(const MixerDrift&) = delete;

    TARNEX_FORWARD_UNKNOWN_TO(owner)

    HRESULT STDMETHODCALLTYPE SetResampling(LONG method) override;
    HRESULT STDMETHODCALLTYPE GetResampling(LONG* method) override;
    HRESULT STDMETHODCALLTYPE GetMeasuredRates(double* rate0, double* rate1) override;
    HRESULT STDMETHODCALLTYPE GetRatio(double* ratio) override;
    HRESULT STDMETHODCALLTYPE GetFrameCounts(LONGLONG* repeated, LONGLONG* dropped) override;

private:
    IUnknown* const owner;
    MixerEngine& engine;
    MixerPersist& persist;
};

#endif
