#ifndef TARNEX_SERVER_REGISTRYKEY_H
#define TARNEX_SERVER_REGISTRYKEY_H

#include <windows.h>

// An open registry key, closed when the holder goes.
class RegistryKey {
public:
    RegistryKey() = default;
    ~RegistryKey() { Close(); }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    HKEY Get() const { return key; }
    // For the functions that open a key into an out-parameter; closes any key held before.
    HKEY* Receive()
    {
        Close();
        return &key;
    }
    void Close()
    {
        if (key != nullptr) {
            RegCloseKey(key);
            key = nullptr;
        }
    }

private:
    HKEY key = nullptr;
};

#endif
