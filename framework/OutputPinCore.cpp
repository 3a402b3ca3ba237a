// The generic output pin: allocator negotiation and the streaming calls.
#include "OutputPinCore.h"

#include <utility>

#include "MemoryAllocator.h"

using Microsoft::WRL::ComPtr;

OutputPinCore::OutputPinCore(FilterCore* owner, CriticalSection* pinLock, HRESULT* failure,
                             const wchar_t* name)
    : PinCore(owner, pinLock, failure, name, PINDIR_OUTPUT)
{
}

HRESULT OutputPinCore::OnActivate()
{
    if (!allocator) {
        return VFW_E_NO_ALLOCATOR;
    }
    return allocator->Commit();
}

HRESULT OutputPinCore::OnDeactivate()
{
    streamError.store(false, std::memory_order_release);
    if (!allocator) {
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
    ComPtr<IMemInputPin> input;
    const HRESULT queryResult =
        otherPin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(input.GetAddressOf()));
    if (FAILED(queryResult)) {
        return queryResult;
    }
    if (!input) {
        return E_NOINTERFACE;
    }
    StoreDownstreamInput(std::move(input));
    return S_OK;
}

HRESULT OutputPinCore::TearDownConnection()
{
    if (allocator) {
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
    if (!downstreamInput) {
        return E_UNEXPECTED;
    }
    // Negotiated aside and published whole, so that a streaming thread never sees an
    // allocator that the negotiation may still give up.
    ComPtr<IMemAllocator> agreed;
    const HRESULT result = NegotiateAllocator(downstreamInput.Get(), agreed.GetAddressOf());
    if (FAILED(result)) {
        return result;
    }
    StoreAllocator(std::move(agreed));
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

    // Sizes and announces the candidate; hands it on in *out only when all of that succeeded,
    // else gives it up again.
    ComPtr<IMemAllocator> candidate;
    const auto settle = [&](HRESULT obtained) {
        HRESULT result = obtained;
        if (SUCCEEDED(result) && !candidate) {
            result = VFW_E_NO_ALLOCATOR;
        }
        if (SUCCEEDED(result)) {
            result = SizeBuffers(candidate.Get(), &properties);
        }
        if (SUCCEEDED(result)) {
            result = input->NotifyAllocator(candidate.Get(), FALSE);
        }
        if (SUCCEEDED(result)) {
            *out = candidate.Detach();
        }
        candidate.Reset();
        return result;
    };
    // First choice: the input's own allocator. Its failure is not reported.
    if (SUCCEEDED(settle(input->GetAllocator(candidate.GetAddressOf())))) {
        return S_OK;
    }
    // Second choice: a new allocator, with the same record.
    const HRESULT result = settle(CreateDefaultAllocator(candidate.GetAddressOf()));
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
    return allocator;
}

ComPtr<IMemInputPin> OutputPinCore::DownstreamInputReference()
{
    LockGuard guard(streamingLock);
    return downstreamInput;
}

void OutputPinCore::StoreAllocator(ComPtr<IMemAllocator> agreed)
{
    {
        LockGuard guard(streamingLock);
        allocator.Swap(agreed);
    }
    // `agreed` now holds the previous allocator and lets it go here, outside the small lock.
}

void OutputPinCore::StoreDownstreamInput(ComPtr<IMemInputPin> input)
{
    {
        LockGuard guard(streamingLock);
        downstreamInput.Swap(input);
    }
    // `input` now holds the previous one and lets it go here.
}
