#include "ServerTestSupport.h"

#include <oleauto.h>
#include <strmif.h>
#include <uuids.h>
#include <wrl/client.h>

#include <algorithm>
#include <cwchar>

#include "BuiltPath.h"
#include "UniqueResource.h"

using Microsoft::WRL::ComPtr;

std::wstring BuiltDllPath()
{
    return BuiltPath(TARNEX_DLL_PATH);
}

std::wstring LoadedPath(const std::wstring& path)
{
    // Must stay in scope until the name has been read, because the module handle is valid only
    // while the DLL is loaded.
    const LoadedModule module(path);
    if (module.Get() == nullptr) {
        return std::wstring();
    }
    // Room for the longest path Windows allows, so the name is not cut at MAX_PATH. If the call
    // fails, length is 0 and the result is empty.
    std::vector<wchar_t> buffer(32768);
    const DWORD length = GetModuleFileNameW(module.Get(), buffer.data(), 32768);
    return std::wstring(buffer.data(), length);
}

std::wstring Quoted(const std::wstring& text)
{
    // Nothing inside the text is escaped, so it must not contain a quote itself.
    return L"\"" + text + L"\"";
}

// The result -1 (0xFFFFFFFF) also stands for a process that could not be started or did not finish
// in time.
DWORD RunRegsvr32(const std::wstring& arguments)
{
    wchar_t systemDirectory[MAX_PATH];
    const UINT length = GetSystemDirectoryW(systemDirectory, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return static_cast<DWORD>(-1);
    }
    const std::wstring program = std::wstring(systemDirectory) + L"\\regsvr32.exe";
    // Not const, because CreateProcessW may write into the command line buffer it is given.
    std::wstring commandLine = Quoted(program) + L" " + arguments;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process)) {
        return static_cast<DWORD>(-1);
    }
    const UniqueHandle thread(process.hThread);
    const UniqueHandle child(process.hProcess);
    // Keeps -1 if the wait ends after 120 seconds without an exit; the child is then terminated so
    // that it does not outlive the test.
    DWORD exitCode = static_cast<DWORD>(-1);
    if (WaitForSingleObject(child.Get(), 120000) == WAIT_OBJECT_0) {
        GetExitCodeProcess(child.Get(), &exitCode);
    } else {
        TerminateProcess(child.Get(), static_cast<UINT>(-1));
    }
    return exitCode;
}

bool KeyExists(HKEY root, const std::wstring& keyName)
{
    // A key that exists but cannot be opened for reading counts as absent too.
    RegistryKey key;
    return RegOpenKeyExW(root, keyName.c_str(), 0, KEY_READ, key.Receive()) == ERROR_SUCCESS;
}

bool ReadString(HKEY root, const std::wstring& keyName, const wchar_t* valueName,
                std::wstring& value)
{
    wchar_t buffer[2048];
    // In bytes, not characters: 4096 here. A longer string makes the call fail and leaves value
    // untouched. On success RegGetValueW guarantees the terminating null that the assignment below
    // needs.
    DWORD size = sizeof(buffer);
    if (RegGetValueW(root, keyName.c_str(), valueName, RRF_RT_REG_SZ, nullptr, buffer, &size) !=
        ERROR_SUCCESS) {
        return false;
    }
    value = buffer;
    return true;
}

bool ReadDword(HKEY root, const std::wstring& keyName, const wchar_t* valueName, DWORD& value)
{
    // A value of another type fails the call; it is not converted.
    DWORD size = sizeof(value);
    return RegGetValueW(root, keyName.c_str(), valueName, RRF_RT_REG_DWORD, nullptr, &value,
                        &size) == ERROR_SUCCESS;
}

namespace {

// Appends one block per key, depth first, in the order the registry enumerates. A REG_DWORD of 1
// named Merit becomes "Merit type 4 = 01000000", its bytes as stored.
void DumpKey(HKEY key, const std::wstring& path, std::wstring& text)
{
    text += L"[" + path + L"]\n";
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        // Both sizes are overwritten with the lengths found, so they are set back to full capacity
        // on each pass.
        DWORD nameLength = 256;
        DWORD type = 0;
        BYTE data[4096];
        DWORD dataSize = sizeof(data);
        if (RegEnumValueW(key, index, name, &nameLength, nullptr, &type, data, &dataSize) !=
            ERROR_SUCCESS) {
            break;
        }
        text += std::wstring(name) + L" type " + std::to_wstring(type) + L" = ";
        for (DWORD byte = 0; byte < dataSize; ++byte) {
            wchar_t hex[4];
            std::swprintf(hex, 4, L"%02x", data[byte]);
            text += hex;
        }
        text += L"\n";
    }
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        DWORD nameLength = 256;
        if (RegEnumKeyExW(key, index, name, &nameLength, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        RegistryKey subkey;
        if (RegOpenKeyExW(key, name, 0, KEY_READ, subkey.Receive()) == ERROR_SUCCESS) {
            DumpKey(subkey.Get(), path + L"\\" + name, text);
        }
    }
}

} // namespace

namespace {

// The names of a key's values (values true) or subkeys, sorted.
std::vector<std::wstring> NamesUnder(HKEY root, const std::wstring& keyName, bool values)
{
    std::vector<std::wstring> names;
    RegistryKey key;
    if (RegOpenKeyExW(root, keyName.c_str(), 0, KEY_READ, key.Receive()) != ERROR_SUCCESS) {
        return names;
    }
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        DWORD nameLength = 256;
        const LONG error = values ? RegEnumValueW(key.Get(), index, name, &nameLength, nullptr,
                                                  nullptr, nullptr, nullptr)
                                  : RegEnumKeyExW(key.Get(), index, name, &nameLength, nullptr,
                                                  nullptr, nullptr, nullptr);
        if (error != ERROR_SUCCESS) {
            break;
        }
        names.emplace_back(name, nameLength);
    }
    // The registry promises no order for its names; sorting lets a test compare against a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

std::vector<std::wstring> ValueNames(HKEY root, const std::wstring& keyName)
{
    return NamesUnder(root, keyName, true);
}

std::vector<std::wstring> SubkeyNames(HKEY root, const std::wstring& keyName)
{
    return NamesUnder(root, keyName, false);
}

std::wstring DumpKeyTree(HKEY root, const std::wstring& keyName)
{
    RegistryKey key;
    if (RegOpenKeyExW(root, keyName.c_str(), 0, KEY_READ, key.Receive()) != ERROR_SUCCESS) {
        // Differs from a key that exists but is empty, which gives its bracketed name alone.
        return L"(absent)";
    }
    std::wstring text;
    DumpKey(key.Get(), keyName, text);
    return text;
}

std::wstring GuidText(REFGUID guid)
{
    // 32 hex digits, 4 hyphens and 2 braces make 38 characters, plus the terminating null.
    wchar_t text[39];
    StringFromGUID2(guid, text, 39);
    return text;
}

std::wstring ClassKeyOf(REFCLSID classId)
{
    return L"CLSID\\" + GuidText(classId);
}

namespace {

std::wstring ReadBagString(IPropertyBag* bag, const wchar_t* name)
{
    VARIANT value;
    VariantInit(&value);
    std::wstring text;
    if (SUCCEEDED(bag->Read(name, &value, nullptr)) && value.vt == VT_BSTR &&
        value.bstrVal != nullptr) {
        // Copied before VariantClear frees the BSTR.
        text = value.bstrVal;
    }
    VariantClear(&value);
    return text;
}

std::vector<BYTE> ReadBagBytes(IPropertyBag* bag, const wchar_t* name)
{
    VARIANT value;
    VariantInit(&value);
    std::vector<BYTE> bytes;
    if (SUCCEEDED(bag->Read(name, &value, nullptr)) && value.vt == (VT_ARRAY | VT_UI1)) {
        void* data = nullptr;
        // Access locks the array, and a locked array cannot be destroyed, so it must be given back
        // before VariantClear.
        if (SUCCEEDED(SafeArrayAccessData(value.parray, &data))) {
            const BYTE* const first = static_cast<const BYTE*>(data);
            bytes.assign(first, first + value.parray->rgsabound[0].cElements);
            SafeArrayUnaccessData(value.parray);
        }
    }
    VariantClear(&value);
    return bytes;
}

} // namespace

std::vector<ListedFilter> ListedFilters(REFCLSID classId)
{
    std::vector<ListedFilter> listed;
    ComPtr<ICreateDevEnum> deviceEnumerator;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ICreateDevEnum,
                                reinterpret_cast<void**>(deviceEnumerator.GetAddressOf())))) {
        return listed;
    }
    ComPtr<IEnumMoniker> monikers;
    // An empty category answers S_FALSE with a null enumerator, which a SUCCEEDED test would let
    // through to the loop.
    if (deviceEnumerator->CreateClassEnumerator(CLSID_LegacyAmFilterCategory,
                                                monikers.GetAddressOf(), 0) != S_OK) {
        return listed;
    }
    const std::wstring wanted = GuidText(classId);
    ComPtr<IMoniker> moniker;
    while (monikers->Next(1, moniker.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        ComPtr<IPropertyBag> bag;
        if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                          reinterpret_cast<void**>(bag.GetAddressOf())))) {
            continue;
        }
        // Ignores case, since the text in the bag may spell its hex digits differently. An entry
        // without a CLSID reads as empty and is skipped.
        if (_wcsicmp(ReadBagString(bag.Get(), L"CLSID").c_str(), wanted.c_str()) != 0) {
            continue;
        }
        listed.push_back(
            {ReadBagString(bag.Get(), L"FriendlyName"), ReadBagBytes(bag.Get(), L"FilterData")});
    }
    return listed;
}

DWORD MeritOf(const std::vector<BYTE>& filterData)
{
    if (filterData.size() < 8) {
        return 0;
    }
    DWORD merit = 0;
    // Copied bytewise because the blob promises no alignment for a DWORD. Bytes 4 to 7 of 00 00 60
    // 00 give 0x00600000.
    memcpy(&merit, filterData.data() + 4, sizeof(merit));
    return merit;
}
