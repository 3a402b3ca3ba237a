#ifndef TARNEX_FRAMEWORK_TYPEENUMERATOR_H
#define TARNEX_FRAMEWORK_TYPEENUMERATOR_H

#include <windows.h>
#include <strmif.h>
#include <vfwmsgs.h>

#include <atomic>

class PinCore;

// IEnumMediaTypes over the types a pin proposes, asked for by position. Holds a reference on the
// pin (that is, on its filter); born with the one reference its creator hands on. Not an
// ObjectCore: not aggregatable and not in the module's object count.
class TypeEnumerator : public IEnumMediaTypes {
public:
    // source: the enumerator to continue from (Clone), or null to start at the first type.
    TypeEnumerator(PinCore* owner, const TypeEnumerator* source);
    virtual ~TypeEnumerator();
    TypeEnumerator(const TypeEnumerator&) = delete;
    TypeEnumerator& operator=(const TypeEnumerator&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    // Each type returned is task memory, its format block too: free it with FreeAllocatedType.
    HRESULT STDMETHODCALLTYPE Next(ULONG requested, AM_MEDIA_TYPE** types, ULONG* fetched) override;
    HRESULT STDMETHODCALLTYPE Skip(ULONG skipCount) override;
    HRESULT STDMETHODCALLTYPE Reset() override;
    HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** out) override;

private:
    LONG position = 0;
    PinCore* const pin; // counted through its IPin
    LONG version = 0;
    std::atomic<long> referenceCount{1};
};

#endif
