/*
 * Records a live stream as it passes the grabber: SampleCB turns each sample into an
 * OutputBufferRecord and scans its values for markers, while a test polls or copies the results
 * from another thread. One mutex guards the shared lists. Frame numbers and marker runs carry on
 * across buffer boundaries until Clear starts them afresh.
 */
#include "LiveOutputRecorder.h"

#include <cstring>

#include "PerformanceTime.h"

using Microsoft::WRL::ComPtr;

void LiveOutputRecorder::SetFormat(const WAVEFORMATEX& format)
{
    std::lock_guard<std::mutex> guard(mutex);
    channels = format.nChannels > 0 ? format.nChannels : 1;
    // Without a block align, 16-bit values are assumed: 2 channels give 4 bytes a frame.
    blockAlign = format.nBlockAlign > 0 ? format.nBlockAlign : 2 * channels;
}

void LiveOutputRecorder::SetClock(IReferenceClock* given)
{
    std::lock_guard<std::mutex> guard(mutex);
    clock = given;
}

void LiveOutputRecorder::AddMarkerPattern(int channel, int16_t threshold)
{
    std::lock_guard<std::mutex> guard(mutex);
    patterns.push_back({channel, threshold});
    // Kept parallel to patterns: SampleCB uses one index for both.
    inMarker.push_back(false);
}

void LiveOutputRecorder::Clear()
{
    std::lock_guard<std::mutex> guard(mutex);
    buffers.clear();
    hits.clear();
    values.clear();
    frames = 0;
    inMarker.assign(patterns.size(), false);
}

HRESULT STDMETHODCALLTYPE LiveOutputRecorder::SampleCB(double, IMediaSample* sample)
{
    const LONGLONG entered = PerformanceCounter();
    if (sample == nullptr) {
        return S_OK;
    }
    // The copy holds its own reference, so the clock survives a SetClock during GetTime, which
    // runs outside the lock.
    ComPtr<IReferenceClock> held;
    {
        std::lock_guard<std::mutex> guard(mutex);
        held = clock;
    }
    OutputBufferRecord record;
    record.threadId = GetCurrentThreadId();
    if (held) {
        held->GetTime(&record.arrival);
    }
    record.timeResult = sample->GetTime(&record.start, &record.stop);
    record.syncPoint = sample->IsSyncPoint() == S_OK;
    record.discontinuity = sample->IsDiscontinuity() == S_OK;
    record.bytes = sample->GetActualDataLength();
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data))) {
        data = nullptr;
    }

    std::lock_guard<std::mutex> guard(mutex);
    record.firstFrame = frames;
    // A trailing partial frame is not counted: 10 bytes at 4 a frame make 2 frames.
    const int64_t count = data != nullptr && record.bytes > 0 ? record.bytes / blockAlign : 0;
    for (int64_t f = 0; f < count; ++f) {
        for (size_t p = 0; p < patterns.size(); ++p) {
            // Reading a channel the format lacks would land in the next frame or past the buffer.
            if (patterns[p].channel >= channels) {
                continue;
            }
            int16_t value = 0;
            std::memcpy(&value, data + f * blockAlign + patterns[p].channel * 2, 2);
            const bool matches = patterns[p].Matches(value);
            // Only the step from no match to match counts: with threshold 1000, the values 0,
            // 1200, 1500, 0 give one hit, at the second frame. This buffer is appended further
            // down, so the list's size is already its index.
            if (matches && !inMarker[p]) {
                hits.push_back({static_cast<int>(p), frames + f, buffers.size()});
            }
            inMarker[p] = matches;
        }
    }
    if (keepValues.load() && count > 0) {
        const size_t valueCount = static_cast<size_t>(count * blockAlign / 2);
        const size_t at = values.size();
        values.resize(at + valueCount);
        std::memcpy(values.data() + at, data, valueCount * 2);
    }
    frames += count;
    // Includes the wait for the mutex and the scan, but not the append that follows.
    record.callbackTime = CounterSpan(PerformanceCounter() - entered);
    buffers.push_back(record);
    return S_OK;
}

std::vector<OutputBufferRecord> LiveOutputRecorder::Buffers() const
{
    std::lock_guard<std::mutex> guard(mutex);
    return buffers;
}

std::vector<MarkerHit> LiveOutputRecorder::Markers() const
{
    std::lock_guard<std::mutex> guard(mutex);
    return hits;
}

std::vector<int16_t> LiveOutputRecorder::Values() const
{
    std::lock_guard<std::mutex> guard(mutex);
    return values;
}

int64_t LiveOutputRecorder::Frames() const
{
    std::lock_guard<std::mutex> guard(mutex);
    return frames;
}

bool LiveOutputRecorder::WaitForBuffers(size_t count, DWORD timeoutMs) const
{
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        {
            // The lock ends with this block, so SampleCB can add buffers during the sleep.
            std::lock_guard<std::mutex> guard(mutex);
            if (buffers.size() >= count) {
                return true;
            }
        }
        // Tested after the count, so a timeout of 0 still checks once.
        if (GetTickCount64() >= deadline) {
            return false;
        }
        Sleep(5);
    }
}
