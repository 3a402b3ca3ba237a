// One row of a class table: how to make the class and how to register it.
#ifndef TARNEX_SERVER_FACTORYENTRY_H
#define TARNEX_SERVER_FACTORYENTRY_H

#include <windows.h>
#include <unknwn.h>

#include "FilterSetupData.h"
#include "ObjectCore.h"

// Makes one object with a reference count of 0, or null; may set *failure.
using CreateFunction = ObjectCore* (*)(IUnknown* outer, HRESULT* failure);
// Run for a row at process attach (loading TRUE) and detach (FALSE).
using ModuleInitFunction = void (*)(BOOL loading, const CLSID* classId);

// One row of a class table: a class the module serves and what registration says of it.
struct FactoryEntry {
    const wchar_t* name;
    const CLSID* classId;
    CreateFunction create;
    ModuleInitFunction moduleInit; // or null
    const FilterSetupData* setup;  // or null: nothing for the filter mapper
};

#endif
