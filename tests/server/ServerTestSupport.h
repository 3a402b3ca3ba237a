#ifndef TARNEX_TESTS_SERVER_SERVERTESTSUPPORT_H
#define TARNEX_TESTS_SERVER_SERVERTESTSUPPORT_H

#include <windows.h>
#include <objbase.h>

#include <string>
#include <vector>

#include "ComApartment.h"

// A loaded DLL, freed when the holder goes.
class LoadedModule {
public:
    explicit LoadedModule(const std::wstring& path) : module(LoadLibraryW(path.c_str())) {}
    ~LoadedModule()
    {
        if (module != nullptr) {
            FreeLibrary(module);
        }
    }
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;
    HMODULE Get() const { return module; }
    template <class Function> Function Export(const char* name) const
    {
        return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    }

private:
    HMODULE module;
};

using ExportedCall = HRESULT(STDAPICALLTYPE*)();
using ExportedGetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

// The built tarnexmixer.dll, as a Windows path.
std::wstring BuiltDllPath();
// Its full path as the loader reports it once the DLL is loaded from path.
std::wstring LoadedPath(const std::wstring& path);

// Runs the platform's regsvr32 with these arguments in a process of its own; its exit code.
DWORD RunRegsvr32(const std::wstring& arguments);
std::wstring Quoted(const std::wstring& text);

// Registry reads under HKEY_CLASSES_ROOT (or another root); false when the key or value is absent.
bool KeyExists(HKEY root, const std::wstring& keyName);
bool ReadString(HKEY root, const std::wstring& keyName, const wchar_t* valueName,
                std::wstring& value);
bool ReadDword(HKEY root, const std::wstring& keyName, const wchar_t* valueName, DWORD& value);
// The names of a key's values ("" for the default value) and of its subkeys, sorted; empty when
// the key is absent.
std::vector<std::wstring> ValueNames(HKEY root, const std::wstring& keyName);
std::vector<std::wstring> SubkeyNames(HKEY root, const std::wstring& keyName);
// All value names, types and data of a key and its subkeys, as text: for comparing two states.
std::wstring DumpKeyTree(HKEY root, const std::wstring& keyName);

// The legacy filter mapper creates HKEY_CLASSES_ROOT\Filter on first use; a test that made it
// removes it again when it is left empty, so the prefix stays as it was found.
class FilterKeyKeeper {
public:
    FilterKeyKeeper() : existed(KeyExists(HKEY_CLASSES_ROOT, L"Filter")) {}
    ~FilterKeyKeeper()
    {
        if (!existed) {
            RegDeleteKeyW(HKEY_CLASSES_ROOT, L"Filter"); // refused while anything is left in it
        }
    }
    FilterKeyKeeper(const FilterKeyKeeper&) = delete;
    FilterKeyKeeper& operator=(const FilterKeyKeeper&) = delete;

private:
    bool existed;
};

// "CLSID\{...}" and "{...}" of a class identifier.
std::wstring GuidText(REFGUID guid);
std::wstring ClassKeyOf(REFCLSID classId);

// One filter of the legacy DirectShow filter category as the system device enumerator lists it.
struct ListedFilter {
    std::wstring friendlyName;
    std::vector<BYTE> filterData; // empty when the property bag has none
};
// The filters the device enumerator lists for classId in CLSID_LegacyAmFilterCategory. COM must
// be initialised on the calling thread.
std::vector<ListedFilter> ListedFilters(REFCLSID classId);
// The merit stored in a FilterData blob (second 32-bit field), or 0 when it is too short.
DWORD MeritOf(const std::vector<BYTE>& filterData);

#endif
