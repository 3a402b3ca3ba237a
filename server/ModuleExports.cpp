// The COM runtime's entry points for activation and unloading.
#include <windows.h>
#include <objbase.h>

#include "ClassTable.h"
#include "ModuleState.h"
#include "ObjectFactory.h"

STDAPI DllGetClassObject(REFCLSID classId, REFIID iid, void** out)
{
    return GetClassObject(classTable, classTableCount, classId, iid, out);
}

STDAPI DllCanUnloadNow()
{
    const ModuleState& module = TheModuleState();
    // LockServer lets this count go below zero, so only a positive count holds the module: two
    // locks and three unlocks leave -1, and the object count decides.
    if (module.serverLockCount.load() > 0) {
        return S_FALSE;
    }
    if (module.activeObjectCount.load() != 0) {
        return S_FALSE;
    }
    return S_OK;
}
