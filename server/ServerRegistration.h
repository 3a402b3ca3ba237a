// Registering and unregistering the whole module.
#ifndef TARNEX_SERVER_SERVERREGISTRATION_H
#define TARNEX_SERVER_SERVERREGISTRATION_H

#include <windows.h>
#include <strmif.h>

#include "FilterSetupData.h"

// The module path buffer: paths that do not fit are refused, never registered cut short.
constexpr DWORD kModulePathCapacity = MAX_PATH;

// The full path of module's file (wide). HRESULT of ERROR_INSUFFICIENT_BUFFER when it does not
// fit in capacity characters with its terminator.
HRESULT ReadModulePath(HMODULE module, wchar_t* path, DWORD capacity);

// Registers (registering TRUE) or unregisters the module: class keys, then the filter mapper's
// entries on registration; the mapper's entries, then the class keys on unregistration.
HRESULT UpdateServerRegistration(BOOL registering);

// Registers or unregisters one filter with IFilterMapper2, replacing an older entry. S_FALSE for
// absent setup data; the mapper's "file not found" counts as success.
HRESULT SetupWithMapper2(const FilterSetupData* setup, IFilterMapper2* mapper, BOOL registering);

#endif
