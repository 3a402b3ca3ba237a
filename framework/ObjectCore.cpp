// The counted inner unknown and the hand-out of interface pointers.
#include "ObjectCore.h"

HRESULT HandOutInterface(IUnknown* iface, void** out)
{
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = iface;
    iface->AddRef();
    return S_OK;
}

ObjectCore::ObjectCore(IUnknown* outer)
    : outerUnknown(outer != nullptr ? outer : InnerUnknownInterface())
{
}

HRESULT STDMETHODCALLTYPE ObjectCore::InnerQueryInterface(REFIID iid, void** out)
{
    if (out == nullptr) {
        return E_POINTER;
    }
    if (IsEqualIID(iid, IID_IUnknown)) {
        return HandOutInterface(InnerUnknownInterface(), out);
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE ObjectCore::InnerAddRef()
{
    const long count = referenceCount.fetch_add(1) + 1;
    return count != 0 ? static_cast<ULONG>(count) : 1;
}

ULONG STDMETHODCALLTYPE ObjectCore::InnerRelease()
{
    const long count = referenceCount.fetch_sub(1) - 1;
    if (count != 0) {
        return static_cast<ULONG>(count);
    }
    // No other holder exists now; 1 keeps a query made during destruction from deleting again.
    referenceCount.store(1, std::memory_order_relaxed);
    delete this;
    return 0;
}
