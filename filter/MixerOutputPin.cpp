#include "MixerOutputPin.h"

#include "MixerFilter.h"
#include "PcmTypeRule.h"

MixerOutputPin::MixerOutputPin(MixerFilter* filter, HRESULT* failure)
    : OutputPinCore(filter, filter->FilterLock(), failure, L"PCM Out"), mixer(filter)
{
}

MixerOutputPin::~MixerOutputPin() = default;

HRESULT STDMETHODCALLTYPE MixerOutputPin::Connect(IPin* receivingPin, const AM_MEDIA_TYPE* type)
{
    LockGuard guard(*lock);
    if (!mixer->InputPin(0)->IsConnected() && !mixer->InputPin(1)->IsConnected()) {
        return VFW_E_NOT_CONNECTED;
    }
    return OutputPinCore::Connect(receivingPin, type);
}

HRESULT MixerOutputPin::AcceptsType(const AM_MEDIA_TYPE* type)
{
    LockGuard guard(*lock);
    if (type == nullptr) {
        return E_POINTER;
    }
    if (!mixer->InputPin(0)->IsConnected() || !mixer->InputPin(1)->IsConnected()) {
        return VFW_E_NOT_CONNECTED;
    }
    return mixer->SharedType().EqualsType(*type) ? S_OK : VFW_E_INVALID_MEDIA_TYPE;
}

HRESULT MixerOutputPin::ProposeType(LONG position, MediaTypeRecord* type)
{
    LockGuard guard(*lock);
    if (position < 0) {
        return E_INVALIDARG;
    }
    if (position > 0) {
        return VFW_S_NO_MORE_ITEMS;
    }
    if (type == nullptr) {
        return E_POINTER;
    }
    // A type whose format block could not be copied is not offered.
    const HRESULT copied = type->AssignType(mixer->SharedType());
    return FAILED(copied) ? copied : S_OK;
}

HRESULT MixerOutputPin::SizeBuffers(IMemAllocator* bufferAllocator,
                                    ALLOCATOR_PROPERTIES* properties)
{
    LockGuard guard(*lock);
    if (bufferAllocator == nullptr || properties == nullptr) {
        return E_POINTER;
    }
    // Without a usable wave format the byte rate stays 0, which the engine refuses.
    WAVEFORMATEX format;
    ReadWaveFields(mixer->SharedType(), &format);
    // Rings, scratch arrays, gains and rate accounting; waits for a mixing pass in progress.
    const HRESULT provided = ProvideStorage(mixer->Engine(), format);
    if (FAILED(provided)) {
        return provided;
    }
    properties->cBuffers = 1;
    properties->cbBuffer = static_cast<LONG>(format.nAvgBytesPerSec);
    ALLOCATOR_PROPERTIES actual = {0, 0, 0, 0};
    const HRESULT set = bufferAllocator->SetProperties(properties, &actual);
    if (FAILED(set)) {
        return set;
    }
    if (actual.cbBuffer < properties->cbBuffer || actual.cBuffers < 1) {
        return E_FAIL;
    }
    return mixer->StartMixThread();
}
