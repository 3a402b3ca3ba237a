// The aggregatable COM object base, and the IUnknown forwarding of secondary interfaces.
#ifndef TARNEX_FRAMEWORK_OBJECTCORE_H
#define TARNEX_FRAMEWORK_OBJECTCORE_H

#include <windows.h>
#include <unknwn.h>

#include <atomic>

#include "ObjectCounter.h"

// The non-delegating unknown: an interface of IUnknown's shape whose table is the object's
// primary table, so an aggregating object can reach the inner object's own counting.
class InnerUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID iid, void** out) = 0;
    virtual ULONG STDMETHODCALLTYPE InnerAddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE InnerRelease() = 0;

protected:
    ~InnerUnknown() = default;
};

// Stores an interface pointer in an out-parameter and gives the caller its reference, through
// the interface itself (so a secondary interface's reference goes to the controlling unknown).
HRESULT HandOutInterface(IUnknown* iface, void** out);

template <class Interface> HRESULT HandOutInterface(Interface* iface, void** out)
{
    return HandOutInterface(static_cast<IUnknown*>(iface), out);
}

// Reference-counted object with an inner unknown; supports aggregation.
class ObjectCore : public InnerUnknown, private ObjectCounter {
public:
    // outer: the aggregating object, or null for a stand-alone object.
    explicit ObjectCore(IUnknown* outer);
    virtual ~ObjectCore() = default;
    ObjectCore(const ObjectCore&) = delete;
    ObjectCore& operator=(const ObjectCore&) = delete;

    HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE InnerAddRef() override;
    ULONG STDMETHODCALLTYPE InnerRelease() override;

    // The inner unknown as an IUnknown pointer: its table is the primary table.
    IUnknown* InnerUnknownInterface()
    {
        return reinterpret_cast<IUnknown*>(static_cast<InnerUnknown*>(this));
    }
    IUnknown* OuterUnknown() const { return outerUnknown; }
    long ReferenceCount() const { return referenceCount.load(); }

protected:
    IUnknown* const outerUnknown;

private:
    std::atomic<long> referenceCount{0};
};

// The three IUnknown entries of every secondary interface: forward to the controlling unknown.
#define TARNEX_FORWARD_UNKNOWN_TO(outer)                                                           \
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override                      \
    {                                                                                              \
        return (outer)->QueryInterface(iid, out);                                                  \
    }                                                                                              \
    ULONG STDMETHODCALLTYPE AddRef() override                                                      \
    {                                                                                              \
        return (outer)->AddRef();                                                                  \
    }                                                                                              \
    ULONG STDMETHODCALLTYPE Release() override                                                     \
    {                                                                                              \
        return (outer)->Release();                                                                 \
    }

#endif
