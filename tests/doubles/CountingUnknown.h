#ifndef TARNEX_TESTS_DOUBLES_COUNTINGUNKNOWN_H
#define TARNEX_TESTS_DOUBLES_COUNTINGUNKNOWN_H

#include <windows.h>
#include <unknwn.h>

#include <atomic>

// An IUnknown that only counts: references (it never deletes itself; the test owns it) and
// queries. Stands for a media type's pUnk or an aggregating outer unknown.
class CountingUnknown : public IUnknown {
public:
    CountingUnknown() = default;
    virtual ~CountingUnknown() = default;
    CountingUnknown(const CountingUnknown&) = delete;
    CountingUnknown& operator=(const CountingUnknown&) = delete;

    // Answers IUnknown with itself; any other identifier: E_NOINTERFACE.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // References taken minus references released.
    long References() const { return references.load(); }
    // How often a release brought the count to 0: an object that frees itself would have died.
    int ReleasesToZero() const { return releasesToZero.load(); }
    int QueryCalls() const { return queryCalls.load(); }
    IID LastQueriedIid() const { return lastQueriedIid; }

private:
    std::atomic<long> references{0};
    std::atomic<int> releasesToZero{0};
    std::atomic<int> queryCalls{0};
    IID lastQueriedIid = {};
};

#endif
