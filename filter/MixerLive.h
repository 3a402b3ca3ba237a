// The mixer's IMixerLive: its live mode, pass duration and live figures.
#ifndef TARNEX_FILTER_MIXERLIVE_H
#define TARNEX_FILTER_MIXERLIVE_H

#include <windows.h>

#include "MixerEngine.h"
#include "MixerPersist.h"
#include "ObjectCore.h"
#include "tarnexmixer.h"

// A secondary interface of the filter: its IUnknown is the filter's controlling unknown, and
// every method goes to the engine, which keeps the settings and counts atomic.
class MixerLive final : public IMixerLive {
public:
    // owner and engine outlive this object.
    // persist: made dirty by every accepted setting, as IMixerDrift's method is.
    MixerLive(IUnknown* owner, MixerEngine& engine, MixerPersist& persist)
        : owner(owner), engine(engine), persist(persist)
    {
    }
    MixerLive(const MixerLive&) = delete;
    MixerLive& operator=(const MixerLive&) = delete;

    TARNEX_FORWARD_UNKNOWN_TO(owner)

    HRESULT STDMETHODCALLTYPE SetLiveMode(LONG mode) override;
    HRESULT STDMETHODCALLTYPE GetLiveMode(LONG* mode) override;
    HRESULT STDMETHODCALLTYPE IsLive(BOOL* live) override;
    HRESULT STDMETHODCALLTYPE SetPassDuration(LONG milliseconds) override;
    HRESULT STDMETHODCALLTYPE GetPassDuration(LONG* setting, LONG* inForce) override;
    HRESULT STDMETHODCALLTYPE GetLatency(LONGLONG* latency) override;
    HRESULT STDMETHODCALLTYPE GetInputCounts(LONG index, LONGLONG* gapFrames,
                                             LONGLONG* lateFrames) override;

private:
    IUnknown* const owner;
    MixerEngine& engine;
    MixerPersist& persist;
};

#endif
