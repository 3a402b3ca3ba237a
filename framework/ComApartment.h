// COM on the calling thread for the length of a scope.
#ifndef TARNEX_FRAMEWORK_COMAPARTMENT_H
#define TARNEX_FRAMEWORK_COMAPARTMENT_H

#include <objbase.h>

// Initialises COM on the calling thread with the given concurrency model (COINIT_*), and
// uninitialises it when it goes, only when its own initialisation succeeded.
class ComApartment {
public:
    explicit ComApartment(DWORD model) : result(CoInitializeEx(nullptr, model)) {}
    ~ComApartment()
    {
        if (SUCCEEDED(result)) {
            CoUninitialize();
        }
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

    // CoInitializeEx's answer: S_OK, S_FALSE (already initialised alike) or a failure.
    HRESULT Result() const { return result; }
    bool Initialized() const { return SUCCEEDED(result); }

private:
    const HRESULT result;
};

#endif
