/*
 * Wraps the allocator made by CreateMemoryAllocator. SetProperties, Commit, Decommit and GetBuffer
 * are counted first, may then answer a configured failure, and otherwise go on to inner. If inner
 * could not be created it stays null, and a call that would go on answers E_UNEXPECTED.
 */
#include "TestAllocator.h"

#include "MemoryAllocator.h"

TestAllocator::TestAllocator()
{
    if (FAILED(CreateMemoryAllocator(&inner))) {
        inner = nullptr;
    }
}

TestAllocator::~TestAllocator()
{
    if (inner != nullptr) {
        inner->Decommit();
        inner->Release();
    }
}

HRESULT STDMETHODCALLTYPE TestAllocator::SetProperties(ALLOCATOR_PROPERTIES* request,
                                                       ALLOCATOR_PROPERTIES* actual)
{
    ++setPropertiesCalls;
    if (request == nullptr || actual == nullptr) {
        return E_POINTER;
    }
    {
        // Kept before any forced failure and before the cut to grantLimit, so LastRequest shows
        // what the caller really asked.
        std::lock_guard<std::mutex> guard(requestMutex);
        lastRequest = *request;
    }
    const HRESULT forced = setPropertiesResult.load();
    if (FAILED(forced)) {
        return forced;
    }
    if (inner == nullptr) {
        return E_UNEXPECTED;
    }
    // The cut is made on a copy, so the caller's request is unchanged: 4096 bytes asked with a
    // limit of 1000 goes on as 1000.
    ALLOCATOR_PROPERTIES granted = *request;
    const LONG limit = grantLimit.load();
    if (limit > 0 && granted.cbBuffer > limit) {
        granted.cbBuffer = limit;
    }
    return inner->SetProperties(&granted, actual);
}

HRESULT STDMETHODCALLTYPE TestAllocator::GetProperties(ALLOCATOR_PROPERTIES* out)
{
    return inner != nullptr ? inner->GetProperties(out) : E_UNEXPECTED;
}

HRESULT STDMETHODCALLTYPE TestAllocator::Commit()
{
    ++commitCalls;
    // Runs before commitResult is read, so the hook can still decide this very call's answer.
    if (commitHook) {
        commitHook();
    }
    const HRESULT forced = commitResult.load();
    if (FAILED(forced)) {
        return forced;
    }
    return inner != nullptr ? inner->Commit() : E_UNEXPECTED;
}

HRESULT STDMETHODCALLTYPE TestAllocator::Decommit()
{
    ++decommitCalls;
    const HRESULT forced = decommitResult.load();
    if (FAILED(forced)) {
        return forced;
    }
    return inner != nullptr ? inner->Decommit() : E_UNEXPECTED;
}

HRESULT STDMETHODCALLTYPE TestAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME* start,
                                                   REFERENCE_TIME* end, DWORD flags)
{
    const int call = ++getBufferCalls;
    referencesInGetBuffer = references.load();
    // With failGetBufferFrom 3 and failGetBufferCount 2, calls 3 and 4 fail and call 5 goes on to
    // inner.
    const int firstFailing = failGetBufferFrom.load();
    if (firstFailing > 0 && call >= firstFailing &&
        call < firstFailing + failGetBufferCount.load()) {
        if (sample != nullptr) {
            *sample = nullptr;
        }
        return getBufferFailure.load();
    }
    return inner != nullptr ? inner->GetBuffer(sample, start, end, flags) : E_UNEXPECTED;
}

HRESULT STDMETHODCALLTYPE TestAllocator::ReleaseBuffer(IMediaSample* sample)
{
    return inner != nullptr ? inner->ReleaseBuffer(sample) : E_UNEXPECTED;
}

ALLOCATOR_PROPERTIES TestAllocator::LastRequest() const
{
    std::lock_guard<std::mutex> guard(requestMutex);
    return lastRequest;
}
