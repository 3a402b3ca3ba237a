#include "MixerInputPin.h"

#include <utility>

#include "PcmTypeRule.h"

MixerInputPin::MixerInputPin(FilterCore* filter, CriticalSection* filterLock, HRESULT* failure,
                             const wchar_t* name, int index, MediaTypeRecord& type,
                             MixerEngine& mixingEngine)
    : InputPinCore(filter, filterLock, failure, name), inputIndex(index), sharedType(type),
      engine(mixingEngine)
{
}

HRESULT MixerInputPin::AcceptsType(const AM_MEDIA_TYPE* type)
{
    LockGuard guard(*lock);
    if (type == nullptr) {
        return E_POINTER;
    }
    if (IsConnected()) {
        // A connected input keeps its type: taking another as the shared type would let the
        // other input connect with it while this one still streams the old one.
        return ConnectionType().EqualsType(*type) ? S_OK : VFW_E_INVALIDMEDIATYPE;
    }
    if (partner != nullptr && partner->IsConnected()) {
        return sharedType.EqualsType(*type) ? S_OK : VFW_E_INVALIDMEDIATYPE;
    }
    if (!IsMixablePcmType(*type)) {
        return E_INVALIDARG;
    }
    // Copied aside first, so that a copy that fails leaves the shared type as it was.
    MediaTypeRecord accepted;
    if (FAILED(accepted.AssignType(*type))) {
        return E_OUTOFMEMORY;
    }
    // The records own their contents through the platform structure alone: swapping the
    // structures hands the new contents to the shared type and the old ones to `accepted`.
    std::swap(static_cast<AM_MEDIA_TYPE&>(sharedType), static_cast<AM_MEDIA_TYPE&>(accepted));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MixerInputPin::Receive(IMediaSample* sample)
{
    return engine.Receive(inputIndex, sample);
}

HRESULT STDMETHODCALLTYPE MixerInputPin::EndOfStream()
{
    if (IsConnected()) {
        engine.EndOfStream(inputIndex);
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MixerInputPin::BeginFlush()
{
    InputPinCore::BeginFlush();
    engine.BeginFlush(inputIndex);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MixerInputPin::EndFlush()
{
    InputPinCore::EndFlush();
    engine.EndFlush(inputIndex);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MixerInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop,
                                                    double rate)
{
    InputPinCore::NewSegment(start, stop, rate);
    engine.NewSegment(inputIndex, start);
    return S_OK;
}
