// The streaming calls of an output pin, as a thread of the filter's own makes them: the
// framework's output pin core provides them, and so can a test's stand-in.
#ifndef TARNEX_FRAMEWORK_STREAMINGOUTPUT_H
#define TARNEX_FRAMEWORK_STREAMINGOUTPUT_H

#include <windows.h>
#include <strmif.h>

class StreamingOutput {
public:
    // An empty buffer (it may wait for one).
    virtual HRESULT AcquireBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end,
                                  DWORD flags) = 0;
    // A filled buffer downstream; the caller keeps its reference.
    virtual HRESULT ForwardSample(IMediaSample* sample) = 0;
    virtual HRESULT ForwardEndOfStream() = 0;
    virtual HRESULT ForwardBeginFlush() = 0;
    virtual HRESULT ForwardEndFlush() = 0;

protected:
    ~StreamingOutput() = default;
};

#endif
