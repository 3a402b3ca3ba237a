#ifndef TARNEX_TESTS_DOUBLES_TESTCLOCK_H
#define TARNEX_TESTS_DOUBLES_TESTCLOCK_H

#include <windows.h>
#include <strmif.h>

#include <atomic>

// A reference clock whose time the test sets, and whose GetTime can be made to fail. It counts
// references and never deletes itself: the test owns it and checks References() at the end.
class TestClock : public IReferenceClock {
public:
    TestClock() = default;
    virtual ~TestClock() = default;
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    // The set time and S_OK, or getTimeResult (leaving *time alone) when that is a failure.
    HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* time) override;
    // The advise operations are not needed by the framework: E_NOTIMPL.
    HRESULT STDMETHODCALLTYPE AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime,
                                         HEVENT event, DWORD_PTR* cookie) override;
    HRESULT STDMETHODCALLTYPE AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime,
                                             HSEMAPHORE semaphore, DWORD_PTR* cookie) override;
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD_PTR cookie) override;

    void SetTime(REFERENCE_TIME time) { now.store(time); }
    void SetGetTimeResult(HRESULT result) { getTimeResult.store(result); }
    long References() const { return references.load(); }
    // How often a release brought the count to 0: a clock that frees itself would have died.
    int ReleasesToZero() const { return releasesToZero.load(); }
    int GetTimeCalls() const { return getTimeCalls.load(); }

private:
    std::atomic<long> references{0};
    std::atomic<int> releasesToZero{0};
    std::atomic<REFERENCE_TIME> now{0};
    std::atomic<HRESULT> getTimeResult{S_OK};
    std::atomic<int> getTimeCalls{0};
};

#endif
