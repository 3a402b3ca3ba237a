/*
 * Sits between CoTaskMemAlloc and the heap and turns chosen requests into failures, passing
 * everything else through unchanged. The constructor registers a spy with the COM runtime, arming
 * stores a thread, a size and a count in it, and PreAlloc checks each request against them. These
 * fields are atomic because the runtime may call the spy from one thread while another arms or
 * disarms it.
 */
#include "AllocationFailer.h"

#include <atomic>

// The spy object itself: reference counted, because the runtime may keep it registered after
// the revoke until every allocation it saw is freed.
class AllocationFailer::Spy : public IMallocSpy {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (out == nullptr) {
            return E_POINTER;
        }
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IMallocSpy)) {
            *out = static_cast<IMallocSpy*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The count is kept in a local because the members are gone after the delete.
        const long count = --references;
        if (count == 0) {
            delete this;
        }
        return static_cast<ULONG>(count);
    }

    // Returning 0 makes the allocation fail.
    SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T request) override
    {
        // A zero-byte request uses up no failure, even while the armed size is 0.
        if (request == failSize.load() && request != 0 &&
            GetCurrentThreadId() == armedThread.load()) {
            int remaining = failuresLeft.load();
            while (remaining > 0) {
                // A failed exchange reloads remaining, so the loop retries with the current count
                // or stops at 0. Armed with 2, the count goes 2, 1, 0 and the third matching
                // request passes.
                if (failuresLeft.compare_exchange_weak(remaining, remaining - 1)) {
                    ++failed;
                    return 0;
                }
            }
        }
        return request;
    }
    void* STDMETHODCALLTYPE PostAlloc(void* actual) override { return actual; }
    void* STDMETHODCALLTYPE PreFree(void* request, BOOL) override { return request; }
    void STDMETHODCALLTYPE PostFree(BOOL) override {}
    SIZE_T STDMETHODCALLTYPE PreRealloc(void* request, SIZE_T size, void** newRequest,
                                        BOOL) override
    {
        *newRequest = request;
        return size;
    }
    void* STDMETHODCALLTYPE PostRealloc(void* actual, BOOL) override { return actual; }
    void* STDMETHODCALLTYPE PreGetSize(void* request, BOOL) override { return request; }
    SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T actual, BOOL) override { return actual; }
    void* STDMETHODCALLTYPE PreDidAlloc(void* request, BOOL) override { return request; }
    int STDMETHODCALLTYPE PostDidAlloc(void*, BOOL, int actual) override { return actual; }
    void STDMETHODCALLTYPE PreHeapMinimize() override {}
    void STDMETHODCALLTYPE PostHeapMinimize() override {}

    void Arm(SIZE_T size, int times)
    {
        // With the count at 0 nothing can fail while thread and size change; storing the new count
        // last arms the complete set. Failures left from an earlier arming are dropped.
        failuresLeft.store(0);
        armedThread.store(GetCurrentThreadId());
        failSize.store(size);
        failuresLeft.store(times);
    }
    void Disarm() { failuresLeft.store(0); }
    int Failed() const { return failed.load(); }

private:
    virtual ~Spy() = default;

    // The first reference belongs to the AllocationFailer, whose destructor releases it.
    std::atomic<long> references{1};
    std::atomic<SIZE_T> failSize{0};
    std::atomic<DWORD> armedThread{0};
    std::atomic<int> failuresLeft{0};
    std::atomic<int> failed{0};
};

AllocationFailer::AllocationFailer() : spy(new Spy)
{
    registered = SUCCEEDED(CoRegisterMallocSpy(spy));
}

AllocationFailer::~AllocationFailer()
{
    // Disarmed first, since a spy that outlives the revoke must not fail later allocations.
    spy->Disarm();
    // Without this test, a failed registration would end in revoking a spy that someone else
    // registered.
    if (registered) {
        CoRevokeMallocSpy();
    }
    spy->Release();
}

void AllocationFailer::FailAllocationsOfSize(SIZE_T size, int times)
{
    spy->Arm(size, times);
}

int AllocationFailer::FailedCount() const
{
    return spy->Failed();
}
