/*
 * Lends one sample repeatedly and counts the forwards. The sample's reference count tells whether
 * it is free: 1 means that only the port holds it.
 */
#include "RecyclingDeliveryPort.h"

#include <vfwmsgs.h>

RecyclingDeliveryPort::RecyclingDeliveryPort(long bufferBytes)
    : sample(TestMediaSample::Create(bufferBytes))
{
}

HRESULT RecyclingDeliveryPort::AcquireBuffer(IMediaSample** acquired, REFERENCE_TIME*,
                                             REFERENCE_TIME*, DWORD)
{
    if (!acquired) {
        return E_POINTER;
    }
    // Still out from the previous pass: a real allocator would block or fail here.
    if (holding.load() || sample->References() != 1) {
        *acquired = nullptr;
        return VFW_E_TIMEOUT;
    }
    // Clears the length left by the previous pass.
    sample->SetActualDataLength(0);
    // This reference is the caller's; until it is released, the next AcquireBuffer times out.
    sample->AddRef();
    *acquired = sample.Get();
    return S_OK;
}

HRESULT RecyclingDeliveryPort::ForwardSample(IMediaSample* forwarded)
{
    if (!forwarded) {
        return E_POINTER;
    }
    const long count = ++forwardCalls;
    const HANDLE event = signalEvent.load();
    if (event && count == signalCount.load()) {
        SetEvent(event);
    }
    return S_OK;
}

void RecyclingDeliveryPort::SignalAtForwards(long count, HANDLE event)
{
    // The count is stored before the event, so a forward that sees the new event also sees its
    // count.
    signalCount.store(count);
    signalEvent.store(event);
}
