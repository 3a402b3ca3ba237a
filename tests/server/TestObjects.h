/*
 * Provides two COM objects for the server tests: one that answers IPersist and can be aggregated,
 * and an outer object to aggregate it with. The first shows through liveCount whether instances
 * are freed, the second through references whether counts are balanced.
 */
#ifndef TARNEX_TESTS_SERVER_TESTOBJECTS_H
#define TARNEX_TESTS_SERVER_TESTOBJECTS_H

#include <windows.h>
#include <objidl.h>

#include <atomic>

#include "ObjectCore.h"

// {3E1D6A52-7C0B-4B8E-A4F1-0C2D9E8B7A61}: a class only the tests make.
constexpr CLSID CLSID_ServerTestObject = {
    0x3e1d6a52, 0x7c0b, 0x4b8e, {0xa4, 0xf1, 0x0c, 0x2d, 0x9e, 0x8b, 0x7a, 0x61}};

// A small object of the object model answering IPersist; counts its live instances.
class PersistTestObject : public ObjectCore, public IPersist {
public:
    explicit PersistTestObject(IUnknown* outer) : ObjectCore(outer) { liveCount.fetch_add(1); }
    ~PersistTestObject() override { liveCount.fetch_sub(1); }

    HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID iid, void** out) override
    {
        if (out == nullptr) {
            return E_POINTER;
        }
        if (IsEqualIID(iid, IID_IPersist)) {
            return HandOutInterface(static_cast<IPersist*>(this), out);
        }
        // Everything but IPersist, IUnknown included, is left to the base class.
        return ObjectCore::InnerQueryInterface(iid, out);
    }

    TARNEX_FORWARD_UNKNOWN_TO(outerUnknown)

    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* classId) override
    {
        if (classId == nullptr) {
            return E_POINTER;
        }
        *classId = CLSID_ServerTestObject;
        return S_OK;
    }

    // Only declared here; exactly one source file of the test program must define it.
    static std::atomic<long> liveCount;
};

// An aggregating object that only counts the references it is given.
class CountingOuter : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override
    {
        if (out != nullptr) {
            *out = nullptr;
        }
        return E_NOINTERFACE;
    }
    // Never deletes the object at zero: its creator owns it and reads references directly. The
    // count starts at 1, so two AddRef and one Release leave 2.
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references); }
    long references = 1;
};

#endif
