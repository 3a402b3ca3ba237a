#ifndef TARNEX_FRAMEWORK_PINENUMERATOR_H
#define TARNEX_FRAMEWORK_PINENUMERATOR_H

#include <windows.h>
#include <strmif.h>
#include <vfwmsgs.h>

#include <atomic>

#include "PointerList.h"

class FilterCore;

// IEnumPins over a filter's pins, read by index through the filter. Holds a reference on the
// filter; born with the one reference its creator hands on. Not an ObjectCore: not aggregatable
// and not in the module's object count (the filter it holds is).
class PinEnumerator : public IEnumPins {
public:
    // source: the enumerator to continue from (Clone), or null to start at the first pin.
    PinEnumerator(FilterCore* owner, const PinEnumerator* source);
    virtual ~PinEnumerator();
    PinEnumerator(const PinEnumerator&) = delete;
    PinEnumerator& operator=(const PinEnumerator&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE Next(ULONG requested, IPin** pins, ULONG* fetched) override;
    HRESULT STDMETHODCALLTYPE Skip(ULONG skipCount) override;
    HRESULT STDMETHODCALLTYPE Reset() override;
    HRESULT STDMETHODCALLTYPE Clone(IEnumPins** out) override;

private:
    LONG position = 0;
    LONG cachedPinCount = 0;
    FilterCore* const filter; // counted through its IBaseFilter
    LONG version = 0;
    std::atomic<long> referenceCount{1};
    // Every pin Next returned since creation or the last Reset, so none is returned twice.
    PointerList handedOut;
};

#endif
