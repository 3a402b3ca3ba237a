#ifndef TARNEX_TESTS_GRAPH_MIXERDLL_H
#define TARNEX_TESTS_GRAPH_MIXERDLL_H

#include <windows.h>
#include <strmif.h>

// The mixer as a host gets it: from the built tarnexmixer.dll through its class factory, not the
// filter library the test program links. The DLL is loaded on first use and stays loaded for
// the rest of the program, so no thread of it can outlive its code.

// A new mixer (a reference for the caller), or the failure.
HRESULT CreateMixerFromDll(IBaseFilter** mixer);
// The DLL's DllCanUnloadNow: S_OK once none of its objects is alive and no lock is held;
// E_FAIL when the DLL could not be loaded.
HRESULT MixerDllCanUnloadNow();

#endif
