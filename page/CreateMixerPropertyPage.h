// The class table's functions of the mixer's property page.
#ifndef TARNEX_PAGE_CREATEMIXERPROPERTYPAGE_H
#define TARNEX_PAGE_CREATEMIXERPROPERTYPAGE_H

#include <windows.h>
#include <unknwn.h>

#include "ObjectCore.h"

// Makes a new property page, aggregated by outer when it is not null, with a reference count of
// 0; null when its memory cannot be had (the class factory reports E_OUTOFMEMORY).
ObjectCore* CreateMixerPropertyPage(IUnknown* outer, HRESULT* failure);

// At the module's end, removes the window class the page registered.
void MixerPropertyPageModuleInit(BOOL loading, const CLSID* classId);

#endif
