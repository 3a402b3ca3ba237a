// The class table's creation function of the mixer filter.
#ifndef TARNEX_FILTER_CREATEMIXERFILTER_H
#define TARNEX_FILTER_CREATEMIXERFILTER_H

#include <windows.h>
#include <unknwn.h>

#include "ObjectCore.h"

// Makes a new mixer filter, aggregated by outer when it is not null. The filter comes back with a
// reference count of 0; null when it could not be made, with *failure set when the reason is known
// (the class factory reports E_OUTOFMEMORY otherwise).
ObjectCore* CreateMixerFilter(IUnknown* outer, HRESULT* failure);

#endif
