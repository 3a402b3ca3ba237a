/*
 * Receives samples from the grabber's callback, copies each into the log and can then delay the
 * calling thread.
 */
#include "SampleGrabberRecorder.h"

HRESULT STDMETHODCALLTYPE SampleGrabberRecorder::QueryInterface(REFIID iid, void** out)
{
    if (out == nullptr) {
        return E_POINTER;
    }
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ISampleGrabberCB)) {
        *out = static_cast<ISampleGrabberCB*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE SampleGrabberRecorder::AddRef()
{
    return static_cast<ULONG>(++references);
}

ULONG STDMETHODCALLTYPE SampleGrabberRecorder::Release()
{
    // Reaching 0 destroys nothing; the count exists only to be checked.
    return static_cast<ULONG>(--references);
}

HRESULT STDMETHODCALLTYPE SampleGrabberRecorder::SampleCB(double, IMediaSample* sample)
{
    if (sample != nullptr) {
        log.Record(sample);
    }
    // The log's lock is already free here, so a test can read the sample while this thread sleeps.
    const DWORD hold = holdMs.load();
    if (hold > 0) {
        Sleep(hold);
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SampleGrabberRecorder::BufferCB(double, BYTE*, LONG)
{
    return E_NOTIMPL;
}
