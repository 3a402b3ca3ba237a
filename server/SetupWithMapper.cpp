// Registration with the legacy IFilterMapper, pin by pin.
#include "SetupWithMapper.h"

#include "MapperResult.h"

namespace {

// Pin records may leave these identifiers out; the mapper then gets the null identifier.
const CLSID& IdentifierOrNull(const CLSID* identifier)
{
    return identifier != nullptr ? *identifier : GUID_NULL;
}

} // namespace

HRESULT SetupWithMapper(const FilterSetupData* setup, IFilterMapper* mapper, BOOL registering)
{
    if (setup == nullptr) {
        return S_FALSE;
    }
    const CLSID& classId = *setup->classId;
    // Also on registration: an older entry of the same class is replaced, never duplicated.
    HRESULT result = mapper->UnregisterFilter(classId);
    if (!registering) {
        return MapperResult(result);
    }
    result = mapper->RegisterFilter(classId, setup->name, setup->merit);
    for (UINT pinIndex = 0; SUCCEEDED(result) && pinIndex < setup->pinCount; ++pinIndex) {
        const REGFILTERPINS& pin = setup->pins[pinIndex];
        result = mapper->RegisterPin(classId, pin.strName, pin.bRendered, pin.bOutput, pin.bZero,
                                     pin.bMany, IdentifierOrNull(pin.clsConnectsToFilter),
                                     pin.strConnectsToPin);
        for (UINT typeIndex = 0; SUCCEEDED(result) && typeIndex < pin.nMediaTypes; ++typeIndex) {
            const REGPINTYPES& type = pin.lpMediaType[typeIndex];
            result =
                mapper->RegisterPinType(classId, pin.strName, IdentifierOrNull(type.clsMajorType),
                                        IdentifierOrNull(type.clsMinorType));
        }
    }
    return MapperResult(result);
}
