/*
 * Copies what each sample carries into a list guarded by one mutex, together with a running byte
 * total. Readers get copies, so later records do not disturb them, and waiters are woken after
 * each record.
 */
#include "SampleLog.h"

#include <vfwmsgs.h>

#include <chrono>

void SampleLog::Record(IMediaSample* sample)
{
    ReceivedSample seen;
    BYTE* data = nullptr;
    // An empty sample, or one whose pointer cannot be had, is still logged, with no bytes.
    const LONG length = sample->GetActualDataLength();
    if (SUCCEEDED(sample->GetPointer(&data)) && data != nullptr && length > 0) {
        seen.bytes.assign(data, data + length);
    }
    seen.timeResult = sample->GetTime(&seen.start, &seen.end);
    // Compared with S_OK because the answer for no is S_FALSE, which SUCCEEDED would accept as
    // well.
    seen.syncPoint = sample->IsSyncPoint() == S_OK;
    seen.discontinuity = sample->IsDiscontinuity() == S_OK;
    seen.preroll = sample->IsPreroll() == S_OK;
    {
        std::lock_guard<std::mutex> guard(mutex);
        // Must come before the move, which empties seen.bytes.
        totalBytes += seen.bytes.size();
        samples.push_back(std::move(seen));
    }
    recorded.notify_all();
}

void SampleLog::Clear()
{
    std::lock_guard<std::mutex> guard(mutex);
    samples.clear();
    // The total restarts with the list, so WaitForBytes counts from the last Clear.
    totalBytes = 0;
}

std::vector<ReceivedSample> SampleLog::Samples() const
{
    std::lock_guard<std::mutex> guard(mutex);
    return samples;
}

size_t SampleLog::Count() const
{
    std::lock_guard<std::mutex> guard(mutex);
    return samples.size();
}

size_t SampleLog::TotalBytes() const
{
    std::lock_guard<std::mutex> guard(mutex);
    return totalBytes;
}

std::vector<BYTE> SampleLog::AllBytes() const
{
    std::lock_guard<std::mutex> guard(mutex);
    std::vector<BYTE> all;
    all.reserve(totalBytes);
    for (const ReceivedSample& each : samples) {
        all.insert(all.end(), each.bytes.begin(), each.bytes.end());
    }
    return all;
}

bool SampleLog::WaitForBytes(size_t bytes, DWORD timeoutMs) const
{
    std::unique_lock<std::mutex> guard(mutex);
    return recorded.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                             [&] { return totalBytes >= bytes; });
}
