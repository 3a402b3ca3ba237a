// The module's COM class registration in the registry.
#ifndef TARNEX_SERVER_CLASSKEYS_H
#define TARNEX_SERVER_CLASSKEYS_H

#include <windows.h>

// The COM class keys under HKEY_CLASSES_ROOT\CLSID. Every name and value goes through the wide
// registry functions, so a module in a folder outside the ANSI code page keeps its true path.

// Room for "CLSID\{8-4-4-4-12}" and its terminator.
constexpr size_t kClassKeyNameCapacity = 48;

// "CLSID\{...}" for classId, the identifier as StringFromGUID2 writes it.
HRESULT ClassKeyName(REFCLSID classId, wchar_t (&keyName)[kClassKeyNameCapacity]);

// Writes CLSID\{classId} = name, its serverKeyName subkey = modulePath and that subkey's
// "ThreadingModel" = threadingModel. Overwrites these values and leaves everything else alone.
HRESULT WriteClassKey(REFCLSID classId, const wchar_t* name, const wchar_t* modulePath,
                      const wchar_t* threadingModel, const wchar_t* serverKeyName);

// Deletes CLSID\{classId} with everything under it. S_OK also when it did not exist.
HRESULT RemoveClassKey(REFCLSID classId);

// Deletes the subkey name of parent with all its subkeys. E_FAIL for an empty or missing name,
// deleting nothing; S_OK when the key does not exist. A subkey that cannot be removed ends the
// work with its failure instead of being found again and again.
HRESULT DeleteKeyTree(HKEY parent, const wchar_t* name);

// Writes (registering TRUE) or removes the class keys of every row of the module's class table,
// stopping at the first failure.
HRESULT SetupClassKeys(const wchar_t* modulePath, BOOL registering);

#endif
