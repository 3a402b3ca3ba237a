// Where the mixing engine's output goes: the filter's output pin, or a test's stand-in.
#ifndef TARNEX_ENGINE_MIXOUTPUT_H
#define TARNEX_ENGINE_MIXOUTPUT_H

#include <windows.h>
#include <strmif.h>

// The streaming calls of an output pin, with the same names and arguments as the framework's
// output pin core, so that a pin on it provides them by its own.
class MixOutput {
public:
    // An empty buffer for the mixing thread (no times, flags 0); it may wait for one.
    virtual HRESULT AcquireBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end,
                                  DWORD flags) = 0;
    // A mixed buffer downstream; the caller keeps its reference.
    virtual HRESULT ForwardSample(IMediaSample* sample) = 0;
    virtual HRESULT ForwardEndOfStream() = 0;
    virtual HRESULT ForwardBeginFlush() = 0;
    virtual HRESULT ForwardEndFlush() = 0;

protected:
    ~MixOutput() = default;
};

#endif
