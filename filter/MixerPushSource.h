// "PCM Out"'s IAMPushSource (and so IAMLatency): while live, the mixer is a live source to what
// follows it, with the latency P + L; otherwise it says it is not live.
#ifndef TARNEX_FILTER_MIXERPUSHSOURCE_H
#define TARNEX_FILTER_MIXERPUSHSOURCE_H

#include <windows.h>
#include <strmif.h>

#include "MixerEngine.h"
#include "ObjectCore.h"

// A secondary interface of the output pin: its IUnknown is the pin's.
class MixerPushSource final : public IAMPushSource {
public:
    // owner and engine outlive this object.
    MixerPushSource(IUnknown* owner, const MixerEngine& engine) : owner(owner), engine(engine) {}
    MixerPushSource(const MixerPushSource&) = delete;
    MixerPushSource& operator=(const MixerPushSource&) = delete;

    TARNEX_FORWARD_UNKNOWN_TO(owner)

    // The latency in force (IMixerLive::GetLatency).
    HRESULT STDMETHODCALLTYPE GetLatency(REFERENCE_TIME* latency) override;
    // 0 while live; AM_PUSHSOURCECAPS_NOT_LIVE otherwise.
    HRESULT STDMETHODCALLTYPE GetPushSourceFlags(ULONG* flags) override;
    // The output's stamps are the graph's stream times: no flags or offsets are taken (E_NOTIMPL),
    // and the offsets read 0.
    HRESULT STDMETHODCALLTYPE SetPushSourceFlags(ULONG flags) override;
    HRESULT STDMETHODCALLTYPE SetStreamOffset(REFERENCE_TIME offset) override;
    HRESULT STDMETHODCALLTYPE GetStreamOffset(REFERENCE_TIME* offset) override;
    HRESULT STDMETHODCALLTYPE GetMaxStreamOffset(REFERENCE_TIME* offset) override;
    HRESULT STDMETHODCALLTYPE SetMaxStreamOffset(REFERENCE_TIME offset) override;

private:
    IUnknown* const owner;
    const MixerEngine& engine;
};

#endif
