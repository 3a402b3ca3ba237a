/*
 * Plays a live capture device: while running, a thread delivers buffers of silence with markers,
 * each once stream time passes the end of its capture period. Configure sets up the pin and stores
 * the settings; OnLeavingStopped copies them and starts Capture, and OnStopped tells it to end
 * without waiting for it. settingsMutex guards the settings and the records, timingMutex the clock
 * and the run start; Capture holds neither while it forwards a sample.
 */
#include "TestLiveSource.h"

#include <objbase.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <system_error>

#include "ComApartment.h"
#include "PcmType.h"
#include "PerformanceTime.h"

using Microsoft::WRL::ComPtr;

namespace {

// How often a waiting thread looks again at the state and the clock: a clock that does not
// follow the wall (a test's) is still seen within this.
constexpr DWORD kLookAgainMs = 5;
// Frame positions are products of doubles: a hair below a whole frame counts as that frame.
constexpr double kFrameRounding = 1e-6;

} // namespace

LiveSourceSettings::LiveSourceSettings() : format(PcmFormat(2, 48000)) {}

// endedEvent starts out set, so WaitUntilEnded returns at once before the first run.
TestLiveSource::TestLiveSource()
    : TestStreamFilter(CLSID_TarnexTestLiveSource),
      output(static_cast<LivePushPin*>(
          AddOutputPin(std::make_unique<LivePushPin>(this, &filterLock, L"Out")))),
      stopEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      endedEvent(CreateEventW(nullptr, TRUE, TRUE, nullptr))
{
    Configure(LiveSourceSettings());
}

TestLiveSource::~TestLiveSource()
{
    // Capture uses this object's members, and destroying a joinable std::thread ends the process,
    // so the thread must be joined here.
    Stop();
    JoinStreamer();
}

void TestLiveSource::Configure(const LiveSourceSettings& given)
{
    MediaTypeRecord type;
    MakePcmType(given.format, &type);
    output->ClearOfferedTypes();
    output->OfferType(type);
    output->accepting.ClearAnswers();
    output->accepting.SetPattern(type);
    // Durations are in 100 ns units. At 48000 Hz, factor 1 and a duration of 100000 (10 ms) this
    // gives 480 frames, and the buffer gets room for 481.
    const double framesPerBuffer = given.format.nSamplesPerSec * given.rateFactor *
                                   static_cast<double>(given.bufferDuration) / 1e7;
    output->bufferSize =
        static_cast<LONG>(std::ceil(framesPerBuffer) + 1) * given.format.nBlockAlign;
    output->bufferCount = given.bufferCount;
    output->SetLatency(given.bufferDuration);
    // A Capture already going works on its own copy; new settings reach the thread at the next
    // OnLeavingStopped.
    std::lock_guard<std::mutex> guard(settingsMutex);
    settings = given;
}

REFERENCE_TIME TestLiveSource::RunStart() const
{
    std::lock_guard<std::mutex> guard(timingMutex);
    return runStart;
}

std::vector<LiveBufferRecord> TestLiveSource::Buffers() const
{
    std::lock_guard<std::mutex> guard(settingsMutex);
    return buffers;
}

std::vector<LiveMarkerRecord> TestLiveSource::Markers() const
{
    std::lock_guard<std::mutex> guard(settingsMutex);
    return markers;
}

bool TestLiveSource::WaitUntilEnded(DWORD timeoutMs) const
{
    return WaitForSingleObject(endedEvent.Get(), timeoutMs) == WAIT_OBJECT_0;
}

HRESULT STDMETHODCALLTYPE TestLiveSource::Run(REFERENCE_TIME start)
{
    {
        std::lock_guard<std::mutex> guard(timingMutex);
        runStart = start;
        // Without a clock the pace runs from the first Run on: a later one must not restart it.
        if (!counterStarted) {
            runStartCounter = PerformanceCounter();
            counterStarted = true;
        }
    }
    return TestStreamFilter::Run(start);
}

HRESULT STDMETHODCALLTYPE TestLiveSource::SetSyncSource(IReferenceClock* given)
{
    {
        std::lock_guard<std::mutex> guard(timingMutex);
        clock = given;
    }
    return TestStreamFilter::SetSyncSource(given);
}

HRESULT STDMETHODCALLTYPE TestLiveSource::GetState(DWORD timeout, FILTER_STATE* state)
{
    // Capture delivers nothing while paused, so a completed pause is reported as VFW_S_CANT_CUE: a
    // graph must not wait for a first sample.
    const HRESULT result = TestStreamFilter::GetState(timeout, state);
    return result == S_OK && *state == State_Paused ? VFW_S_CANT_CUE : result;
}

HRESULT TestLiveSource::OnLeavingStopped()
{
    // The thread of the previous run was told to stop and takes no lock of the filter's.
    JoinStreamer();
    LiveSourceSettings run;
    {
        std::lock_guard<std::mutex> guard(settingsMutex);
        run = settings;
        buffers.clear();
        markers.clear();
    }
    {
        std::lock_guard<std::mutex> guard(timingMutex);
        counterStarted = false;
    }
    // Both stop signals are cleared before the thread starts, or Capture would leave its loop at
    // once.
    stopRequested = false;
    streamingThreadId = 0;
    ResetEvent(stopEvent.Get());
    ResetEvent(endedEvent.Get());
    try {
        streamer = std::thread([this, run] { Capture(run); });
    } catch (const std::system_error&) {
        // No thread will ever set the event for this run, so waiters are let go here.
        SetEvent(endedEvent.Get());
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

void TestLiveSource::OnStopped()
{
    // The flag goes first, so that a thread woken by the event finds it set. The join is left to
    // the next start or the destructor.
    stopRequested = true;
    SetEvent(stopEvent.Get());
}

void TestLiveSource::JoinStreamer()
{
    if (streamer.joinable()) {
        streamer.join();
    }
}

bool TestLiveSource::StreamTime(REFERENCE_TIME* now, bool* onClock)
{
    ComPtr<IReferenceClock> held;
    REFERENCE_TIME start = 0;
    LONGLONG counterStart = 0;
    {
        std::lock_guard<std::mutex> guard(timingMutex);
        // The extra reference keeps the clock alive through GetTime, which is called outside the
        // lock, even if SetSyncSource replaces it meanwhile.
        held = clock;
        start = runStart;
        counterStart = runStartCounter;
    }
    *onClock = static_cast<bool>(held);
    if (held) {
        REFERENCE_TIME time = 0;
        if (FAILED(held->GetTime(&time))) {
            return false;
        }
        *now = time - start;
        return true;
    }
    *now = CounterSpan(PerformanceCounter() - counterStart);
    return true;
}

// Returns true once stream time reaches due, and false only on stop. A paused filter or a failing
// clock just means another look after kLookAgainMs.
bool TestLiveSource::WaitForStreamTime(REFERENCE_TIME due, bool* onClock)
{
    while (!stopRequested.load()) {
        REFERENCE_TIME now = 0;
        DWORD waitMs = kLookAgainMs;
        if (State() == State_Running && StreamTime(&now, onClock)) {
            if (now >= due) {
                return true;
            }
            // Rounded up to whole milliseconds, so the wait is never 0 and the loop does not spin:
            // 12000 units left give 2 ms, 100 give 1 ms.
            const REFERENCE_TIME remainingMs = (due - now + 9999) / 10000;
            waitMs = static_cast<DWORD>(std::min<REFERENCE_TIME>(remainingMs, kLookAgainMs));
        }
        WaitForSingleObject(stopEvent.Get(), waitMs);
    }
    return false;
}

void TestLiveSource::Capture(const LiveSourceSettings& run)
{
    const ComApartment apartment(COINIT_MULTITHREADED);
    streamingThreadId = GetCurrentThreadId();
    const LONG blockAlign = run.format.nBlockAlign;
    const int channels = run.format.nChannels;
    const double framesPerSecond = run.format.nSamplesPerSec * run.rateFactor;
    // Positions come from absolute time, so rounding never adds up and each buffer starts where
    // the last one ended. At 44100 frames per second and 5 ms a buffer, the bounds are 0, 220,
    // 441: 220 frames, then 221.
    const auto frameAt = [&](REFERENCE_TIME captureTime) {
        return static_cast<int64_t>(
            std::floor(static_cast<double>(captureTime) * framesPerSecond / 1e7 + kFrameRounding));
    };
    const auto markerFrame = [&](int k) { return frameAt(k * run.markerEvery); };
    std::mt19937 random(run.jitterSeed);
    std::uniform_int_distribution<long long> jitterOf(-run.stampJitter, run.stampJitter);
    bool discontinuity = true;
    int nextMarker = 0;
    for (int64_t n = 0; !stopRequested.load(); ++n) {
        const REFERENCE_TIME captureStart = n * run.bufferDuration;
        bool onClock = false;
        // A buffer is due when its last frame would have been captured: with a duration of 100000,
        // buffer 3 covers 300000 to 400000 and goes out at 400000.
        if (!WaitForStreamTime(captureStart + run.bufferDuration, &onClock)) {
            break;
        }
        // Drawn for every buffer, delivered or not, so that a seed always gives the same stamps.
        const REFERENCE_TIME jitter = run.stampJitter > 0 ? jitterOf(random) : 0;
        const int64_t first = frameAt(captureStart);
        const int64_t last = frameAt(captureStart + run.bufferDuration);
        const bool quiet =
            run.quietFrom >= 0 && captureStart >= run.quietFrom && captureStart < run.quietUntil;
        // Nothing is sent in the quiet span. Markers starting in it are passed over, so they don't
        // turn up late, and the next buffer sent carries the discontinuity flag.
        if (quiet) {
            discontinuity = true;
            while (run.markerEvery > 0 && markerFrame(nextMarker) < last) {
                ++nextMarker;
            }
            continue;
        }

        ComPtr<IMediaSample> sample;
        if (FAILED(output->AcquireBuffer(sample.GetAddressOf(), nullptr, nullptr, 0))) {
            break; // decommitted: stopped
        }
        BYTE* data = nullptr;
        if (FAILED(sample->GetPointer(&data)) || data == nullptr) {
            break;
        }
        const LONG frames =
            static_cast<LONG>(std::min<int64_t>(last - first, sample->GetSize() / blockAlign));
        std::memset(data, 0, static_cast<size_t>(frames) * blockAlign);
        const auto put = [&](int64_t frame, int channel) {
            const int16_t value = run.markerValue;
            std::memcpy(data + (frame - first) * blockAlign + channel * 2, &value, 2);
        };

        // Jitter and jump shift only the stamps; the audio, the pacing and captureStart stay put.
        // A buffer captured at 300000 with jitter -20 and jumpBy 100000 is stamped 199980.
        REFERENCE_TIME start = captureStart + jitter;
        if (run.jumpAt >= 0 && captureStart >= run.jumpAt) {
            start -= run.jumpBy;
        }
        REFERENCE_TIME stop = start + run.bufferDuration;
        LiveBufferRecord record;
        record.captureStart = captureStart;
        record.stamped = onClock;
        record.stampStart = start;
        record.stampStop = stop;
        record.discontinuity = discontinuity;
        record.frames = frames;
        record.firstFrame = first;

        std::vector<LiveMarkerRecord> found;
        const int64_t end = first + frames;
        // A marker may cross buffers. With frames 480 to 959 here and a 48-frame marker at 950,
        // frames 950 to 959 are written and nextMarker stays; the next buffer writes 960 to 997
        // and moves on. Only the buffer holding the marker's first frame records it.
        while (run.markerEvery > 0) {
            const int64_t at = markerFrame(nextMarker);
            if (at >= end) {
                break;
            }
            for (int64_t f = std::max(at, first); f < std::min(at + run.markerFrames, end); ++f) {
                for (int c = 0; c < channels; ++c) {
                    if (run.markerChannel < 0 || run.markerChannel == c) {
                        put(f, c);
                    }
                }
            }
            if (at >= first) {
                LiveMarkerRecord marker;
                marker.index = nextMarker;
                marker.captureTime = nextMarker * run.markerEvery;
                marker.frameInBuffer = static_cast<LONG>(at - first);
                // Interpolated within the stamped span: frame 120 of 480 in a 100000-unit buffer
                // lies 25000 after start. The lower bound of 1 prevents a division by zero.
                marker.stamp =
                    start + marker.frameInBuffer * run.bufferDuration / std::max<LONG>(frames, 1);
                found.push_back(marker);
            }
            if (at + run.markerFrames > end) {
                break; // its tail goes into the next buffer
            }
            ++nextMarker;
        }

        sample->SetActualDataLength(frames * blockAlign);
        if (onClock) {
            sample->SetTime(&start, &stop);
        } else {
            // Allocator samples are reused, so old times must be cleared explicitly. The record
            // still holds the computed stamps, with stamped false.
            sample->SetTime(nullptr, nullptr);
        }
        sample->SetSyncPoint(TRUE);
        sample->SetDiscontinuity(discontinuity ? TRUE : FALSE);
        sample->SetPreroll(FALSE);
        StreamTime(&record.sentAt, &onClock);
        const LONGLONG before = PerformanceCounter();
        // A failed forward is only recorded; the loop goes on to the next buffer.
        record.result = output->ForwardSample(sample.Get());
        record.forwardTime = CounterSpan(PerformanceCounter() - before);
        // Released before the record is published, so whoever sees the record finds this thread's
        // reference gone.
        sample.Reset();
        discontinuity = false;

        std::lock_guard<std::mutex> guard(settingsMutex);
        for (LiveMarkerRecord& marker : found) {
            marker.sentAt = record.sentAt;
            // The size before push_back is the index this buffer is about to get: with 4 records
            // present, its markers point to 4.
            marker.buffer = buffers.size();
            markers.push_back(marker);
        }
        buffers.push_back(record);
    }
    // Every way out of the loop ends here, so WaitUntilEnded also returns after a failed acquire.
    SetEvent(endedEvent.Get());
}
