#ifndef TARNEX_TESTS_DOUBLES_GRABBERCHAIN_H
#define TARNEX_TESTS_DOUBLES_GRABBERCHAIN_H

#include <windows.h>
#include <qedit.h>
#include <strmif.h>

#include <wrl/client.h>

#include <atomic>

// The grabber's callback with each sample (method 0); SampleCB is the recorder's. Counts
// references and never deletes itself: the test owns it and outlives the graph.
class GrabberCallback : public ISampleGrabberCB {
public:
    GrabberCallback() = default;
    virtual ~GrabberCallback() = default;
    GrabberCallback(const GrabberCallback&) = delete;
    GrabberCallback& operator=(const GrabberCallback&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    // Not asked for (method 0): E_NOTIMPL.
    HRESULT STDMETHODCALLTYPE BufferCB(double sampleTime, BYTE* buffer, LONG length) override;

    long References() const { return references.load(); }

private:
    std::atomic<long> references{0};
};

// The platform's Sample Grabber before its Null Renderer: how the tests and benchmarks record
// what a filter delivers while a real renderer takes it.
struct GrabberChain {
    Microsoft::WRL::ComPtr<IBaseFilter> grabber;
    Microsoft::WRL::ComPtr<IBaseFilter> renderer;
};

// Makes both, sets callback on the grabber (method 0: each sample) and adds both to the graph
// as "Grabber" and "Renderer".
HRESULT AddGrabberChain(IFilterGraph* graph, ISampleGrabberCB* callback, GrabberChain* chain);
// Connects output to the grabber and the grabber to the renderer.
HRESULT ConnectGrabberChain(IFilterGraph* graph, IPin* output, const GrabberChain& chain);

#endif
