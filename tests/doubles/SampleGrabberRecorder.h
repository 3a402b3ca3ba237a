#ifndef TARNEX_TESTS_DOUBLES_SAMPLEGRABBERRECORDER_H
#define TARNEX_TESTS_DOUBLES_SAMPLEGRABBERRECORDER_H

#include <windows.h>
#include <qedit.h>

#include <atomic>

#include "SampleLog.h"

// The platform Sample Grabber's callback (ISampleGrabber::SetCallback with method 0): records
// every sample that passes the grabber. Counts references and never deletes itself: the test
// owns it and outlives the graph.
class SampleGrabberRecorder : public ISampleGrabberCB {
public:
    SampleGrabberRecorder() = default;
    virtual ~SampleGrabberRecorder() = default;
    SampleGrabberRecorder(const SampleGrabberRecorder&) = delete;
    SampleGrabberRecorder& operator=(const SampleGrabberRecorder&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE SampleCB(double sampleTime, IMediaSample* sample) override;
    // Not asked for (method 0): E_NOTIMPL.
    HRESULT STDMETHODCALLTYPE BufferCB(double sampleTime, BYTE* buffer, LONG length) override;

    // Each sample is then held this long after it is recorded, as by a renderer that plays it.
    void SetHoldMs(DWORD milliseconds) { holdMs.store(milliseconds); }
    const SampleLog& Log() const { return log; }
    void ClearLog() { log.Clear(); }
    long References() const { return references.load(); }

private:
    SampleLog log;
    std::atomic<long> references{0};
    std::atomic<DWORD> holdMs{0};
};

#endif
