/*
 * Gets a mixer filter by trying its possible sources in order. With a path given, CreateMixer uses
 * that DLL and nothing else; otherwise it asks COM for the registered class, then loads
 * tarnexmixer.dll from the program's folder, then through the DLL search path. A loaded DLL goes
 * into the caller's MixerModule before its class object is asked for a filter, so it has an owner
 * even when that step fails.
 */
#include "MixerLoader.h"

#include <objbase.h>

#include <vector>

#include "Utf8Text.h"
#include "Win32Failure.h"
#include "WindowsText.h"
#include "tarnexmixer.h"

using Microsoft::WRL::ComPtr;

namespace {

using GetClassObjectFunction = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
using CanUnloadNowFunction = HRESULT(STDAPICALLTYPE*)();

const char* const howToFix = "put tarnexmixer.dll beside tarnexmix.exe, pass --dll PATH, or "
                             "register it with 'regsvr32 tarnexmixer.dll'";

template <class Function> Function Export(HMODULE module, const char* name)
{
    // A missing export comes back as null, which both callers test before the call.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

std::wstring ModulePath(HMODULE module)
{
    std::vector<wchar_t> buffer(32768);
    const DWORD length = GetModuleFileNameW(module, buffer.data(), 32768);
    // A path too long for the buffer is cut off and reported with the buffer's full size, so only
    // a smaller length means a whole path. A null module gives the program's own path.
    return length > 0 && length < 32768 ? std::wstring(buffer.data(), length) : std::wstring();
}

std::wstring FolderOf(const std::wstring& path)
{
    const std::size_t slash = path.find_last_of(L"\\/");
    // The separator stays, so a file name can be appended directly: C:\\tools\\a.exe gives
    // C:\\tools\\.
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// The mixer from a loaded DLL's class object.
bool CreateFromModule(HMODULE module, const std::string& name, MixerCreation& creation)
{
    const auto getClassObject = Export<GetClassObjectFunction>(module, "DllGetClassObject");
    if (getClassObject == nullptr) {
        creation.error = name + " is not a COM server (it exports no DllGetClassObject)";
        return false;
    }
    // Asking the DLL's class object directly takes the place of COM's lookup in the registry.
    ComPtr<IClassFactory> factory;
    HRESULT result = getClassObject(CLSID_TarnexMixer, IID_IClassFactory,
                                    reinterpret_cast<void**>(factory.GetAddressOf()));
    if (FAILED(result) || !factory) {
        creation.error = name + " does not provide the TARNEX mixer: " + DescribeHResult(result);
        return false;
    }
    result = factory->CreateInstance(nullptr, IID_IBaseFilter,
                                     reinterpret_cast<void**>(creation.filter.GetAddressOf()));
    if (FAILED(result) || !creation.filter) {
        creation.filter.Reset();
        creation.error = name + " could not create the mixer: " + DescribeHResult(result);
        return false;
    }
    return true;
}

} // namespace

MixerModule::~MixerModule()
{
    Hold(nullptr);
}

void MixerModule::Hold(HMODULE loaded)
{
    if (module != nullptr) {
        // A DLL without this export cannot be asked and is freed at once.
        const auto canUnloadNow = Export<CanUnloadNowFunction>(module, "DllCanUnloadNow");
        // An object still alive keeps its code: then the DLL stays until the process ends.
        if (canUnloadNow == nullptr || canUnloadNow() == S_OK) {
            FreeLibrary(module);
        }
    }
    // Each load adds a reference to the DLL, so holding the same handle again after freeing it
    // once stays balanced.
    module = loaded;
}

std::string MixerModule::PathText() const
{
    return module != nullptr ? Utf8Of(ModulePath(module)) : std::string();
}

bool CreateMixer(const std::string& dllPath, MixerModule& module, MixerCreation& creation)
{
    // This also releases a filter left from an earlier call, before Hold below may ask whether
    // that filter's DLL can be unloaded.
    creation = MixerCreation();
    if (!dllPath.empty()) {
        std::u16string wide;
        if (!Utf8ToUtf16(dllPath, wide)) {
            creation.error = "--dll: the path is not valid UTF-8";
            return false;
        }
        // Both types hold 16-bit units on Windows, so surrogate pairs survive the copy.
        const std::wstring path(wide.begin(), wide.end());
        // The DLL's own folder is searched for what it needs, not this program's.
        const HMODULE loaded = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (loaded == nullptr) {
            // Read before the message is built, since other calls may overwrite the thread's last
            // error.
            const HRESULT failure = LastErrorFailure();
            creation.error = "cannot load '" + dllPath + "': " + DescribeHResult(failure) +
                             "; give the path of tarnexmixer.dll to --dll";
            return false;
        }
        module.Hold(loaded);
        creation.source = MixerSource::Dll;
        creation.description = module.PathText();
        return CreateFromModule(loaded, "'" + dllPath + "'", creation);
    }

    // COM must be initialised on this thread, or the call fails and the DLL is tried. The result
    // is kept to explain the failure if no DLL is found either.
    const HRESULT registered =
        CoCreateInstance(CLSID_TarnexMixer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                         reinterpret_cast<void**>(creation.filter.GetAddressOf()));
    if (SUCCEEDED(registered) && creation.filter) {
        creation.source = MixerSource::Registered;
        creation.description = "the registered TARNEX mixer";
        return true;
    }
    creation.filter.Reset();

    // Not registered (or its registration is broken): the DLL beside this program, else
    // wherever the DLL search path finds one.
    const std::wstring beside = FolderOf(ModulePath(nullptr)) + L"tarnexmixer.dll";
    HMODULE loaded = LoadLibraryExW(beside.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (loaded == nullptr) {
        loaded = LoadLibraryW(L"tarnexmixer.dll");
    }
    if (loaded == nullptr) {
        const std::string why =
            registered == REGDB_E_CLASSNOTREG
                ? "it is not registered"
                : "its registration does not work (" + DescribeHResult(registered) + ")";
        creation.error = "the mixer is not available: " + why +
                         ", and tarnexmixer.dll is neither beside tarnexmix.exe nor on PATH; " +
                         howToFix;
        return false;
    }
    module.Hold(loaded);
    creation.source = MixerSource::Dll;
    creation.description = module.PathText();
    // The module's path names the DLL in the message, because the search may have found it
    // anywhere.
    if (!CreateFromModule(loaded, "'" + creation.description + "'", creation)) {
        creation.error += "; " + std::string(howToFix);
        return false;
    }
    return true;
}
