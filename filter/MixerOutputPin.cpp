/*
 * Connects the mixer downstream and supplies the mixing thread with buffers. A connection passes
 * the input check, then the type check against the shared type, then the buffer negotiation, which
 * prepares the engine and starts its thread; loaded settings are applied last. From then on the
 * mixing thread calls AcquireBuffer for each buffer, without the filter lock.
 */
#include "MixerOutputPin.h"

#include "PcmTypeRule.h"
#include "tarnexmixer.h"

MixerOutputPin::MixerOutputPin(FilterCore* filter, CriticalSection* filterLock, HRESULT* failure,
                               PinCore* const (&inputPins)[2], MediaTypeRecord& type,
                               MixerEngine& mixingEngine)
    : OutputPinCore(filter, filterLock, failure, TARNEX_PIN_OUTPUT), inputs{inputPins[0],
                                                                            inputPins[1]},
      sharedType(type), engine(mixingEngine), seeking(PinInterface(), inputPins, mixingEngine),
      pushSource(PinInterface(), mixingEngine)
{
}

HRESULT STDMETHODCALLTYPE MixerOutputPin::InnerQueryInterface(REFIID iid, void** out)
{
    if (IsEqualIID(iid, IID_IMediaSeeking)) {
        return HandOutInterface(static_cast<IMediaSeeking*>(&seeking), out);
    }
    // IAMPushSource derives from IAMLatency, so one pointer serves both identifiers.
    if (IsEqualIID(iid, IID_IAMPushSource) || IsEqualIID(iid, IID_IAMLatency)) {
        return HandOutInterface(static_cast<IAMPushSource*>(&pushSource), out);
    }
    return OutputPinCore::InnerQueryInterface(iid, out);
}

bool MixerOutputPin::BothInputsConnected() const
{
    return inputs[0]->IsConnected() && inputs[1]->IsConnected();
}

HRESULT STDMETHODCALLTYPE MixerOutputPin::Connect(IPin* receivingPin, const AM_MEDIA_TYPE* type)
{
    LockGuard guard(*lock);
    // One connected input is enough to get past this check; AcceptsType then still refuses until
    // both are connected.
    if (!inputs[0]->IsConnected() && !inputs[1]->IsConnected()) {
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
    if (!BothInputsConnected()) {
        return VFW_E_NOT_CONNECTED;
    }
    return sharedType.EqualsType(*type) ? S_OK : VFW_E_INVALID_MEDIA_TYPE;
}

HRESULT MixerOutputPin::ProposeType(LONG position, MediaTypeRecord* type)
{
    LockGuard guard(*lock);
    if (position < 0) {
        return E_INVALIDARG;
    }
    // The position is judged before the pointer, so position 1 ends the enumeration even when type
    // is null.
    if (position > 0) {
        return VFW_S_NO_MORE_ITEMS;
    }
    if (type == nullptr) {
        return E_POINTER;
    }
    // A type whose format block could not be copied is not offered.
    const HRESULT copied = type->AssignType(sharedType);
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
    ReadWaveFields(sharedType, &format);
    // Rings, scratch, gains and rate accounting; waits for a mixing pass in progress.
    const HRESULT prepared = engine.Prepare(format);
    if (FAILED(prepared)) {
        return prepared;
    }
    properties->cBuffers = 1;
    // One second of audio: 44100 frames per second of 16-bit stereo is 44100 x 4 = 176400 bytes.
    properties->cbBuffer = static_cast<LONG>(format.nAvgBytesPerSec);
    ALLOCATOR_PROPERTIES actual = {0, 0, 0, 0};
    const HRESULT set = bufferAllocator->SetProperties(properties, &actual);
    if (FAILED(set)) {
        return set;
    }
    // The allocator may succeed yet grant other values than those asked for. More is fine; a
    // smaller buffer could not hold the full second.
    if (actual.cbBuffer < properties->cbBuffer || actual.cBuffers < 1) {
        return E_FAIL;
    }
    // Started last, so an allocator that refuses or grants too little returns before this call is
    // reached.
    return engine.StartThread();
}

HRESULT MixerOutputPin::FinishConnection(IPin* connectedPin)
{
    const HRESULT finished = OutputPinCore::FinishConnection(connectedPin);
    // Each SizeBuffers call resets the gains, so loaded settings applied any earlier would be
    // lost. A failed connection does not apply them.
    if (SUCCEEDED(finished)) {
        engine.ApplyLoadedSettings();
    }
    return finished;
}

HRESULT MixerOutputPin::AcquireBuffer(IMediaSample** sample, REFERENCE_TIME* start,
                                      REFERENCE_TIME* end, DWORD flags)
{
    // The previous buffer has been released: its allocator may go now.
    sampleAllocator.Reset();
    // A counted copy keeps the allocator alive through GetBuffer, which may block, even if the pin
    // is disconnected meanwhile.
    Microsoft::WRL::ComPtr<IMemAllocator> current = AllocatorReference();
    if (!current) {
        if (sample != nullptr) {
            *sample = nullptr;
        }
        return E_NOINTERFACE;
    }
    const HRESULT result = current->GetBuffer(sample, start, end, flags);
    // Only a buffer actually handed out needs its allocator held. On failure the local reference
    // is dropped at return and sampleAllocator stays empty.
    if (SUCCEEDED(result)) {
        sampleAllocator = std::move(current);
    }
    return result;
}
