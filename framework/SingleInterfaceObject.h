// The IUnknown of a COM object that answers one interface of its own.
#ifndef TARNEX_FRAMEWORK_SINGLEINTERFACEOBJECT_H
#define TARNEX_FRAMEWORK_SINGLEINTERFACEOBJECT_H

#include <windows.h>
#include <unknwn.h>

#include <atomic>

// QueryInterface for ownIid and IID_IUnknown (the same pointer), a thread-safe reference count
// that starts at 1 (the creator's reference) and at 0 calls LastReferenceGone, which deletes the
// object. Not aggregatable. Derive with the interface and its identifier:
//   class Factory final : public SingleInterfaceObject<IClassFactory, IID_IClassFactory> { ... };
template <class Interface, const IID& ownIid> class SingleInterfaceObject : public Interface {
public:
    SingleInterfaceObject(const SingleInterfaceObject&) = delete;
    SingleInterfaceObject& operator=(const SingleInterfaceObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (out == nullptr) {
            return E_POINTER;
        }
        if (IsEqualIID(iid, ownIid) || IsEqualIID(iid, IID_IUnknown)) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override
    {
        return static_cast<ULONG>(referenceCount.fetch_add(1) + 1);
    }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const long count = referenceCount.fetch_sub(1) - 1;
        if (count == 0) {
            // Possibly gone now: nothing of the object is touched after this.
            LastReferenceGone();
        }
        return static_cast<ULONG>(count);
    }

protected:
    SingleInterfaceObject() = default;
    virtual ~SingleInterfaceObject() = default;

    long References() const { return referenceCount.load(); }
    // What the last Release does. A pooled object (a buffer of an allocator) goes back to its
    // pool instead of being deleted.
    virtual void LastReferenceGone() { delete this; }
    // The count back at 1, for a pooled object handed out again.
    void RestartReferences() { referenceCount.store(1); }

private:
    std::atomic<long> referenceCount{1};
};

#endif
