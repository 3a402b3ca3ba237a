#ifndef TARNEX_FILTER_MIXERINPUTPIN_H
#define TARNEX_FILTER_MIXERINPUTPIN_H

#include <windows.h>
#include <strmif.h>

#include "InputPinCore.h"

class MixerFilter;

// One of the mixer's two inputs: admits 16-bit PCM only, makes both inputs carry the same type,
// and feeds its ring through the engine's receive path. End of stream ends the input's stream;
// a flush empties its ring, and reaches downstream through the output. New segments are taken
// here and go no further.
class MixerInputPin : public InputPinCore {
public:
    // index: 0 or 1, the ring, gain and rate accounting the pin feeds. failure is not written.
    MixerInputPin(MixerFilter* filter, HRESULT* failure, const wchar_t* name, int index);
    ~MixerInputPin() override;
    MixerInputPin(const MixerInputPin&) = delete;
    MixerInputPin& operator=(const MixerInputPin&) = delete;

    // Connected: S_OK only for this pin's connection type exactly, else VFW_E_INVALIDMEDIATYPE.
    // With the other input connected: S_OK only for the filter's shared type exactly, else
    // VFW_E_INVALIDMEDIATYPE. Otherwise a mixable PCM type (E_INVALIDARG for any other) becomes
    // the shared type; E_OUTOFMEMORY, with the shared type unchanged, when it cannot be stored.
    HRESULT AcceptsType(const AM_MEDIA_TYPE* type) override;

    // IMemInputPin: the engine's receive path for this input.
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override;

    // IPin. EndOfStream: this input's stream has ended (nothing while unconnected). BeginFlush
    // empties the input's ring and releases a producer held in its pacing wait; downstream is
    // told of the first flush to begin and the last to end. All answer S_OK.
    HRESULT STDMETHODCALLTYPE EndOfStream() override;
    HRESULT STDMETHODCALLTYPE BeginFlush() override;
    HRESULT STDMETHODCALLTYPE EndFlush() override;

    int InputIndex() const { return inputIndex; }
    // The pin's own auto-reset event for the receive path's pacing; null when it could not be
    // made, and PacingEventResult() says why.
    HANDLE PacingEvent() const { return pacingEvent; }
    HRESULT PacingEventResult() const { return pacingEventResult; }

private:
    MixerFilter* const mixer;
    const int inputIndex;
    const HANDLE pacingEvent;
    const HRESULT pacingEventResult;
};

#endif
