#ifndef TARNEX_TESTS_DOUBLES_LIVEOUTPUTRECORDER_H
#define TARNEX_TESTS_DOUBLES_LIVEOUTPUTRECORDER_H

#include <windows.h>
#include <mmreg.h>
#include <qedit.h>
#include <strmif.h>
#include <vfwmsgs.h>

#include <wrl/client.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "GrabberChain.h"

// One output buffer as it reached the Sample Grabber.
struct OutputBufferRecord {
    REFERENCE_TIME arrival = 0; // the clock's time at the callback (absolute; 0 without one)
    HRESULT timeResult = S_OK;  // GetTime's answer
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    bool syncPoint = false;
    bool discontinuity = false;
    LONG bytes = 0;
    int64_t firstFrame = 0;          // output frames before it since the record began
    REFERENCE_TIME callbackTime = 0; // wall time spent in the callback itself (100 ns)
    DWORD threadId = 0;              // the thread that delivered it

    bool Stamped() const { return timeResult == S_OK || timeResult == VFW_S_NO_STOP_TIME; }
};

// Where a marker pattern was found: the first frame of a run of frames that match it.
struct MarkerHit {
    int pattern = 0; // in the order added
    int64_t frame = 0;
    size_t buffer = 0;
};

// The platform Sample Grabber's callback (method 0) for live runs: records every buffer's
// arrival on the graph clock, its stamps, flags and length, and finds marker patterns in the
// 16-bit values, so that memory stays small; the values themselves are kept only when asked.
class LiveOutputRecorder : public GrabberCallback {
public:
    HRESULT STDMETHODCALLTYPE SampleCB(double sampleTime, IMediaSample* sample) override;

    // Before the graph runs. The format's frame layout; the clock arrivals are read on (the
    // graph's, once it has chosen one: after Pause); null for none.
    void SetFormat(const WAVEFORMATEX& format);
    void SetClock(IReferenceClock* clock);
    // A marker is a run of frames whose value on channel is at or beyond threshold (at or above
    // a positive one, at or below a negative one).
    void AddMarkerPattern(int channel, int16_t threshold);
    void SetKeepValues(bool keep) { keepValues.store(keep); }

    // Forgets what was recorded (the settings stay).
    void Clear();
    std::vector<OutputBufferRecord> Buffers() const;
    std::vector<MarkerHit> Markers() const;
    std::vector<int16_t> Values() const;
    int64_t Frames() const;
    // Waits until at least count buffers have been recorded; false on timeout.
    bool WaitForBuffers(size_t count, DWORD timeoutMs) const;

private:
    struct Pattern {
        int channel;
        int16_t threshold;
        bool Matches(int16_t value) const
        {
            return threshold >= 0 ? value >= threshold : value <= threshold;
        }
    };

    std::atomic<bool> keepValues{false};
    mutable std::mutex mutex; // everything below
    Microsoft::WRL::ComPtr<IReferenceClock> clock;
    int channels = 2;
    int blockAlign = 4;
    std::vector<Pattern> patterns;
    std::vector<bool> inMarker; // per pattern: the previous frame matched
    std::vector<OutputBufferRecord> buffers;
    std::vector<MarkerHit> hits;
    std::vector<int16_t> values;
    int64_t frames = 0;
};

#endif
