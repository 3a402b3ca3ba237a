#ifndef TARNEX_TESTS_DOUBLES_LIVEPUSHPIN_H
#define TARNEX_TESTS_DOUBLES_LIVEPUSHPIN_H

#include <windows.h>
#include <strmif.h>

#include <atomic>

#include "TestOutputPin.h"

// A TestOutputPin that presents itself as a live push source, as a capture pin does:
// IAMPushSource (flags 0 unless set: live) and IAMLatency (the latency set). The stream
// offsets are stored and answered, nothing more.
class LivePushPin : public TestOutputPin, public IAMPushSource {
public:
    LivePushPin(FilterCore* owner, CriticalSection* pinLock, const wchar_t* name);

    TARNEX_FORWARD_UNKNOWN_TO(outerUnknown)
    HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID iid, void** out) override;

    // IAMLatency
    HRESULT STDMETHODCALLTYPE GetLatency(REFERENCE_TIME* latency) override;
    // IAMPushSource
    HRESULT STDMETHODCALLTYPE GetPushSourceFlags(ULONG* flags) override;
    HRESULT STDMETHODCALLTYPE SetPushSourceFlags(ULONG flags) override;
    HRESULT STDMETHODCALLTYPE SetStreamOffset(REFERENCE_TIME offset) override;
    HRESULT STDMETHODCALLTYPE GetStreamOffset(REFERENCE_TIME* offset) override;
    HRESULT STDMETHODCALLTYPE GetMaxStreamOffset(REFERENCE_TIME* offset) override;
    HRESULT STDMETHODCALLTYPE SetMaxStreamOffset(REFERENCE_TIME offset) override;

    void SetLatency(REFERENCE_TIME latency) { latencyAnswer.store(latency); }
    // Whether the pin answers IAMPushSource and IAMLatency at all (true by default).
    void SetAnswersPushSource(bool answers) { answersPushSource.store(answers); }
    int LatencyQueries() const { return latencyQueries.load(); }

private:
    std::atomic<bool> answersPushSource{true};
    std::atomic<ULONG> pushFlags{0};
    std::atomic<REFERENCE_TIME> latencyAnswer{0};
    std::atomic<REFERENCE_TIME> streamOffset{0};
    std::atomic<REFERENCE_TIME> maxStreamOffset{0};
    std::atomic<int> latencyQueries{0};
};

#endif
