// Writing and deleting the class keys, through the wide registry functions.
#include "ClassKeys.h"

#include <objbase.h>

#include <cwchar>

#include "ClassTable.h"
#include "UniqueResource.h"
#include "Win32Failure.h"

namespace {

// Registry key names are at most 255 characters.
constexpr DWORD kSubkeyNameCapacity = 256;

// A null valueName sets the key's default value. The size is in bytes and counts the terminating
// null, as REG_SZ requires: "Both" takes (4 + 1) * 2 = 10.
LONG SetStringValue(HKEY key, const wchar_t* valueName, const wchar_t* text)
{
    const DWORD byteCount = static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t));
    return RegSetValueExW(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                          byteCount);
}

} // namespace

HRESULT ClassKeyName(REFCLSID classId, wchar_t (&keyName)[kClassKeyNameCapacity])
{
    // A GUID in braces is 38 characters, plus the terminating null. With "CLSID\" in front the key
    // name comes to 44 characters, and swprintf returns a negative number if keyName cannot hold
    // them.
    wchar_t classText[39];
    if (StringFromGUID2(classId, classText, 39) == 0) {
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    }
    if (std::swprintf(keyName, kClassKeyNameCapacity, L"CLSID\\%ls", classText) < 0) {
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    }
    return S_OK;
}

// Writes the name as the default value of the class key, then the module path and threading model
// in the server subkey. Existing keys are opened and their values overwritten, so registering
// twice is harmless. A failure midway leaves what was already written; RemoveClassKey clears it.
HRESULT WriteClassKey(REFCLSID classId, const wchar_t* name, const wchar_t* modulePath,
                      const wchar_t* threadingModel, const wchar_t* serverKeyName)
{
    wchar_t keyName[kClassKeyNameCapacity];
    const HRESULT named = ClassKeyName(classId, keyName);
    if (FAILED(named)) {
        return named;
    }
    RegistryKey classKey;
    LONG error =
        RegCreateKeyExW(HKEY_CLASSES_ROOT, keyName, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE | KEY_CREATE_SUB_KEY, nullptr, classKey.Receive(), nullptr);
    if (error != ERROR_SUCCESS) {
        return Win32Failure(error);
    }
    error = SetStringValue(classKey.Get(), nullptr, name);
    if (error != ERROR_SUCCESS) {
        return Win32Failure(error);
    }
    RegistryKey serverKey;
    error = RegCreateKeyExW(classKey.Get(), serverKeyName, 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_SET_VALUE, nullptr, serverKey.Receive(), nullptr);
    if (error != ERROR_SUCCESS) {
        return Win32Failure(error);
    }
    error = SetStringValue(serverKey.Get(), nullptr, modulePath);
    if (error != ERROR_SUCCESS) {
        return Win32Failure(error);
    }
    error = SetStringValue(serverKey.Get(), L"ThreadingModel", threadingModel);
    return error == ERROR_SUCCESS ? S_OK : Win32Failure(error);
}

HRESULT RemoveClassKey(REFCLSID classId)
{
    wchar_t keyName[kClassKeyNameCapacity];
    const HRESULT named = ClassKeyName(classId, keyName);
    if (FAILED(named)) {
        return named;
    }
    // A key that stays is reported, so unregistration does not claim a success it did not have.
    return DeleteKeyTree(HKEY_CLASSES_ROOT, keyName);
}

// Deletes depth first, because RegDeleteKeyW refuses a key that still has subkeys. A key that does
// not exist counts as deleted, so unregistering twice succeeds.
HRESULT DeleteKeyTree(HKEY parent, const wchar_t* name)
{
    // An empty name would open the parent itself and delete everything under it.
    if (name == nullptr || name[0] == L'\0') {
        return E_FAIL;
    }
    RegistryKey key;
    LONG error = RegOpenKeyExW(parent, name, 0, MAXIMUM_ALLOWED, key.Receive());
    if (error == ERROR_FILE_NOT_FOUND) {
        return S_OK; // nothing to delete
    }
    if (error != ERROR_SUCCESS) {
        return Win32Failure(error);
    }
    // Always index 0: each pass removes the subkey it found. One that stays would be found again
    // on every pass, so its failure ends the loop.
    for (;;) {
        wchar_t subkeyName[kSubkeyNameCapacity];
        // Set again on each pass, because RegEnumKeyExW replaces the capacity with the length of
        // the name it found.
        DWORD nameLength = kSubkeyNameCapacity;
        error = RegEnumKeyExW(key.Get(), 0, subkeyName, &nameLength, nullptr, nullptr, nullptr,
                              nullptr);
        // Running out of subkeys is the normal end. After any other error subkeys may remain, and
        // then RegDeleteKeyW below fails and reports it.
        if (error != ERROR_SUCCESS) {
            break;
        }
        const HRESULT removed = DeleteKeyTree(key.Get(), subkeyName);
        if (FAILED(removed)) {
            return removed;
        }
    }
    // Closed before the deletion, since a deleted registry key disappears only when its last open
    // handle is closed.
    key.Reset();
    error = RegDeleteKeyW(parent, name);
    return error == ERROR_SUCCESS ? S_OK : Win32Failure(error);
}

// Works through the class table in order and stops at the first failure, returning its error. Rows
// already handled stay as they are, so a failed run can leave some classes registered and others
// not. An empty table gives S_OK.
HRESULT SetupClassKeys(const wchar_t* modulePath, BOOL registering)
{
    HRESULT result = S_OK;
    for (int index = 0; index < classTableCount; ++index) {
        const FactoryEntry& row = classTable[index];
        result = registering
                     ? WriteClassKey(*row.classId, row.name, modulePath, L"Both", L"InprocServer32")
                     : RemoveClassKey(*row.classId);
        if (FAILED(result)) {
            return result;
        }
    }
    return result;
}
