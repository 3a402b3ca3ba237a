// The class objects the DLL hands out.
#ifndef TARNEX_SERVER_OBJECTFACTORY_H
#define TARNEX_SERVER_OBJECTFACTORY_H

#include <windows.h>
#include <unknwn.h>

#include "FactoryEntry.h"
#include "ObjectCounter.h"
#include "SingleInterfaceObject.h"

// The class factory for one class-table row, born with its creator's reference. It counts as a
// live object of the module, so the module stays loaded while a client holds a factory.
class ObjectFactory final : private ObjectCounter,
                            public SingleInterfaceObject<IClassFactory, IID_IClassFactory> {
public:
    // entry: the row whose create function this factory runs; it outlives the factory.
    explicit ObjectFactory(const FactoryEntry* entry);

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

private:
    ~ObjectFactory() override = default; // only Release destroys a factory

    const FactoryEntry* const entry;
};

// Hands out a new factory for the row of rows answering classId. The iid test comes before the
// class search; E_NOINTERFACE, CLASS_E_CLASSNOTAVAILABLE and E_POINTER leave *out unwritten.
HRESULT GetClassObject(const FactoryEntry* rows, int rowCount, REFCLSID classId, REFIID iid,
                       void** out);

#endif
