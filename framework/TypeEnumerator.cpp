// IEnumMediaTypes over a pin core's proposed types, handed out as task memory.
#include <objbase.h>

#include <climits>
#include <new>

#include "Enumerators.h"
#include "ListEnumerator.h"
#include "MediaTypeRecord.h"
#include "PinCore.h"

namespace {

// Walks a pin's types by position, asking the pin's ProposeType for each one as it is needed and
// keeping no list or count of its own. Next and Skip share the position and first check that the
// pin's type list version has not changed; Reset starts the walk again. The end shows only when
// ProposeType answers something other than S_OK.
class TypeEnumerator final
    : public ListEnumerator<TypeEnumerator, PinCore, IEnumMediaTypes, IID_IEnumMediaTypes> {
public:
    TypeEnumerator(PinCore* pin, const TypeEnumerator* source)
        : ListEnumerator(pin, pin->PinInterface(), source)
    {
    }

    static LONG ListVersion(PinCore* pin) { return pin->TypeListVersion(); }

    HRESULT STDMETHODCALLTYPE Next(ULONG requested, AM_MEDIA_TYPE** types, ULONG* fetched) override
    {
        if (types == nullptr) {
            return E_POINTER;
        }
        if (!InStep()) {
            return VFW_E_ENUM_OUT_OF_SYNC;
        }
        const HRESULT counts = CheckCounts(requested, fetched);
        if (FAILED(counts)) {
            return counts;
        }
        ULONG delivered = 0;
        // The bound keeps the increment below from overflowing.
        while (delivered < requested && position < LONG_MAX) {
            MediaTypeRecord proposed;
            const HRESULT proposal = owner->ProposeType(position, &proposed);
            ++position;
            // PinCore's default answer, E_UNEXPECTED, also ends the batch here, so such a pin
            // appears to have no types.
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
        return Delivered(delivered, requested, fetched);
    }

    HRESULT STDMETHODCALLTYPE Skip(ULONG skipCount) override
    {
        // Returning early also keeps the probe below from asking for position -1.
        if (skipCount == 0) {
            return S_OK;
        }
        if (!InStep()) {
            return VFW_E_ENUM_OUT_OF_SYNC;
        }
        // Positions stop at the largest LONG rather than wrap.
        const long long advanced = static_cast<long long>(position) + skipCount;
        position = advanced > LONG_MAX ? LONG_MAX : static_cast<LONG>(advanced);
        MediaTypeRecord discarded;
        // Probes the last type skipped: from position 2, skipping 3 moves to 5 and asks for
        // position 4.
        return owner->ProposeType(position - 1, &discarded) == S_OK ? S_OK : S_FALSE;
    }

    HRESULT STDMETHODCALLTYPE Reset() override
    {
        Restart();
        return S_OK;
    }
};

} // namespace

// Null when memory runs out, which EnumMediaTypes reports as E_OUTOFMEMORY.
IEnumMediaTypes* NewTypeEnumerator(PinCore* pin)
{
    return new (std::nothrow) TypeEnumerator(pin, nullptr);
}
