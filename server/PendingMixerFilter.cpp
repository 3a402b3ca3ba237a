// TEMPORARY: stands in for the mixer filter's creation function until filter/ provides it; the
// build uses this file only while there is no tarnex_filter target. The factory answers
// E_OUTOFMEMORY, which the activation test recognises and skips on.
#include "CreateMixerFilter.h"

ObjectCore* CreateMixerFilter(IUnknown*, HRESULT*)
{
    return nullptr;
}
