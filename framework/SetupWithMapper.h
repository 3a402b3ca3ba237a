// Registration with the legacy filter mapper, as IAMovieSetup and the server both do it.
#ifndef TARNEX_FRAMEWORK_SETUPWITHMAPPER_H
#define TARNEX_FRAMEWORK_SETUPWITHMAPPER_H

#include <windows.h>
#include <strmif.h>

#include "FilterSetupData.h"

// Registers (registering TRUE) or unregisters one filter with the legacy filter mapper. The caller
// creates and releases the mapper. S_FALSE for absent setup data; the mapper's "file not found"
// counts as success. Defined by the server.
HRESULT SetupWithMapper(const FilterSetupData* setup, IFilterMapper* mapper, BOOL registering);

#endif
