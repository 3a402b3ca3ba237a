#ifndef TARNEX_TESTS_DOUBLES_SAMPLELOG_H
#define TARNEX_TESTS_DOUBLES_SAMPLELOG_H

#include <windows.h>
#include <strmif.h>

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

// What one media sample carried when it was seen.
struct ReceivedSample {
    std::vector<BYTE> bytes; // GetActualDataLength bytes from GetPointer
    // GetTime's answer: S_OK (both times), VFW_S_NO_STOP_TIME (start only; end = start + 1) or
    // VFW_E_SAMPLE_TIME_NOT_SET (start and end 0).
    HRESULT timeResult = S_OK;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME end = 0;
    bool syncPoint = false;
    bool discontinuity = false;
    bool preroll = false;

    bool HasTimes() const { return timeResult == S_OK; }
};

// A thread-safe record of samples in the order they were seen, for the sinks and the grabber
// callback (streaming threads write, the test reads).
class SampleLog {
public:
    SampleLog() = default;
    SampleLog(const SampleLog&) = delete;
    SampleLog& operator=(const SampleLog&) = delete;

    // Copies the sample's valid bytes, times and flags.
    void Record(IMediaSample* sample);
    void Clear();

    std::vector<ReceivedSample> Samples() const;
    size_t Count() const;
    size_t TotalBytes() const;
    // Every sample's bytes, one after the other.
    std::vector<BYTE> AllBytes() const;
    // Waits until at least `bytes` bytes have been recorded; false on timeout.
    bool WaitForBytes(size_t bytes, DWORD timeoutMs) const;

private:
    mutable std::mutex mutex;
    mutable std::condition_variable recorded;
    std::vector<ReceivedSample> samples;
    size_t totalBytes = 0;
};

#endif
