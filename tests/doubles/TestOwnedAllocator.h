#ifndef TARNEX_TESTS_DOUBLES_TESTOWNEDALLOCATOR_H
#define TARNEX_TESTS_DOUBLES_TESTOWNEDALLOCATOR_H

#include <windows.h>
#include <strmif.h>

#include <atomic>

// The IUnknown part of the allocator doubles: it counts references and never deletes itself, so
// the test owns the allocator (declared before the filters that may hold it) and checks
// References() at the end.
class TestOwnedAllocator : public IMemAllocator {
public:
    TestOwnedAllocator() = default;
    virtual ~TestOwnedAllocator() = default;
    TestOwnedAllocator(const TestOwnedAllocator&) = delete;
    TestOwnedAllocator& operator=(const TestOwnedAllocator&) = delete;

    // IUnknown and IMemAllocator give this object.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (out == nullptr) {
            return E_POINTER;
        }
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IMemAllocator)) {
            *out = static_cast<IMemAllocator*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references); }

    long References() const { return references.load(); }

protected:
    std::atomic<long> references{0};
};

#endif
