/*
 * Puts a gate in front of a real memory allocator: GetBuffer holds its caller until a permit, an
 * open gate, a passing condition or a decommit lets it go, and the other allocator calls are
 * forwarded. One mutex guards the gate's state, and changes that may free a waiter are announced
 * through one condition variable. A test typically waits until a caller is held, then permits it
 * and checks how many passed.
 */
#include "GatedAllocator.h"

#include <vfwmsgs.h>

#include <chrono>

#include "MemoryAllocator.h"

GatedAllocator::GatedAllocator()
{
    // Without an inner allocator the forwarding methods answer E_UNEXPECTED.
    if (FAILED(CreateMemoryAllocator(&inner))) {
        inner = nullptr;
    }
}

GatedAllocator::~GatedAllocator()
{
    if (inner != nullptr) {
        inner->Decommit();
        inner->Release();
    }
}

HRESULT STDMETHODCALLTYPE GatedAllocator::SetProperties(ALLOCATOR_PROPERTIES* request,
                                                        ALLOCATOR_PROPERTIES* actual)
{
    return inner != nullptr ? inner->SetProperties(request, actual) : E_UNEXPECTED;
}

HRESULT STDMETHODCALLTYPE GatedAllocator::GetProperties(ALLOCATOR_PROPERTIES* out)
{
    return inner != nullptr ? inner->GetProperties(out) : E_UNEXPECTED;
}

HRESULT STDMETHODCALLTYPE GatedAllocator::Commit()
{
    if (inner == nullptr) {
        return E_UNEXPECTED;
    }
    const HRESULT result = inner->Commit();
    if (SUCCEEDED(result)) {
        // Cleared only after the inner commit succeeded, so a failed commit does not reopen a
        // decommitted gate.
        std::lock_guard<std::mutex> guard(mutex);
        decommitted = false;
    }
    return result;
}

HRESULT STDMETHODCALLTYPE GatedAllocator::Decommit()
{
    {
        std::lock_guard<std::mutex> guard(mutex);
        decommitted = true;
    }
    changed.notify_all();
    return inner != nullptr ? inner->Decommit() : E_UNEXPECTED;
}

HRESULT STDMETHODCALLTYPE GatedAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME* start,
                                                    REFERENCE_TIME* end, DWORD flags)
{
    if (inner == nullptr) {
        return E_UNEXPECTED;
    }
    {
        std::unique_lock<std::mutex> guard(mutex);
        // The mutex is given up only inside a wait, so other threads see this count raised only
        // for callers that really wait.
        ++held;
        changed.notify_all();
        bool waived = false;
        const auto mayPass = [this, &waived] {
            // The condition runs with the mutex held, so it must not call methods here that lock
            // it, such as Passed.
            waived = passing && passing();
            return open || permits > 0 || decommitted || waived;
        };
        // With a waiver to ask, it is asked again every few milliseconds.
        while (!mayPass()) {
            // Nothing signals when the condition's answer changes, hence the timed wait.
            if (passing) {
                changed.wait_for(guard, std::chrono::milliseconds(5));
            } else {
                changed.wait(guard);
            }
        }
        --held;
        // A decommit wins over permits and an open gate, and uses up no permit.
        if (decommitted) {
            if (sample != nullptr) {
                *sample = nullptr;
            }
            return VFW_E_NOT_COMMITTED;
        }
        // With one permit and a true condition, the permit stays for a later caller.
        if (!open && !waived) {
            --permits;
        }
        ++passed;
    }
    // Called without the mutex, because the inner allocator may block until a sample comes back,
    // and Permit or Decommit must still get in.
    return inner->GetBuffer(sample, start, end, flags);
}

HRESULT STDMETHODCALLTYPE GatedAllocator::ReleaseBuffer(IMediaSample* sample)
{
    return inner != nullptr ? inner->ReleaseBuffer(sample) : E_UNEXPECTED;
}

void GatedAllocator::Permit(int count)
{
    {
        std::lock_guard<std::mutex> guard(mutex);
        permits += count;
    }
    changed.notify_all();
}

void GatedAllocator::PassWhile(std::function<bool()> condition)
{
    {
        std::lock_guard<std::mutex> guard(mutex);
        passing = std::move(condition);
    }
    changed.notify_all();
}

void GatedAllocator::Open()
{
    {
        std::lock_guard<std::mutex> guard(mutex);
        open = true;
    }
    changed.notify_all();
}

bool GatedAllocator::WaitUntilHeld(DWORD timeoutMs)
{
    std::unique_lock<std::mutex> guard(mutex);
    // A caller already permitted but not yet awake does not count as held.
    return changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                            [this] { return held > 0 && permits == 0 && !open; });
}

int GatedAllocator::Passed() const
{
    std::lock_guard<std::mutex> guard(mutex);
    return passed;
}
