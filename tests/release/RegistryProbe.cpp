// What the installer tests read in a Wine prefix, one command a run:
//   RegistryProbe dump KEY [SKIPPED...]  every key under KEY (HKCR\... or HKLM\...) and its
//                                        values, one line each, leaving out the subkeys named
//                                        SKIPPED
//   RegistryProbe installed DLL          the device enumerator lists the mixer in the DirectShow
//                                        filter category, its moniker and CoCreateInstance make
//                                        it, and it comes from DLL (a Windows path)
#include <windows.h>
#include <objbase.h>
#include <ocidl.h>
#include <strmif.h>
#include <uuids.h>
#include <wrl/client.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "ComApartment.h"
#include "UniqueResource.h"
#include "tarnexmixer.h"

using Microsoft::WRL::ComPtr;

namespace {

void PrintLine(const std::wstring& line)
{
    // With a length of -1 the size includes the terminator, so the text ends properly for %s. A
    // null inside the line would end it early.
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, &text[0], size, nullptr, nullptr);
    std::printf("%s\n", text.c_str());
}

// One line per key ("KEY") and per value ("KEY<tab>NAME<tab>TYPE<tab>DATA": text for REG_SZ,
// hex for the rest).
void DumpKey(HKEY key, const std::wstring& path, const std::vector<std::wstring>& skipped)
{
    PrintLine(path);
    for (DWORD index = 0;; ++index) {
        // A value name has at most 16,383 characters, which leaves room for the terminator.
        wchar_t name[16384];
        DWORD nameLength = 16384;
        DWORD type = 0;
        DWORD size = 0;
        // This call passes no data buffer and asks only for the name, type and size. Any failure,
        // the end of the list included, ends the loop.
        if (RegEnumValueW(key, index, name, &nameLength, nullptr, &type, nullptr, &size) !=
            ERROR_SUCCESS) {
            break;
        }
        // The extra byte gives a value without data a real buffer too. The size passed on does not
        // count it.
        std::vector<BYTE> data(size + 1);
        // The first call replaced the buffer size with the name's length, terminator not counted.
        // For "Run" that is 3, where the second call needs room for 4, so the size is set again.
        nameLength = 16384;
        if (RegEnumValueW(key, index, name, &nameLength, nullptr, &type, data.data(), &size) !=
            ERROR_SUCCESS) {
            break;
        }
        std::wstring line = path + L"\t" + name + L"\t" + std::to_wstring(type) + L"\t";
        // Text with an odd number of bytes is not whole characters and is printed as hex, as other
        // types are, REG_EXPAND_SZ among them.
        if (type == REG_SZ && size % sizeof(wchar_t) == 0) {
            // Text as text, after its length in characters (the terminator counted, if any).
            const std::wstring text(reinterpret_cast<const wchar_t*>(data.data()),
                                    size / sizeof(wchar_t));
            // The c_str() stops at the first null while the length counts them all: "abc" stored
            // in 8 bytes prints as 4:abc, and in 6 bytes, without its terminator, as 3:abc.
            line += std::to_wstring(text.size()) + L":" + text.c_str();
        } else {
            // Bytes are printed in stored order, so a REG_DWORD of 1 reads 01000000.
            for (DWORD byte = 0; byte < size; ++byte) {
                wchar_t hex[4];
                std::swprintf(hex, 4, L"%02x", data[byte]);
                line += hex;
            }
        }
        PrintLine(line);
    }
    for (DWORD index = 0;; ++index) {
        // A key name has at most 255 characters, and the terminator makes 256.
        wchar_t name[256];
        DWORD nameLength = 256;
        if (RegEnumKeyExW(key, index, name, &nameLength, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        bool skip = false;
        for (const std::wstring& skippedName : skipped) {
            // Registry names ignore case, so this comparison does too. The same list goes down
            // with the recursion, so a name is skipped at every depth, along with all that is
            // under it.
            skip = skip || _wcsicmp(skippedName.c_str(), name) == 0;
        }
        RegistryKey subkey;
        // A subkey that cannot be opened is left out without a message, and the walk goes on.
        if (!skip && RegOpenKeyExW(key, name, 0, KEY_READ, subkey.Receive()) == ERROR_SUCCESS) {
            DumpKey(subkey.Get(), path + L"\\" + name, skipped);
        }
    }
}

int Dump(const std::wstring& keyPath, const std::vector<std::wstring>& skipped)
{
    const size_t slash = keyPath.find(L'\\');
    const std::wstring rootName = keyPath.substr(0, slash);
    // Without a backslash, npos + 1 would wrap to 0 and the root's name would be taken as its own
    // subkey. "HKCR" alone therefore opens the root itself, and "HKCR\CLSID" opens CLSID under it.
    const std::wstring subkey = slash == std::wstring::npos ? L"" : keyPath.substr(slash + 1);
    HKEY root = nullptr;
    if (rootName == L"HKCR") {
        root = HKEY_CLASSES_ROOT;
    } else if (rootName == L"HKLM") {
        root = HKEY_LOCAL_MACHINE;
    } else {
        std::fprintf(stderr, "RegistryProbe: the key must start with HKCR or HKLM\n");
        return 2;
    }
    RegistryKey key;
    if (RegOpenKeyExW(root, subkey.c_str(), 0, KEY_READ, key.Receive()) != ERROR_SUCCESS) {
        return 0; // absent: nothing under it
    }
    DumpKey(key.Get(), keyPath, skipped);
    return 0;
}

std::wstring ReadBagString(IPropertyBag* bag, const wchar_t* name)
{
    VARIANT value;
    VariantInit(&value);
    std::wstring text;
    if (SUCCEEDED(bag->Read(name, &value, nullptr)) && value.vt == VT_BSTR) {
        // Copied before VariantClear frees the string. A property that is absent or not a string
        // gives an empty result.
        text = value.bstrVal;
    }
    VariantClear(&value);
    return text;
}

// Prints the outcome and hands the condition back, so that a caller can both report a check and
// gather it into its result.
bool Check(bool condition, const char* what)
{
    std::printf("%s: %s\n", what, condition ? "yes" : "NO");
    return condition;
}

int Installed(const std::wstring& dllPath)
{
    // Declared before the interface pointers, so that they are released before it is destroyed.
    const ComApartment apartment(COINIT_APARTMENTTHREADED);
    if (!apartment.Initialized()) {
        return 1;
    }
    ComPtr<ICreateDevEnum> devices;
    ComPtr<IEnumMoniker> category;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(&devices))) ||
        devices->CreateClassEnumerator(CLSID_LegacyAmFilterCategory, &category, 0) != S_OK) {
        std::puts("the filter category cannot be enumerated");
        return 1;
    }
    int listed = 0;
    ComPtr<IMoniker> mixerMoniker;
    ComPtr<IMoniker> moniker;
    while (category->Next(1, moniker.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        ComPtr<IPropertyBag> bag;
        if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_PPV_ARGS(&bag)))) {
            continue;
        }
        CLSID classId = {};
        // Entries are matched by class and not by friendly name, which is only printed. An entry
        // whose property bag cannot be opened was passed over above.
        if (CLSIDFromString(ReadBagString(bag.Get(), L"CLSID").c_str(), &classId) == NOERROR &&
            IsEqualCLSID(classId, CLSID_TarnexMixer)) {
            ++listed;
            mixerMoniker = moniker;
            PrintLine(L"listed: " + ReadBagString(bag.Get(), L"FriendlyName"));
        }
    }
    // Counting rather than stopping at the first match makes a double registration fail as well as
    // a missing one.
    bool ok = Check(listed == 1, "listed once in the filter category");

    ComPtr<IBaseFilter> bound;
    // Check stands before "&& ok" here and below, so that it runs and prints even after an earlier
    // failure. The moniker is tested first because it is null when nothing was listed.
    ok = Check(mixerMoniker &&
                   SUCCEEDED(mixerMoniker->BindToObject(nullptr, nullptr, IID_PPV_ARGS(&bound))),
               "made through its moniker") &&
         ok;
    ComPtr<IBaseFilter> mixer;
    ComPtr<IMixerControl> control;
    ok = Check(SUCCEEDED(CoCreateInstance(CLSID_TarnexMixer, nullptr, CLSCTX_INPROC_SERVER,
                                          IID_PPV_ARGS(&mixer))) &&
                   SUCCEEDED(mixer.As(&control)),
               "made with CoCreateInstance") &&
         ok;
    ComPtr<IPropertyPage> page;
    ok = Check(SUCCEEDED(CoCreateInstance(CLSID_TarnexMixerPage, nullptr, CLSCTX_INPROC_SERVER,
                                          IID_PPV_ARGS(&page))),
               "its page made with CoCreateInstance") &&
         ok;
    wchar_t loaded[MAX_PATH] = L"";
    // Asked after the creations, when the DLL has been loaded. The comparison below ignores case,
    // as Windows paths do.
    GetModuleFileNameW(GetModuleHandleW(L"tarnexmixer.dll"), loaded, MAX_PATH);
    PrintLine(std::wstring(L"module: ") + loaded);
    ok = Check(_wcsicmp(loaded, dllPath.c_str()) == 0, "loaded from the installed file") && ok;
    return ok ? 0 : 1;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc >= 3 && std::wcscmp(argv[1], L"dump") == 0) {
        // With no skipped names both iterators are argv + 3 and the list is empty.
        return Dump(argv[2], std::vector<std::wstring>(argv + 3, argv + argc));
    }
    if (argc == 3 && std::wcscmp(argv[1], L"installed") == 0) {
        return Installed(argv[2]);
    }
    // Exit code 2 means a wrong command line or root key, and 1 means that an installation check
    // failed.
    std::fprintf(stderr, "usage: RegistryProbe dump KEY [SKIPPED...] | installed DLL\n");
    return 2;
}
