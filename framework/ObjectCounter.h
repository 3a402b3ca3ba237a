// The live-object count that keeps the module loaded.
#ifndef TARNEX_FRAMEWORK_OBJECTCOUNTER_H
#define TARNEX_FRAMEWORK_OBJECTCOUNTER_H

#include "ModuleState.h"

// Counts every live object of the module, so the module is not unloaded under it.
class ObjectCounter {
public:
    ObjectCounter() { TheModuleState().activeObjectCount.fetch_add(1); }
    ~ObjectCounter() { TheModuleState().activeObjectCount.fetch_sub(1); }
    ObjectCounter(const ObjectCounter&) = delete;
    ObjectCounter& operator=(const ObjectCounter&) = delete;
};

#endif
