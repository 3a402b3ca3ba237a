/*
 * Keeps the agreed buffer properties and a committed flag under one mutex, and builds a new sample
 * of the agreed size on each successful GetBuffer. SetProperties and Commit both come before the
 * first GetBuffer: without the one the size is 0, without the other the call is refused. As there
 * is no pool, the agreed buffer count limits nothing and ReleaseBuffer has nothing to take back.
 */
#include "TestSampleAllocator.h"

#include <vfwmsgs.h>

HRESULT STDMETHODCALLTYPE TestSampleAllocator::SetProperties(ALLOCATOR_PROPERTIES* request,
                                                             ALLOCATOR_PROPERTIES* actual)
{
    if (request == nullptr || actual == nullptr) {
        return E_POINTER;
    }
    std::lock_guard<std::mutex> guard(mutex);
    properties = *request;
    *actual = properties;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TestSampleAllocator::GetProperties(ALLOCATOR_PROPERTIES* out)
{
    if (out == nullptr) {
        return E_POINTER;
    }
    std::lock_guard<std::mutex> guard(mutex);
    *out = properties;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TestSampleAllocator::Commit()
{
    std::lock_guard<std::mutex> guard(mutex);
    committed = true;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TestSampleAllocator::Decommit()
{
    std::lock_guard<std::mutex> guard(mutex);
    committed = false;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TestSampleAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME*,
                                                         REFERENCE_TIME*, DWORD)
{
    // Counted before the checks, so refused calls are included.
    ++getBufferCalls;
    if (sample == nullptr) {
        return E_POINTER;
    }
    *sample = nullptr;
    long size = 0;
    std::function<void(TestMediaSample&)> hook;
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (!committed) {
            return VFW_E_NOT_COMMITTED;
        }
        // Size and hook are copied out so that the hook runs without the mutex: it may block, or
        // call Decommit, without a deadlock.
        size = properties.cbBuffer;
        hook = sampleHook;
    }
    Microsoft::WRL::ComPtr<TestMediaSample> made = TestMediaSample::Create(size);
    if (hook) {
        hook(*made.Get());
    }
    *sample = made.Detach();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TestSampleAllocator::ReleaseBuffer(IMediaSample*)
{
    return S_OK;
}

void TestSampleAllocator::SetSampleHook(std::function<void(TestMediaSample&)> hook)
{
    std::lock_guard<std::mutex> guard(mutex);
    sampleHook = std::move(hook);
}
