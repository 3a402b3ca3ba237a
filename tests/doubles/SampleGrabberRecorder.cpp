/*
 * Logs each non-null sample, then sleeps the delivering thread for any configured hold.
 */
#include "SampleGrabberRecorder.h"

HRESULT STDMETHODCALLTYPE SampleGrabberRecorder::SampleCB(double, IMediaSample* sample)
{
    if (sample != nullptr) {
        log.Record(sample);
    }
    const DWORD hold = holdMs.load();
    if (hold > 0) {
        Sleep(hold);
    }
    return S_OK;
}
