#ifndef TARNEX_TESTS_DOUBLES_TESTLIVESOURCE_H
#define TARNEX_TESTS_DOUBLES_TESTLIVESOURCE_H

#include <windows.h>
#include <mmreg.h>
#include <strmif.h>

#include <wrl/client.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "LivePushPin.h"
#include "TestStreamFilter.h"
#include "UniqueResource.h"

// {3C9E51D4-7A26-4F80-B3E1-5D0A8C6F2B97}
constexpr CLSID CLSID_TarnexTestLiveSource = {
    0x3c9e51d4, 0x7a26, 0x4f80, {0xb3, 0xe1, 0x5d, 0x0a, 0x8c, 0x6f, 0x2b, 0x97}};

// How the live source captures. Times are stream times in 100 ns units (clock time minus the
// filter's Run start), "capture times" those of the audio itself.
struct LiveSourceSettings {
    WAVEFORMATEX format;                    // 16-bit PCM; default 48 kHz stereo
    REFERENCE_TIME bufferDuration = 100000; // each buffer covers this much capture time
    // The device's own rate against the graph clock: 1.001 delivers 1.001 x the format's frames
    // per second of clock time (buffers of 480 or 481 frames at 48 kHz, the fraction carried),
    // stamped on the clock all the same.
    double rateFactor = 1.0;
    // Buffers whose capture starts within [quietFrom, quietUntil) are not delivered at all, and
    // no end of stream either (a loopback capture while nothing plays). quietFrom < 0: none.
    REFERENCE_TIME quietFrom = -1;
    REFERENCE_TIME quietUntil = -1;
    // Each buffer's stamps (start and stop together) move by a uniform random amount in
    // [-stampJitter, +stampJitter]; the data and when it is delivered stay as they are.
    REFERENCE_TIME stampJitter = 0;
    unsigned jitterSeed = 1;
    // From capture time jumpAt on, every stamp runs jumpBy earlier. jumpAt < 0: no jump.
    REFERENCE_TIME jumpAt = -1;
    REFERENCE_TIME jumpBy = 0;
    // A marker every markerEvery of capture time (at 0, markerEvery, 2 x markerEvery, ...):
    // markerFrames frames of markerValue on markerChannel (-1: every channel). Everything else
    // is silence. markerEvery 0: silence only.
    REFERENCE_TIME markerEvery = 0;
    int16_t markerValue = 16000;
    int markerChannel = -1;
    int markerFrames = 1;
    LONG bufferCount = 4;

    LiveSourceSettings();
};

// One buffer as it was delivered.
struct LiveBufferRecord {
    REFERENCE_TIME captureStart = 0; // stream time its first frame was captured
    REFERENCE_TIME sentAt = 0;       // stream time just before it went downstream
    bool stamped = false;            // false when the graph has no clock
    REFERENCE_TIME stampStart = 0;
    REFERENCE_TIME stampStop = 0;
    bool discontinuity = false;
    LONG frames = 0;
    int64_t firstFrame = 0;         // the device's frame count at its first frame
    REFERENCE_TIME forwardTime = 0; // wall time the downstream Receive took (100 ns)
    HRESULT result = S_OK;          // what downstream answered
};

// One marker as it was delivered (its first frame).
struct LiveMarkerRecord {
    int index = 0; // k: captured at k x markerEvery
    REFERENCE_TIME captureTime = 0;
    REFERENCE_TIME sentAt = 0; // as its buffer's
    REFERENCE_TIME stamp = 0;  // its buffer's start stamp plus its place in the buffer
    size_t buffer = 0;         // its buffer in Buffers()
    LONG frameInBuffer = 0;
};

// A live push source on the framework, as a capture device: one output pin "Out" (a
// LivePushPin: IAMPushSource with flags 0, IAMLatency one buffer) offering the set PCM type.
// While the filter runs, a thread of its own delivers buffer n, covering capture times
// [n x bufferDuration, (n + 1) x bufferDuration), once the graph's clock has passed its end,
// stamped with those times (moved by jitter and jumps as set), a sync point, the first after Run
// and after a quiet window a discontinuity. A buffer whose time has passed when the thread gets
// to it (a slow consumer) goes at once. It never sends end of stream. Whatever downstream
// answers, it goes on until Stop, when the decommitted allocator or the stop request ends the
// thread; a new Run from stopped captures anew from stream time 0. Paused after running, it
// delivers nothing until it runs again, and the stream time then carries on.
//
// Without a clock the graph runs unstamped: the source then delivers at the system's pace
// (QueryPerformanceCounter from Run), buffers without times, so a graph without a clock still
// streams (and pauses are not taken out of that pace).
class TestLiveSource : public TestStreamFilter {
public:
    TestLiveSource();
    ~TestLiveSource() override;

    // Before the filter leaves the stopped state (the format before connecting).
    void Configure(const LiveSourceSettings& settings);
    LivePushPin* OutputPin() const { return output; }

    // The start time the latest Run was given (absolute clock time).
    REFERENCE_TIME RunStart() const;
    std::vector<LiveBufferRecord> Buffers() const;
    std::vector<LiveMarkerRecord> Markers() const;
    // Waits until the streaming thread has ended after Stop; false on timeout.
    bool WaitUntilEnded(DWORD timeoutMs) const;
    // The streaming thread's id, once it has started (0 until then), for looking at its times.
    DWORD StreamingThreadId() const { return streamingThreadId.load(); }

    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
    HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* clock) override;
    // Paused, VFW_S_CANT_CUE, as a capture filter answers: it delivers nothing until it runs,
    // so the graph must not wait for a renderer to receive its first buffer.
    HRESULT STDMETHODCALLTYPE GetState(DWORD timeout, FILTER_STATE* state) override;

protected:
    HRESULT OnLeavingStopped() override;
    void OnStopped() override;

private:
    void Capture(const LiveSourceSettings& run);
    bool StreamTime(REFERENCE_TIME* now, bool* onClock);
    bool WaitForStreamTime(REFERENCE_TIME due, bool* onClock);
    void JoinStreamer();

    LivePushPin* const output;
    mutable std::mutex settingsMutex; // settings, the records
    LiveSourceSettings settings;
    std::vector<LiveBufferRecord> buffers;
    std::vector<LiveMarkerRecord> markers;
    // The clock and the run's start, kept apart from the filter lock so that the streaming thread
    // never waits for it (a Pause holding it joins the thread).
    mutable std::mutex timingMutex;
    Microsoft::WRL::ComPtr<IReferenceClock> clock;
    REFERENCE_TIME runStart = 0;
    LONGLONG runStartCounter = 0; // QueryPerformanceCounter at the first Run, for no clock
    bool counterStarted = false;
    std::thread streamer;
    std::atomic<bool> stopRequested{false};
    std::atomic<DWORD> streamingThreadId{0};
    const UniqueHandle stopEvent;
    const UniqueHandle endedEvent;
};

#endif
