#include "ModuleState.h"

ModuleState& TheModuleState()
{
    static ModuleState state;
    return state;
}
