// The DLL's entry point: module start and end.
#include <windows.h>

#include "ClassTable.h"
#include "ModuleState.h"

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        // Nothing here needs the per-thread notifications.
        DisableThreadLibraryCalls(instance);
        TheModuleState().instanceHandle = instance;
        RunModuleInit(TRUE);
        break;
    case DLL_PROCESS_DETACH:
        RunModuleInit(FALSE);
        break;
    default:
        break;
    }
    return TRUE;
}
