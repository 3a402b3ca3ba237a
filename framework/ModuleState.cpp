// The module's one state, made on first use.
#include "ModuleState.h"

ModuleState& TheModuleState()
{
    static ModuleState state;
    return state;
}
