#ifndef TARNEX_TESTS_DOUBLES_TESTSAMPLEALLOCATOR_H
#define TARNEX_TESTS_DOUBLES_TESTSAMPLEALLOCATOR_H

#include <windows.h>
#include <strmif.h>

#include <atomic>
#include <functional>
#include <mutex>

#include "TestMediaSample.h"
#include "TestOwnedAllocator.h"

// An allocator that hands out a fresh TestMediaSample of the agreed buffer size for every
// GetBuffer while committed (VFW_E_NOT_COMMITTED otherwise), never waiting for one to come back,
// and lets a test hook each sample as it is made (to hold a caller inside a sample's call). It
// counts references and never deletes itself: the test owns it (declare it before the filters
// that may hold it) and checks References() at the end.
class TestSampleAllocator : public TestOwnedAllocator {
public:
    TestSampleAllocator() = default;
    virtual ~TestSampleAllocator() = default;
    TestSampleAllocator(const TestSampleAllocator&) = delete;
    TestSampleAllocator& operator=(const TestSampleAllocator&) = delete;

    // Grants what is asked.
    HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES* request,
                                            ALLOCATOR_PROPERTIES* actual) override;
    HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES* out) override;
    HRESULT STDMETHODCALLTYPE Commit() override;
    HRESULT STDMETHODCALLTYPE Decommit() override;
    HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample** sample, REFERENCE_TIME* start,
                                        REFERENCE_TIME* end, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample* sample) override;

    // Runs on each new sample inside GetBuffer, on the caller's thread.
    void SetSampleHook(std::function<void(TestMediaSample&)> hook);
    std::atomic<int> getBufferCalls{0};

private:
    std::mutex mutex;
    ALLOCATOR_PROPERTIES properties = {0, 0, 0, 0};
    bool committed = false;
    std::function<void(TestMediaSample&)> sampleHook;
};

#endif
