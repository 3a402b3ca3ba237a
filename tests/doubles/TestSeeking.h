#ifndef TARNEX_TESTS_DOUBLES_TESTSEEKING_H
#define TARNEX_TESTS_DOUBLES_TESTSEEKING_H

#include <windows.h>
#include <strmif.h>

#include <atomic>
#include <mutex>
#include <vector>

// One SetPositions call as the source saw it.
struct SeekCall {
    bool moves;
    LONGLONG current;
    bool stops;
    LONGLONG stop;
};

// A source's IMediaSeeking in media time, for what a real source will not do on purpose:
// refuse a seek. It records every SetPositions call, takes the positions it is given (unless
// told to refuse), and answers its settings. Counts references and never deletes itself: the
// test owns it and outlives the graph. Settings are public fields.
class TestSeeking : public IMediaSeeking {
public:
    TestSeeking() = default;
    virtual ~TestSeeking() = default;
    TestSeeking(const TestSeeking&) = delete;
    TestSeeking& operator=(const TestSeeking&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE GetCapabilities(DWORD* capabilities) override;
    HRESULT STDMETHODCALLTYPE CheckCapabilities(DWORD* capabilities) override;
    HRESULT STDMETHODCALLTYPE IsFormatSupported(const GUID* format) override;
    HRESULT STDMETHODCALLTYPE QueryPreferredFormat(GUID* format) override;
    HRESULT STDMETHODCALLTYPE GetTimeFormat(GUID* format) override;
    HRESULT STDMETHODCALLTYPE IsUsingTimeFormat(const GUID* format) override;
    HRESULT STDMETHODCALLTYPE SetTimeFormat(const GUID* format) override;
    HRESULT STDMETHODCALLTYPE GetDuration(LONGLONG* duration) override;
    HRESULT STDMETHODCALLTYPE GetStopPosition(LONGLONG* stop) override;
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(LONGLONG* current) override;
    HRESULT STDMETHODCALLTYPE ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat,
                                                LONGLONG source, const GUID* sourceFormat) override;
    HRESULT STDMETHODCALLTYPE SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                                           DWORD stopFlags) override;
    HRESULT STDMETHODCALLTYPE GetPositions(LONGLONG* current, LONGLONG* stop) override;
    HRESULT STDMETHODCALLTYPE GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
    HRESULT STDMETHODCALLTYPE SetRate(double rate) override;
    HRESULT STDMETHODCALLTYPE GetRate(double* rate) override;
    HRESULT STDMETHODCALLTYPE GetPreroll(LONGLONG* preroll) override;

    std::vector<SeekCall> Calls() const;
    LONGLONG Position() const;
    long References() const { return references.load(); }

    std::atomic<DWORD> capabilities{AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards |
                                    AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanGetDuration |
                                    AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetStopPos};
    std::atomic<LONGLONG> duration{0};
    // The answer of every SetPositions call that moves the position; a failure changes nothing.
    std::atomic<HRESULT> moveResult{S_OK};

private:
    mutable std::mutex mutex;
    std::vector<SeekCall> calls;
    LONGLONG position = 0;
    LONGLONG stopPosition = 0;
    std::atomic<long> references{0};
};

#endif
