#include "OutputPinCore.h"

#include <utility>

#include "MemoryAllocator.h"

using Microsoft::WRL::ComPtr;

OutputPinCore::OutputPinCore(FilterCore* owner, CriticalSection* pinLock, HRESULT* failure,
                             const wchar_t* name)
    : PinCore(owner, pinLock, failure, name, PINDIR_OUTPUT)
{
}

OutputPinCore::~OutputPinCore()
{
    // A filter destroyed while connected would otherwise keep the allocator and the downstream
    // filter alive for ever.
    if (allocator != nullptr) {
        allocator->Release();
        allocator = nullptr;
    }
    if (downstreamInput != nullptr) {
        downstreamInput->Release();
        downstreamInput = nullptr;
    }
}

HRESULT OutputPinCore::OnActivate()
{
    if (allocator == nullptr) {
        return VFW_E_NO_ALLOCATOR;
    }
    return allocator->Commit();
}

HRESULT OutputPinCore::OnDeactivate()
{
    streamError.store(false, std::memory_order_release);
    if (allocator == nullptr) {
        return VFW_E_NO_ALLOCATOR;
    }
    return allocator->Decommit();
}

HRESULT OutputPinCore::VerifyPeer(IPin* otherPin)
{
    const HRESULT directionResult = PinCore::VerifyPeer(otherPin);
    if (FAILED(directionResult)) {
        return directionResult;
    }
    IMemInputPin* input = nullptr;
    const HRESULT queryResult =
        otherPin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input));
    if (FAILED(queryResult)) {
        return queryResult;
    }
    if (input == nullptr) {
        return E_NOINTERFACE;
    }
    StoreDownstreamInput(input);
    return S_OK;
}

HRESULT OutputPinCore::TearDownConnection()
{
    if (allocator != nullptr) {
        const HRESULT result = allocator->Decommit();
        if (FAILED(result)) {
            return result;
        }
        StoreAllocator(nullptr);
    }
    StoreDownstreamInput(nullptr);
    return S_OK;
}

HRESULT OutputPinCore::FinishConnection(IPin*)
{
    if (downstreamInput == nullptr) {
        return E_UNEXPECTED;
    }
    // Negotiated aside and published whole, so that a streaming thread never sees an
    // allocator that the negotiation may still give up.
    IMemAllocator* agreed = nullptr;
    const HRESULT result = NegotiateAllocator(downstreamInput, &agreed);
    if (FAILED(result)) {
        return result;
    }
    StoreAllocator(agreed);
    return S_OK;
}

HRESULT OutputPinCore::NegotiateAllocator(IMemInputPin* input, IMemAllocator** out)
{
    *out = nullptr;
    ALLOCATOR_PROPERTIES properties = {0, 0, 0, 0};
    // What the input does not ask for stays zero; its answer is not needed.
    input->GetAllocatorRequirements(&properties);
    if (properties.cbAlign == 0) {
        properties.cbAlign = 1;
    }

    // Sizes and announces the allocator in *out; on failure gives it up again.
    const auto settle = [&](HRESULT obtained) {
        HRESULT result = obtained;
        if (SUCCEEDED(result) && *out == nullptr) {
            result = VFW_E_NO_ALLOCATOR;
        }
        if (SUCCEEDED(result)) {
            result = SizeBuffers(*out, &properties);
        }
        if (SUCCEEDED(result)) {
            result = input->NotifyAllocator(*out, FALSE);
        }
        if (FAILED(result) && *out != nullptr) {
            (*out)->Release();
            *out = nullptr;
        }
        return result;
    };
    // First choice: the input's own allocator. Its failure is not reported.
    if (SUCCEEDED(settle(input->GetAllocator(out)))) {
        return S_OK;
    }
    // Second choice: a new allocator, with the same record.
    const HRESULT result = settle(CreateDefaultAllocator(out));
    return SUCCEEDED(result) ? S_OK : result;
}

HRESULT OutputPinCore::AcquireBuffer(IMediaSample** sample, REFERENCE_TIME* start,
                                     REFERENCE_TIME* end, DWORD flags)
{
    const ComPtr<IMemAllocator> held = AllocatorReference();
    if (!held) {
        if (sample != nullptr) {
            *sample = nullptr;
        }
        return E_NOINTERFACE;
    }
    return held->GetBuffer(sample, start, end, flags);
}

HRESULT OutputPinCore::ForwardSample(IMediaSample* sample)
{
    const ComPtr<IMemInputPin> held = DownstreamInputReference();
    if (!held) {
        return VFW_E_NOT_CONNECTED;
    }
    return held->Receive(sample);
}

HRESULT OutputPinCore::CreateDefaultAllocator(IMemAllocator** out)
{
    return CreateMemoryAllocator(out);
}

HRESULT OutputPinCore::ForwardEndOfStream()
{
    const ComPtr<IPin> connected = PeerReference();
    return connected ? connected->EndOfStream() : VFW_E_NOT_CONNECTED;
}

HRESULT OutputPinCore::ForwardBeginFlush()
{
    const ComPtr<IPin> connected = PeerReference();
    return connected ? connected->BeginFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT OutputPinCore::ForwardEndFlush()
{
    const ComPtr<IPin> connected = PeerReference();
    return connected ? connected->EndFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT OutputPinCore::ForwardNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    const ComPtr<IPin> connected = PeerReference();
    return connected ? connected->NewSegment(start, stop, rate) : VFW_E_NOT_CONNECTED;
}

HRESULT STDMETHODCALLTYPE OutputPinCore::EndOfStream()
{
    return E_UNEXPECTED;
}

HRESULT STDMETHODCALLTYPE OutputPinCore::BeginFlush()
{
    return E_UNEXPECTED;
}

HRESULT STDMETHODCALLTYPE OutputPinCore::EndFlush()
{
    return E_UNEXPECTED;
}

ComPtr<IMemAllocator> OutputPinCore::AllocatorReference()
{
    LockGuard guard(streamingLock);
    return ComPtr<IMemAllocator>(allocator);
}

ComPtr<IMemInputPin> OutputPinCore::DownstreamInputReference()
{
    LockGuard guard(streamingLock);
    return ComPtr<IMemInputPin>(downstreamInput);
}

void OutputPinCore::StoreAllocator(IMemAllocator* agreed)
{
    IMemAllocator* previous = agreed;
    {
        LockGuard guard(streamingLock);
        std::swap(previous, allocator);
    }
    if (previous != nullptr) {
        previous->Release();
    }
}

void OutputPinCore::StoreDownstreamInput(IMemInputPin* input)
{
    IMemInputPin* previous = input;
    {
        LockGuard guard(streamingLock);
        std::swap(previous, downstreamInput);
    }
    if (previous != nullptr) {
        previous->Release();
    }
}
