// A host whose application manifest names the mixer's side-by-side assembly: it creates the filter
// and its property page with CoCreateInstance while nothing is registered. It runs from a folder
// of its own with tarnexmixer.dll and tarnexmixer.sxs.manifest beside it, and prints what it got.
#include <windows.h>
#include <objbase.h>
#include <ocidl.h>
#include <strmif.h>
#include <wrl/client.h>

#include <cstdio>
#include <string>

#include "ComApartment.h"
#include "tarnexmixer.h"

using Microsoft::WRL::ComPtr;

namespace {

std::wstring GuidText(REFGUID guid)
{
    // The braced form of a GUID has 38 characters, and the terminator makes 39.
    wchar_t text[39];
    StringFromGUID2(guid, text, 39);
    return text;
}

bool Registered(REFCLSID classId)
{
    HKEY key = nullptr;
    const std::wstring name = L"CLSID\\" + GuidText(classId);
    // HKEY_CLASSES_ROOT merges the machine's and the user's classes, so a registration in either
    // is found. Failure to open the key for whatever reason counts as not registered.
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, name.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

std::wstring Folder(const std::wstring& path)
{
    // The trailing backslash is kept. Without a backslash, npos + 1 wraps to 0 and the folder is
    // empty.
    return path.substr(0, path.find_last_of(L'\\') + 1);
}

std::wstring ModulePath(HMODULE module)
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    // A path that does not fit is cut and reported with the full buffer size, so a length of
    // MAX_PATH counts as failure, as 0 does.
    return length > 0 && length < MAX_PATH ? std::wstring(path, length) : std::wstring();
}

int PinCount(IBaseFilter* filter)
{
    ComPtr<IEnumPins> pins;
    ComPtr<IPin> pin;
    int count = 0;
    if (SUCCEEDED(filter->EnumPins(&pins))) {
        // Each pin comes with a reference, which ReleaseAndGetAddressOf drops before the next one
        // is written over it.
        while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
            ++count;
        }
    }
    return count;
}

} // namespace

int wmain()
{
    // Checked first, because a registered class could be created without the manifest and the run
    // would then prove nothing.
    if (Registered(CLSID_TarnexMixer) || Registered(CLSID_TarnexMixerPage)) {
        std::puts("the mixer is registered: this host must run with nothing registered");
        return 2;
    }
    // Declared before the interface pointers, so that they are released first on each return.
    const ComApartment apartment(COINIT_APARTMENTTHREADED);
    if (!apartment.Initialized()) {
        return 1;
    }
    ComPtr<IBaseFilter> mixer;
    const HRESULT created =
        CoCreateInstance(CLSID_TarnexMixer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&mixer));
    std::printf("mixer: 0x%08lX\n", static_cast<unsigned long>(created));
    if (FAILED(created)) {
        return 1;
    }
    ComPtr<IMixerControl> control;
    const int pins = PinCount(mixer.Get());
    std::printf("pins: %d, IMixerControl: %s\n", pins,
                SUCCEEDED(mixer.As(&control)) ? "yes" : "no");

    // The DLL beside the program, not one found elsewhere.
    const std::wstring program = ModulePath(nullptr);
    // Looked up only after the creation, since GetModuleHandleW finds loaded modules and loads
    // none.
    const std::wstring dll = ModulePath(GetModuleHandleW(L"tarnexmixer.dll"));
    std::printf("module: %ls\n", dll.c_str());
    // Two failed lookups would give equal, empty folders, so an empty path is ruled out first.
    const bool beside = !dll.empty() && Folder(dll) == Folder(program);

    ComPtr<IPropertyPage> page;
    const HRESULT pageCreated =
        CoCreateInstance(CLSID_TarnexMixerPage, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&page));
    std::printf("page: 0x%08lX\n", static_cast<unsigned long>(pageCreated));

    // The registry is asked again, so that a creation which registered the filter on its way fails
    // too.
    const bool ok =
        pins == 3 && control && beside && SUCCEEDED(pageCreated) && !Registered(CLSID_TarnexMixer);
    std::puts(ok ? "created without registration" : "failed");
    return ok ? 0 : 1;
}
