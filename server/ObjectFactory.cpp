// The class factory and DllGetClassObject's lookup.
#include "ObjectFactory.h"

#include <wrl/client.h>

#include <new>

#include "ClassTable.h"
#include "ModuleState.h"

ObjectFactory::ObjectFactory(const FactoryEntry* entry) : entry(entry) {}

HRESULT STDMETHODCALLTYPE ObjectFactory::CreateInstance(IUnknown* outer, REFIID iid, void** out)
{
    if (out == nullptr) {
        return E_POINTER;
    }
    // An aggregating object may only ask for the inner unknown.
    if (outer != nullptr && !IsEqualIID(iid, IID_IUnknown)) {
        return E_NOINTERFACE;
    }
    HRESULT failure = S_OK;
    ObjectCore* const object = entry->create(outer, &failure);
    if (object == nullptr) {
        return FAILED(failure) ? failure : E_OUTOFMEMORY;
    }
    if (FAILED(failure)) {
        delete object; // it holds no reference yet
        return failure;
    }
    // A reference of the call's own on the inner unknown, so that a failed query destroys the
    // object again when it goes.
    const Microsoft::WRL::ComPtr<IUnknown> inner(object->InnerUnknownInterface());
    return inner->QueryInterface(iid, out);
}

HRESULT STDMETHODCALLTYPE ObjectFactory::LockServer(BOOL lock)
{
    // No lower bound: an unmatched unlock makes the count negative, as callers may expect.
    if (lock) {
        TheModuleState().serverLockCount.fetch_add(1);
    } else {
        TheModuleState().serverLockCount.fetch_sub(1);
    }
    return S_OK;
}

HRESULT GetClassObject(const FactoryEntry* rows, int rowCount, REFCLSID classId, REFIID iid,
                       void** out)
{
    if (out == nullptr) {
        return E_POINTER;
    }
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IClassFactory)) {
        return E_NOINTERFACE;
    }
    const FactoryEntry* const row = FindFactoryEntry(rows, rowCount, classId);
    if (row == nullptr) {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    // The factory's first reference is the caller's.
    *out = static_cast<IClassFactory*>(new (std::nothrow) ObjectFactory(row));
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}
