/*
 * Reaches the mixer through the built DLL's exports. Both public functions look up their export by
 * name in one shared module handle and turn a missing export into E_FAIL.
 */
#include "MixerDll.h"

#include <objbase.h>

#include <wrl/client.h>

#include <string>

#include "BuiltPath.h"
#include "tarnexmixer.h"

using Microsoft::WRL::ComPtr;

namespace {

using GetClassObjectCall = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
using CanUnloadNowCall = HRESULT(STDAPICALLTYPE*)();

std::wstring BuiltDllPath()
{
    return BuiltPath(TARNEX_DLL_PATH);
}

// The static is initialised once, so a failed load stays null and later calls do not try again.
HMODULE MixerModule()
{
    // Never freed: see the header.
    static const HMODULE module = LoadLibraryW(BuiltDllPath().c_str());
    return module;
}

// Null stands for a DLL that did not load as well as for a name it does not export, so callers
// test one pointer.
template <class Function> Function Export(const char* name)
{
    const HMODULE module = MixerModule();
    return module != nullptr
               ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)))
               : nullptr;
}

} // namespace

HRESULT CreateMixerFromDll(IBaseFilter** mixer)
{
    if (mixer == nullptr) {
        return E_POINTER;
    }
    *mixer = nullptr;
    const auto getClassObject = Export<GetClassObjectCall>("DllGetClassObject");
    if (getClassObject == nullptr) {
        return E_FAIL;
    }
    // The factory is held only until this function returns.
    ComPtr<IClassFactory> factory;
    const HRESULT got = getClassObject(CLSID_TarnexMixer, IID_IClassFactory,
                                       reinterpret_cast<void**>(factory.GetAddressOf()));
    if (FAILED(got)) {
        return got;
    }
    return factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(mixer));
}

HRESULT MixerDllCanUnloadNow()
{
    const auto canUnloadNow = Export<CanUnloadNowCall>("DllCanUnloadNow");
    return canUnloadNow != nullptr ? canUnloadNow() : E_FAIL;
}
