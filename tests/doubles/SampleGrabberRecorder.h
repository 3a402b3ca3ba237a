#ifndef TARNEX_TESTS_DOUBLES_SAMPLEGRABBERRECORDER_H
#define TARNEX_TESTS_DOUBLES_SAMPLEGRABBERRECORDER_H

#include <windows.h>

#include <atomic>

#include "GrabberChain.h"
#include "SampleLog.h"

// The platform Sample Grabber's callback: records every sample that passes the grabber.
class SampleGrabberRecorder : public GrabberCallback {
public:
    HRESULT STDMETHODCALLTYPE SampleCB(double sampleTime, IMediaSample* sample) override;

    // Each sample is then held this long after it is recorded, as by a renderer that plays it.
    void SetHoldMs(DWORD milliseconds) { holdMs.store(milliseconds); }
    const SampleLog& Log() const { return log; }
    void ClearLog() { log.Clear(); }

private:
    SampleLog log;
    std::atomic<DWORD> holdMs{0};
};

#endif
