// The generic input pin: allocator agreement, flushing and the receive helpers.
#include "InputPinCore.h"

#include "FilterCore.h"
#include "MemoryAllocator.h"

using Microsoft::WRL::ComPtr;

InputPinCore::InputPinCore(FilterCore* owner, CriticalSection* pinLock, HRESULT* failure,
                           const wchar_t* name)
    : PinCore(owner, pinLock, failure, name, PINDIR_INPUT)
{
}

HRESULT STDMETHODCALLTYPE InputPinCore::InnerQueryInterface(REFIID iid, void** out)
{
    if (IsEqualIID(iid, IID_IMemInputPin)) {
        return HandOutInterface(MemInputPinInterface(), out);
    }
    return PinCore::InnerQueryInterface(iid, out);
}

// FilterCore::Stop calls this under the filter lock. The stream error is cleared even without an
// allocator, so an old error cannot refuse samples after a restart. Decommit makes a GetBuffer
// call that is waiting for a buffer return, which lets a blocked upstream thread go.
HRESULT InputPinCore::OnDeactivate()
{
    streamError.store(false, std::memory_order_release);
    if (!allocator) {
        return VFW_E_NO_ALLOCATOR;
    }
    flushing.store(false, std::memory_order_release);
    return allocator->Decommit();
}

// The allocator is let go only after a successful Decommit; on failure the pin keeps it, so the
// call can be repeated. With no allocator there is nothing to undo, and that is success.
HRESULT InputPinCore::TearDownConnection()
{
    if (!allocator) {
        return S_OK;
    }
    const HRESULT result = allocator->Decommit();
    if (FAILED(result)) {
        return result;
    }
    allocator.Reset();
    return S_OK;
}

// The order sets the precedence: stopped hides flushing, and flushing hides a stream error.
// S_FALSE passes SUCCEEDED, so a caller must compare with S_OK before it takes the sample.
HRESULT InputPinCore::ReadyToReceive()
{
    if (FilterIsStopped()) {
        return VFW_E_WRONG_STATE;
    }
    if (IsFlushing()) {
        return S_FALSE;
    }
    if (StreamError()) {
        return VFW_E_RUNTIME_ERROR;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE InputPinCore::GetAllocator(IMemAllocator** out)
{
    if (out == nullptr) {
        return E_POINTER;
    }
    LockGuard guard(*lock);
    // Made on first request and kept, so later calls give the same allocator until NotifyAllocator
    // replaces it or TearDownConnection drops it.
    if (!allocator) {
        const HRESULT result = CreateMemoryAllocator(allocator.GetAddressOf());
        if (FAILED(result)) {
            allocator.Reset();
            return result;
        }
    }
    return allocator.CopyTo(out);
}

HRESULT STDMETHODCALLTYPE InputPinCore::NotifyAllocator(IMemAllocator* newAllocator,
                                                        BOOL readOnlyBuffers)
{
    if (newAllocator == nullptr) {
        return E_POINTER;
    }
    LockGuard guard(*lock);
    // Notifying the allocator already held changes nothing.
    allocator = newAllocator;
    readOnly = readOnlyBuffers != FALSE;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE InputPinCore::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*)
{
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE InputPinCore::ReceiveMultiple(IMediaSample** samples, LONG count,
                                                        LONG* processed)
{
    if (samples == nullptr || processed == nullptr) {
        return E_POINTER;
    }
    *processed = 0;
    for (LONG index = 0; index < count; ++index) {
        const HRESULT result = MemInputPinInterface()->Receive(samples[index]);
        // S_FALSE stops the batch as a failure does. If the third of five samples gets S_FALSE,
        // *processed is 2 and S_FALSE is returned; a count of zero gives S_OK with 0 processed.
        if (result != S_OK) {
            return result;
        }
        ++*processed;
    }
    return S_OK;
}

// S_FALSE, meaning Receive will not block, needs at least one connected output and S_FALSE from
// every connected peer. A peer without IMemInputPin counts as one that may block, and so does
// having no connected output.
HRESULT STDMETHODCALLTYPE InputPinCore::ReceiveCanBlock()
{
    const LONG count = filter->PinCount();
    int connectedOutputs = 0;
    for (LONG index = 0; index < count; ++index) {
        PinCore* const pin = filter->PinAt(index);
        if (pin == nullptr) {
            continue;
        }
        PIN_DIRECTION pinDirection = PINDIR_INPUT;
        const HRESULT directionResult = pin->PinInterface()->QueryDirection(&pinDirection);
        if (FAILED(directionResult)) {
            return directionResult;
        }
        if (pinDirection != PINDIR_OUTPUT) {
            continue;
        }
        ComPtr<IPin> connected;
        if (FAILED(pin->PinInterface()->ConnectedTo(connected.GetAddressOf())) || !connected) {
            continue;
        }
        ++connectedOutputs;
        ComPtr<IMemInputPin> downstream;
        const HRESULT queryResult = connected.As(&downstream);
        connected.Reset();
        if (FAILED(queryResult)) {
            return S_OK;
        }
        if (downstream->ReceiveCanBlock() != S_FALSE) {
            return S_OK;
        }
    }
    return connectedOutputs > 0 ? S_FALSE : S_OK;
}

// Only sets the flag that makes ReadyToReceive answer S_FALSE; queued data is not touched here.
HRESULT STDMETHODCALLTYPE InputPinCore::BeginFlush()
{
    LockGuard guard(*lock);
    flushing.store(true, std::memory_order_release);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE InputPinCore::EndFlush()
{
    LockGuard guard(*lock);
    flushing.store(false, std::memory_order_release);
    // A flush also ends an earlier stream error, so samples are accepted again without a stop.
    streamError.store(false, std::memory_order_release);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE InputPinCore::Notify(IBaseFilter* sender, Quality)
{
    // The quality message itself is ignored.
    return sender == nullptr ? E_POINTER : S_OK;
}
