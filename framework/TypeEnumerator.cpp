#include "TypeEnumerator.h"

#include <objbase.h>

#include <climits>
#include <new>

#include "MediaTypeRecord.h"
#include "ObjectCore.h"
#include "PinCore.h"

TypeEnumerator::TypeEnumerator(PinCore* owner, const TypeEnumerator* source) : pin(owner)
{
    pin->PinInterface()->AddRef();
    if (source == nullptr) {
        version = pin->TypeListVersion();
    } else {
        position = source->position;
        version = source->version;
    }
}

TypeEnumerator::~TypeEnumerator()
{
    pin->PinInterface()->Release();
}

HRESULT STDMETHODCALLTYPE TypeEnumerator::QueryInterface(REFIID iid, void** out)
{
    if (out == nullptr) {
        return E_POINTER;
    }
    if (IsEqualIID(iid, IID_IEnumMediaTypes) || IsEqualIID(iid, IID_IUnknown)) {
        return HandOutInterface(static_cast<IEnumMediaTypes*>(this), out);
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE TypeEnumerator::AddRef()
{
    return static_cast<ULONG>(referenceCount.fetch_add(1) + 1);
}

ULONG STDMETHODCALLTYPE TypeEnumerator::Release()
{
    const long count = referenceCount.fetch_sub(1) - 1;
    if (count == 0) {
        delete this;
    }
    return static_cast<ULONG>(count);
}

HRESULT STDMETHODCALLTYPE TypeEnumerator::Next(ULONG requested, AM_MEDIA_TYPE** types,
                                               ULONG* fetched)
{
    if (types == nullptr) {
        return E_POINTER;
    }
    if (pin->TypeListVersion() != version) {
        return VFW_E_ENUM_OUT_OF_SYNC;
    }
    if (fetched != nullptr) {
        *fetched = 0;
    } else if (requested > 1) {
        return E_INVALIDARG;
    }
    ULONG delivered = 0;
    while (delivered < requested && position < LONG_MAX) {
        MediaTypeRecord proposed;
        const HRESULT proposal = pin->ProposeType(position, &proposed);
        ++position;
        if (proposal != S_OK) {
            break;
        }
        AM_MEDIA_TYPE* const handed =
            static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
        types[delivered] = handed;
        if (handed == nullptr) {
            break;
        }
        // A move: the format block and pUnk now belong to the caller's structure.
        *handed = proposed;
        proposed.pUnk = nullptr;
        proposed.cbFormat = 0;
        proposed.pbFormat = nullptr;
        ++delivered;
    }
    if (fetched != nullptr) {
        *fetched = delivered;
    }
    return delivered == requested ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE TypeEnumerator::Skip(ULONG skipCount)
{
    if (skipCount == 0) {
        return S_OK;
    }
    if (pin->TypeListVersion() != version) {
        return VFW_E_ENUM_OUT_OF_SYNC;
    }
    // Positions stop at the largest LONG rather than wrap.
    const long long advanced = static_cast<long long>(position) + skipCount;
    position = advanced > LONG_MAX ? LONG_MAX : static_cast<LONG>(advanced);
    MediaTypeRecord discarded;
    return pin->ProposeType(position - 1, &discarded) == S_OK ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE TypeEnumerator::Reset()
{
    position = 0;
    version = pin->TypeListVersion();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TypeEnumerator::Clone(IEnumMediaTypes** out)
{
    if (out == nullptr) {
        return E_POINTER;
    }
    if (pin->TypeListVersion() != version) {
        *out = nullptr;
        return VFW_E_ENUM_OUT_OF_SYNC;
    }
    *out = new (std::nothrow) TypeEnumerator(pin, this);
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}
