#include "ObjectFactory.h"

#include <new>

#include "ClassTable.h"
#include "ModuleState.h"

ObjectFactory::ObjectFactory(const FactoryEntry* entry) : entry(entry) {}

HRESULT STDMETHODCALLTYPE ObjectFactory::QueryInterface(REFIID iid, void** out)
{
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
        *out = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE ObjectFactory::AddRef()
{
    return static_cast<ULONG>(referenceCount.fetch_add(1) + 1);
}

ULONG STDMETHODCALLTYPE ObjectFactory::Release()
{
    const long count = referenceCount.fetch_sub(1) - 1;
    if (count != 0) {
        return static_cast<ULONG>(count);
    }
    delete this;
    return 0;
}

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
    // The temporary reference makes a failed query destroy the object again.
    object->InnerAddRef();
    const HRESULT result = object->InnerQueryInterface(iid, out);
    object->InnerRelease();
    return result;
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
    ObjectFactory* const factory = new (std::nothrow) ObjectFactory(row);
    *out = static_cast<IClassFactory*>(factory);
    if (factory == nullptr) {
        return E_OUTOFMEMORY;
    }
    factory->AddRef();
    return S_OK;
}
