// IEnumPins over a filter core's pins: a walk that survives changes of the pin list.
#include <new>

#include "Enumerators.h"
#include "FilterCore.h"
#include "ListEnumerator.h"
#include "PinCore.h"
#include "PointerList.h"

namespace {

class PinEnumerator final
    : public ListEnumerator<PinEnumerator, FilterCore, IEnumPins, IID_IEnumPins> {
public:
    PinEnumerator(FilterCore* filter, const PinEnumerator* source)
        : ListEnumerator(filter, filter->BaseFilter(), source),
          cachedPinCount(source != nullptr ? source->cachedPinCount : filter->PinCount())
    {
        if (source != nullptr) {
            handedOut.AppendAll(source->handedOut);
        }
    }

    static LONG ListVersion(FilterCore* filter) { return filter->PinListVersion(); }

    HRESULT STDMETHODCALLTYPE Next(ULONG requested, IPin** pins, ULONG* fetched) override
    {
        if (pins == nullptr) {
            return E_POINTER;
        }
        const HRESULT counts = CheckCounts(requested, fetched);
        if (FAILED(counts)) {
            return counts;
        }
        if (!InStep()) {
            // Start again over the changed list; handedOut stays, so no pin comes twice.
            RestartWalk();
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
            PinCore* const pin = owner->PinAt(position);
            ++position;
            if (pin == nullptr) {
                // The caller of a failed call takes nothing.
                for (ULONG index = 0; index < delivered; ++index) {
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
            // Counted once the call cannot fail any more; meanwhile the filter we hold keeps it.
            pins[delivered] = pin->PinInterface();
            ++delivered;
            if (--wanted == 0) {
                break;
            }
        }
        for (ULONG index = 0; index < delivered; ++index) {
            pins[index]->AddRef();
        }
        return Delivered(delivered, requested, fetched);
    }

    HRESULT STDMETHODCALLTYPE Skip(ULONG skipCount) override
    {
        if (!InStep()) {
            return VFW_E_ENUM_OUT_OF_SYNC;
        }
        const LONG remaining = cachedPinCount > position ? cachedPinCount - position : 0;
        if (skipCount > static_cast<ULONG>(remaining)) {
            return S_FALSE;
        }
        position += static_cast<LONG>(skipCount);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Reset() override
    {
        RestartWalk();
        handedOut.Clear();
        return S_OK;
    }

private:
    void RestartWalk()
    {
        Restart();
        cachedPinCount = owner->PinCount();
    }

    LONG cachedPinCount;
    // Every pin Next returned since creation or the last Reset, so none is returned twice.
    PointerList handedOut;
};

} // namespace

IEnumPins* NewPinEnumerator(FilterCore* filter)
{
    return new (std::nothrow) PinEnumerator(filter, nullptr);
}
