#ifndef TARNEX_TESTS_DOUBLES_GATEDALLOCATOR_H
#define TARNEX_TESTS_DOUBLES_GATEDALLOCATOR_H

#include <windows.h>
#include <strmif.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "TestOwnedAllocator.h"

// An allocator over the platform's own memory allocator whose GetBuffer passes a gate: each
// buffer needs a permit the test hands out, so a test decides how many buffers an upstream
// filter may deliver, and when. A GetBuffer without a permit waits until one is given, the gate
// is opened or the allocator is decommitted (then VFW_E_NOT_COMMITTED), so stopping never hangs.
// Give it to a pin with IMemInputPin::NotifyAllocator before connecting: the pin then offers it
// to its upstream peer. It counts references and never deletes itself: the test owns it
// (declare it before the filters and graphs that may hold it) and checks References() at the end.
class GatedAllocator : public TestOwnedAllocator {
public:
    // Creates the platform's allocator; COM must be initialised on the thread.
    GatedAllocator();
    virtual ~GatedAllocator();
    GatedAllocator(const GatedAllocator&) = delete;
    GatedAllocator& operator=(const GatedAllocator&) = delete;

    HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES* request,
                                            ALLOCATOR_PROPERTIES* actual) override;
    HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES* out) override;
    HRESULT STDMETHODCALLTYPE Commit() override;
    HRESULT STDMETHODCALLTYPE Decommit() override;
    HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample** sample, REFERENCE_TIME* start,
                                        REFERENCE_TIME* end, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample* sample) override;

    bool Usable() const { return inner != nullptr; }
    // count more buffers may pass.
    void Permit(int count);
    // Every buffer passes from now on.
    void Open();
    // Buffers also pass, without a permit, whenever condition answers true (asked every few
    // milliseconds while a GetBuffer waits): for instance while the pin behind the gate flushes,
    // so that an upstream filter's seek, which waits for its streaming thread, can go on.
    // Set it before the streaming starts.
    void PassWhile(std::function<bool()> condition);
    // Waits until a GetBuffer is held at the gate with every permit used: the upstream filter
    // has delivered (and finished with) all the buffers it was permitted. False on timeout.
    bool WaitUntilHeld(DWORD timeoutMs);
    // Buffers that passed the gate.
    int Passed() const;

private:
    IMemAllocator* inner = nullptr;
    mutable std::mutex mutex;
    std::condition_variable changed;
    int permits = 0;
    int passed = 0;
    int held = 0;
    bool open = false;
    bool decommitted = true; // until the first Commit
    std::function<bool()> passing;
};

#endif
