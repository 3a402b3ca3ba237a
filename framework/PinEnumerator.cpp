#include "PinEnumerator.h"

#include <new>

#include "FilterCore.h"
#include "ObjectCore.h"
#include "PinCore.h"

PinEnumerator::PinEnumerator(FilterCore* owner, const PinEnumerator* source) : filter(owner)
{
    filter->BaseFilter()->AddRef();
    if (source == nullptr) {
        version = filter->PinListVersion();
        cachedPinCount = filter->PinCount();
    } else {
        position = source->position;
        cachedPinCount = source->cachedPinCount;
        version = source->version;
        handedOut.AppendAll(source->handedOut);
    }
}

PinEnumerator::~PinEnumerator()
{
    filter->BaseFilter()->Release();
}

HRESULT STDMETHODCALLTYPE PinEnumerator::QueryInterface(REFIID iid, void** out)
{
    if (out == nullptr) {
        return E_POINTER;
    }
    if (IsEqualIID(iid, IID_IEnumPins) || IsEqualIID(iid, IID_IUnknown)) {
        return HandOutInterface(static_cast<IEnumPins*>(this), out);
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE PinEnumerator::AddRef()
{
    return static_cast<ULONG>(referenceCount.fetch_add(1) + 1);
}

ULONG STDMETHODCALLTYPE PinEnumerator::Release()
{
    const long count = referenceCount.fetch_sub(1) - 1;
    if (count == 0) {
        delete this;
    }
    return static_cast<ULONG>(count);
}

HRESULT STDMETHODCALLTYPE PinEnumerator::Next(ULONG requested, IPin** pins, ULONG* fetched)
{
    if (pins == nullptr) {
        return E_POINTER;
    }
    if (fetched != nullptr) {
        *fetched = 0;
    } else if (requested > 1) {
        return E_INVALIDARG;
    }
    if (filter->PinListVersion() != version) {
        // Start again over the changed list; handedOut stays, so no pin comes twice.
        version = filter->PinListVersion();
        cachedPinCount = filter->PinCount();
        position = 0;
    }
    const LONG remaining = cachedPinCount > position ? cachedPinCount - position : 0;
    ULONG wanted =
        requested < static_cast<ULONG>(remaining) ? requested : static_cast<ULONG>(remaining);
    if (wanted == 0) {
        return S_FALSE;
    }
    const size_t handedOutBefore = handedOut.Count();
    ULONG delivered = 0;
    while (position != cachedPinCount) {
        PinCore* const pin = filter->PinAt(position);
        ++position;
        if (pin == nullptr) {
            // The caller of a failed call takes nothing: give back what this call handed out.
            for (ULONG index = 0; index < delivered; ++index) {
                pins[index]->Release();
                pins[index] = nullptr;
            }
            handedOut.Truncate(handedOutBefore);
            return VFW_E_ENUM_OUT_OF_SYNC;
        }
        if (handedOut.Locate(pin)) {
            continue;
        }
        // A pin that cannot be remembered is not handed out, so it cannot come twice.
        if (!handedOut.Append(pin)) {
            break;
        }
        pins[delivered] = pin->PinInterface();
        pins[delivered]->AddRef();
        ++delivered;
        if (--wanted == 0) {
            break;
        }
    }
    if (fetched != nullptr) {
        *fetched = delivered;
    }
    return delivered == requested ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE PinEnumerator::Skip(ULONG skipCount)
{
    if (filter->PinListVersion() != version) {
        return VFW_E_ENUM_OUT_OF_SYNC;
    }
    const LONG remaining = cachedPinCount > position ? cachedPinCount - position : 0;
    if (skipCount > static_cast<ULONG>(remaining)) {
        return S_FALSE;
    }
    position += static_cast<LONG>(skipCount);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PinEnumerator::Reset()
{
    version = filter->PinListVersion();
    cachedPinCount = filter->PinCount();
    position = 0;
    handedOut.Clear();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PinEnumerator::Clone(IEnumPins** out)
{
    if (out == nullptr) {
        return E_POINTER;
    }
    if (filter->PinListVersion() != version) {
        *out = nullptr;
        return VFW_E_ENUM_OUT_OF_SYNC;
    }
    *out = new (std::nothrow) PinEnumerator(filter, this);
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}
