// What the pin and the type enumerators share: a place in a list of their owner's that may change
// under them.
#ifndef TARNEX_FRAMEWORK_LISTENUMERATOR_H
#define TARNEX_FRAMEWORK_LISTENUMERATOR_H

#include <windows.h>
#include <unknwn.h>
#include <vfwmsgs.h>

#include <wrl/client.h>

#include <new>

#include "SingleInterfaceObject.h"

// An enumerator over a list that Owner numbers and versions. It keeps the owner alive through
// the interface given, and holds its position and the list version that position belongs to;
// Clone copies both while the list is unchanged. Derived has a constructor
// (Owner*, const Derived* source) and a `static LONG ListVersion(Owner*)`.
template <class Derived, class Owner, class Interface, const IID& ownIid>
class ListEnumerator : public SingleInterfaceObject<Interface, ownIid> {
public:
    HRESULT STDMETHODCALLTYPE Clone(Interface** out) override
    {
        if (out == nullptr) {
            return E_POINTER;
        }
        if (!InStep()) {
            *out = nullptr;
            return VFW_E_ENUM_OUT_OF_SYNC;
        }
        *out = new (std::nothrow) Derived(owner, static_cast<const Derived*>(this));
        return *out != nullptr ? S_OK : E_OUTOFMEMORY;
    }

protected:
    // source: the enumerator to continue from (Clone), or null to start at the first item.
    ListEnumerator(Owner* listOwner, IUnknown* ownerInterface, const ListEnumerator* source)
        : owner(listOwner), position(source != nullptr ? source->position : 0),
          version(source != nullptr ? source->version : Derived::ListVersion(listOwner)),
          keptOwner(ownerInterface)
    {
    }

    bool InStep() const { return Derived::ListVersion(owner) == version; }
    // The first item of the list as it is now.
    void Restart()
    {
        version = Derived::ListVersion(owner);
        position = 0;
    }

    // Next's count arguments: without fetched, one item at the most. Zeroes *fetched.
    static HRESULT CheckCounts(ULONG requested, ULONG* fetched)
    {
        if (fetched != nullptr) {
            *fetched = 0;
            return S_OK;
        }
        return requested > 1 ? E_INVALIDARG : S_OK;
    }
    // Next's answer: S_OK when every item requested came, else S_FALSE.
    static HRESULT Delivered(ULONG delivered, ULONG requested, ULONG* fetched)
    {
        if (fetched != nullptr) {
            *fetched = delivered;
        }
        return delivered == requested ? S_OK : S_FALSE;
    }

    Owner* const owner; // the filter whose pins, or the pin whose types, are listed
    LONG position;
    LONG version;

private:
    const Microsoft::WRL::ComPtr<IUnknown> keptOwner;
};

#endif
