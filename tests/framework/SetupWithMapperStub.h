#ifndef TARNEX_TESTS_FRAMEWORK_SETUPWITHMAPPERSTUB_H
#define TARNEX_TESTS_FRAMEWORK_SETUPWITHMAPPERSTUB_H

#include <windows.h>
#include <strmif.h>

#include "FilterSetupData.h"

// This program's SetupWithMapper: it records its calls and answers as set, so that the filter's
// Register and Unregister can be tested before the registration code exists.
struct SetupWithMapperStub {
    static void Reset(HRESULT answer = S_OK);

    static HRESULT answer;
    static int calls;
    static const FilterSetupData* lastSetup;
    static bool lastMapperGiven;
    static BOOL lastRegistering;
};

#endif
