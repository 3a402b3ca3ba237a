// DllRegisterServer and DllUnregisterServer: class keys and filter mapper entries.
#include "ServerRegistration.h"

#include <objbase.h>
#include <olectl.h>
#include <uuids.h>
#include <wrl/client.h>

#include "ClassKeys.h"
#include "ClassTable.h"
#include "ComApartment.h"
#include "MapperResult.h"
#include "ModuleState.h"
#include "SetupWithMapper.h"
#include "Win32Failure.h"

using Microsoft::WRL::ComPtr;

namespace {

// Tells the filter mapper of every row that has setup data, stopping at the first failure.
HRESULT SetupFilterMapper(BOOL registering)
{
    ComPtr<IFilterMapper2> mapper2;
    ComPtr<IFilterMapper> mapper;
    HRESULT result =
        CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                         reinterpret_cast<void**>(mapper2.GetAddressOf()));
    if (FAILED(result)) {
        result =
            CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                             reinterpret_cast<void**>(mapper.GetAddressOf()));
        if (FAILED(result)) {
            return result;
        }
    }
    for (int index = 0; index < classTableCount; ++index) {
        const FilterSetupData* const setup = classTable[index].setup;
        if (setup == nullptr) {
            continue;
        }
        result = mapper2 ? SetupWithMapper2(setup, mapper2.Get(), registering)
                         : SetupWithMapper(setup, mapper.Get(), registering);
        if (FAILED(result)) {
            break;
        }
    }
    return result;
}

} // namespace

HRESULT ReadModulePath(HMODULE module, wchar_t* path, DWORD capacity)
{
    const DWORD length = GetModuleFileNameW(module, path, capacity);
    if (length == 0) {
        return LastErrorFailure();
    }
    // A path that filled the buffer was cut short.
    if (length >= capacity) {
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    }
    return S_OK;
}

HRESULT UpdateServerRegistration(BOOL registering)
{
    wchar_t modulePath[kModulePathCapacity];
    HRESULT result =
        ReadModulePath(TheModuleState().instanceHandle, modulePath, kModulePathCapacity);
    if (FAILED(result)) {
        return result;
    }
    if (registering) {
        result = SetupClassKeys(modulePath, TRUE);
        if (FAILED(result)) {
            return result;
        }
    }
    {
        // Only a successful initialisation is ours to undo; a thread already in another
        // apartment model keeps it, and the mappers work there too.
        const ComApartment apartment(COINIT_APARTMENTTHREADED);
        result = SetupFilterMapper(registering);
        CoFreeUnusedLibraries();
    }
    if (FAILED(result) || registering) {
        return result;
    }
    return SetupClassKeys(modulePath, FALSE);
}

HRESULT SetupWithMapper2(const FilterSetupData* setup, IFilterMapper2* mapper, BOOL registering)
{
    if (setup == nullptr) {
        return S_FALSE;
    }
    // Also on registration: an older entry of the same class is replaced, never duplicated.
    HRESULT result = mapper->UnregisterFilter(nullptr, nullptr, *setup->classId);
    if (!registering) {
        return MapperResult(result);
    }
    REGFILTER2 description = {};
    description.dwVersion = 1;
    description.dwMerit = setup->merit;
    description.cPins = setup->pinCount;
    description.rgPins = setup->pins;
    result = mapper->RegisterFilter(*setup->classId, setup->name, nullptr, nullptr, nullptr,
                                    &description);
    return MapperResult(result);
}

STDAPI DllRegisterServer()
{
    return UpdateServerRegistration(TRUE);
}

STDAPI DllUnregisterServer()
{
    return UpdateServerRegistration(FALSE);
}
