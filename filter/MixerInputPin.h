// One of the mixer's two inputs, "Mixer Input 0" or "Mixer Input 1".
#ifndef TARNEX_FILTER_MIXERINPUTPIN_H
#define TARNEX_FILTER_MIXERINPUTPIN_H

#include <windows.h>
#include <strmif.h>

#include "InputPinCore.h"
#include "MediaTypeRecord.h"
#include "MixerEngine.h"

// Admits 16-bit PCM only, makes both inputs carry the same type, and hands what arrives to the
// engine: samples, end of stream, flushes and new segments; nothing of them goes downstream
// from here.
class MixerInputPin : public InputPinCore {
public:
    // index: 0 or 1, the engine's input the pin feeds. sharedType: the filter's type that all
    // three pins carry (under the filter lock). Both must outlive the pin. failure is not
    // written.
    MixerInputPin(FilterCore* filter, CriticalSection* filterLock, HRESULT* failure,
                  const wchar_t* name, int index, MediaTypeRecord& sharedType, MixerEngine& engine);
    MixerInputPin(const MixerInputPin&) = delete;
    MixerInputPin& operator=(const MixerInputPin&) = delete;

    // The other input, whose connection decides how this one judges a type.
    void SetPartner(const MixerInputPin* other) { partner = other; }

    // Connected: S_OK only for this pin's connection type exactly, else VFW_E_INVALIDMEDIATYPE.
    // With the other input connected: S_OK only for the shared type exactly, else
    // VFW_E_INVALIDMEDIATYPE. Otherwise a mixable PCM type (E_INVALIDARG for any other) becomes
    // the shared type; E_OUTOFMEMORY, with the shared type unchanged, when it cannot be stored.
    HRESULT AcceptsType(const AM_MEDIA_TYPE* type) override;

    // IMemInputPin: the engine's receive path for this input.
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override;

    // IPin. EndOfStream: this input's stream has ended (nothing while unconnected). BeginFlush
    // empties the input's buffered audio and lets its producer go; downstream is told of the
    // first flush to begin and the last to end. All answer S_OK. The engine keeps the flush
    // with the input's ring and refuses samples meanwhile; the framework's flushing flag is set
    // and cleared too (IsFlushing).
    HRESULT STDMETHODCALLTYPE EndOfStream() override;
    HRESULT STDMETHODCALLTYPE BeginFlush() override;
    HRESULT STDMETHODCALLTYPE EndFlush() override;
    // Recorded, and told to the engine (a restart after a seek is aligned by it); nothing goes
    // downstream.
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop,
                                         double rate) override;

    int InputIndex() const { return inputIndex; }

private:
    const int inputIndex;
    MediaTypeRecord& sharedType;
    MixerEngine& engine;
    const MixerInputPin* partner = nullptr;
};

#endif
