// The enumerators that the filter and pin cores hand out.
#ifndef TARNEX_FRAMEWORK_ENUMERATORS_H
#define TARNEX_FRAMEWORK_ENUMERATORS_H

#include <windows.h>
#include <strmif.h>

class FilterCore;
class PinCore;

// Each is born with the caller's one reference and keeps its owner alive (a pin through its
// filter); null when there is no memory for it. Neither is aggregatable or in the module's object
// count (the filter it holds is).

// IEnumPins over the filter's pins by index. A changed pin list makes Next start again over the
// new list without repeating a pin it handed out, and puts Skip and Clone out of step.
IEnumPins* NewPinEnumerator(FilterCore* filter);

// IEnumMediaTypes over the types the pin proposes by position, each handed out as task memory
// (free it with FreeAllocatedType). A changed type list puts the enumerator out of step until
// Reset.
IEnumMediaTypes* NewTypeEnumerator(PinCore* pin);

#endif
