#ifndef TARNEX_TESTS_DOUBLES_TESTALLOCATOR_H
#define TARNEX_TESTS_DOUBLES_TESTALLOCATOR_H

#include <windows.h>
#include <strmif.h>

#include <atomic>
#include <functional>
#include <mutex>

#include "TestOwnedAllocator.h"

// An allocator over the platform's own memory allocator that can refuse SetProperties, Commit
// or Decommit, fail chosen GetBuffer calls, or grant smaller buffers than asked, and counts what it
// is asked. It counts references and never deletes itself: the test owns it (declare it before the
// filters that may hold it) and checks References() at the end. The samples are the platform's.
class TestAllocator : public TestOwnedAllocator {
public:
    // Creates the platform's allocator; COM must be initialised on the thread.
    TestAllocator();
    virtual ~TestAllocator();
    TestAllocator(const TestAllocator&) = delete;
    TestAllocator& operator=(const TestAllocator&) = delete;

    // A failing setPropertiesResult is returned without asking the platform's allocator;
    // otherwise the request goes on with cbBuffer cut to grantLimit (when positive).
    HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES* request,
                                            ALLOCATOR_PROPERTIES* actual) override;
    HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES* out) override;
    // A failing commitResult or decommitResult is returned (the platform's allocator is left
    // as it was); otherwise the call goes on. Commit first calls commitHook, when set.
    HRESULT STDMETHODCALLTYPE Commit() override;
    HRESULT STDMETHODCALLTYPE Decommit() override;
    HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample** sample, REFERENCE_TIME* start,
                                        REFERENCE_TIME* end, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample* sample) override;

    // Whether the platform's allocator could be created.
    bool Usable() const { return inner != nullptr; }
    ALLOCATOR_PROPERTIES LastRequest() const;

    std::atomic<HRESULT> setPropertiesResult{S_OK};
    std::atomic<HRESULT> commitResult{S_OK};
    std::atomic<HRESULT> decommitResult{S_OK};
    std::atomic<LONG> grantLimit{0};
    // GetBuffer calls number failGetBufferFrom (counted from 1) on, failGetBufferCount of them,
    // return getBufferFailure without asking the platform's allocator. 0: none fails.
    std::atomic<int> failGetBufferFrom{0};
    std::atomic<int> failGetBufferCount{0};
    std::atomic<HRESULT> getBufferFailure{E_OUTOFMEMORY};
    // What a test does in the middle of the committing filter's state change. Set it while no
    // Commit can run.
    std::function<void()> commitHook;

    std::atomic<int> setPropertiesCalls{0};
    std::atomic<int> commitCalls{0};
    std::atomic<int> decommitCalls{0};
    std::atomic<int> getBufferCalls{0};
    // References() as the last GetBuffer call found it.
    std::atomic<long> referencesInGetBuffer{0};

private:
    IMemAllocator* inner = nullptr;
    mutable std::mutex requestMutex;
    ALLOCATOR_PROPERTIES lastRequest = {0, 0, 0, 0};
};

#endif
