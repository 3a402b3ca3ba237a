#include "MixerInputPin.h"

#include <utility>

#include "MixerFilter.h"
#include "PcmTypeRule.h"
#include "ReceivePath.h"
#include "StreamBoundaries.h"

namespace {

HRESULT EventResult(HANDLE event)
{
    if (event != nullptr) {
        return S_OK;
    }
    const DWORD error = GetLastError();
    return error != ERROR_SUCCESS ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

} // namespace

MixerInputPin::MixerInputPin(MixerFilter* filter, HRESULT* failure, const wchar_t* name, int index)
    : InputPinCore(filter, filter->FilterLock(), failure, name), mixer(filter), inputIndex(index),
      pacingEvent(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      pacingEventResult(EventResult(pacingEvent))
{
}

MixerInputPin::~MixerInputPin()
{
    if (pacingEvent != nullptr) {
        CloseHandle(pacingEvent);
    }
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
    MediaTypeRecord& sharedType = mixer->SharedType();
    const MixerInputPin* const other = mixer->InputPin(1 - inputIndex);
    if (other != nullptr && other->IsConnected()) {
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
    return ReceiveSample(mixer->Engine(), inputIndex, pacingEvent, sample);
}

HRESULT STDMETHODCALLTYPE MixerInputPin::EndOfStream()
{
    if (IsConnected()) {
        EndInputStream(mixer->Engine(), inputIndex);
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MixerInputPin::BeginFlush()
{
    InputPinCore::BeginFlush();
    BeginInputFlush(mixer->Engine(), inputIndex, *mixer->OutputPin());
    // A producer held back by pacing must return from Receive for its flush to go on.
    if (pacingEvent != nullptr) {
        SetEvent(pacingEvent);
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MixerInputPin::EndFlush()
{
    InputPinCore::EndFlush();
    EndInputFlush(mixer->Engine(), inputIndex, *mixer->OutputPin());
    return S_OK;
}
