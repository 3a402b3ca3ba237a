#ifndef TARNEX_TESTS_DOUBLES_PINLOOKUP_H
#define TARNEX_TESTS_DOUBLES_PINLOOKUP_H

#include <windows.h>
#include <strmif.h>

#include <wrl/client.h>

// The first pin of a filter in a direction (null when it has none).
Microsoft::WRL::ComPtr<IPin> PinOf(IBaseFilter* filter, PIN_DIRECTION direction);

#endif
