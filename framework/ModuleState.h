// The counts that decide whether the module may be unloaded.
#ifndef TARNEX_FRAMEWORK_MODULESTATE_H
#define TARNEX_FRAMEWORK_MODULESTATE_H

#include <windows.h>

#include <atomic>

// What the module knows of itself: the unload rule reads the two counts.
struct ModuleState {
    HINSTANCE instanceHandle = nullptr;
    std::atomic<long> serverLockCount{0};
    std::atomic<long> activeObjectCount{0};
};

// The one instance of the module (the DLL, or a test program that links the code directly).
ModuleState& TheModuleState();

#endif
