/*
 * Walks a filter's pins in enumeration order and returns the first match with its own reference.
 */
#include "PinLookup.h"

using Microsoft::WRL::ComPtr;

ComPtr<IPin> PinOf(IBaseFilter* filter, PIN_DIRECTION direction)
{
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.GetAddressOf()))) {
        return nullptr;
    }
    ComPtr<IPin> pin;
    // Each round releases the pin before it, so skipped pins don't leak.
    while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        PIN_DIRECTION each = PINDIR_INPUT;
        if (SUCCEEDED(pin->QueryDirection(&each)) && each == direction) {
            return pin;
        }
    }
    return nullptr;
}
