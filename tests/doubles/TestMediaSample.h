#ifndef TARNEX_TESTS_TESTMEDIASAMPLE_H
#define TARNEX_TESTS_TESTMEDIASAMPLE_H

#include <windows.h>
#include <strmif.h>
#include <wrl/client.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

// A media sample whose data, length and times a test sets, and whose references it can count.
// GetPointer can be made to fail; GetSize and GetTime can run a hook (to hold a caller inside a
// call, or act while it is there).
class TestMediaSample final : public IMediaSample {
public:
    // A sample with room for capacity bytes, actual length 0 and no times; the returned
    // pointer holds the only reference.
    static Microsoft::WRL::ComPtr<TestMediaSample> Create(long capacity);
    // A sample holding exactly these values, with the given times.
    static Microsoft::WRL::ComPtr<TestMediaSample>
    WithValues(const std::vector<int16_t>& values, REFERENCE_TIME start, REFERENCE_TIME end);

    void SetValues(const std::vector<int16_t>& values);
    void SetTimesDirectly(REFERENCE_TIME start, REFERENCE_TIME end);
    void SetStartTimeOnly(REFERENCE_TIME start);
    void ClearTimes();
    void FailGetPointer(bool fail) { failGetPointer = fail; }
    void SetGetSizeHook(std::function<void()> hook) { getSizeHook = std::move(hook); }
    void SetGetTimeHook(std::function<void()> hook) { getTimeHook = std::move(hook); }

    // The values within the actual data length.
    std::vector<int16_t> Values() const;
    ULONG References() const { return referenceCount.load(); }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IMediaSample
    HRESULT STDMETHODCALLTYPE GetPointer(BYTE** buffer) override;
    long STDMETHODCALLTYPE GetSize() override;
    HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
    HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
    HRESULT STDMETHODCALLTYPE IsSyncPoint() override;
    HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL syncPoint) override;
    HRESULT STDMETHODCALLTYPE IsPreroll() override;
    HRESULT STDMETHODCALLTYPE SetPreroll(BOOL preroll) override;
    long STDMETHODCALLTYPE GetActualDataLength() override;
    HRESULT STDMETHODCALLTYPE SetActualDataLength(long length) override;
    HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE** type) override;
    HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE IsDiscontinuity() override;
    HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL discontinuity) override;
    HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG* start, LONGLONG* end) override;
    HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG* start, LONGLONG* end) override;

private:
    explicit TestMediaSample(long capacity);
    ~TestMediaSample() = default;

    std::atomic<ULONG> referenceCount{1};
    std::vector<BYTE> buffer;
    long actualLength = 0;
    enum class Times { None, StartOnly, Both } times = Times::None;
    REFERENCE_TIME startTime = 0;
    REFERENCE_TIME endTime = 0;
    bool syncPoint = false;
    bool preroll = false;
    bool discontinuity = false;
    bool failGetPointer = false;
    std::function<void()> getSizeHook;
    std::function<void()> getTimeHook;
};

#endif
