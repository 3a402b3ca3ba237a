/*
 * Streams a preset block of PCM bytes through one output pin, from a thread that lives for one
 * run. Setters fill settings under settingsMutex; leaving the stopped state in Pause copies them
 * and starts Deliver on the copy, which cuts the bytes into samples, stamps them and sends them
 * downstream until the data ends, a call fails or a stop is requested. Stop only raises the
 * request, so the old thread is joined at the next Pause from stopped or in the destructor. The
 * results are complete once finishedEvent is set.
 */
#include "TestSourceFilter.h"

#include <objbase.h>

#include <algorithm>
#include <cstring>

#include "PcmType.h"

// The event is manual-reset and starts unset: a wait before the first run times out, and after a
// run every waiter gets through until the next run resets it.
TestSourceFilter::TestSourceFilter()
    : TestStreamFilter(CLSID_TarnexTestSourceFilter), output(AddOutputPin(L"Out")),
      finishedEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
    settings.format = PcmFormat(2, 44100);
    settings.bufferSizes = {4096};
    settings.startTime = 0;
    settings.stampByteRate = 0;
    settings.timeStamps = true;
    settings.endOfStream = true;
    settings.startAfter = nullptr;
    output->bufferCount = 4;
    output->bufferSize = 4096;
    SetFormat(settings.format);
}

TestSourceFilter::~TestSourceFilter()
{
    // The stop request has to precede the join or Deliver could keep sending, and the event is
    // closed last because the thread sets it on its way out.
    Stop();
    JoinStreamer();
    if (finishedEvent != nullptr) {
        CloseHandle(finishedEvent);
    }
}

void TestSourceFilter::SetFormat(const WAVEFORMATEX& format)
{
    MediaTypeRecord type;
    MakePcmType(format, &type);
    output->ClearOfferedTypes();
    output->OfferType(type);
    output->accepting.ClearAnswers();
    output->accepting.SetPattern(type);
    std::lock_guard<std::mutex> guard(settingsMutex);
    settings.format = format;
}

void TestSourceFilter::SetData(const std::vector<int16_t>& values)
{
    SetBytes(PcmBytes(values));
}

void TestSourceFilter::SetBytes(const std::vector<BYTE>& bytes)
{
    std::lock_guard<std::mutex> guard(settingsMutex);
    settings.bytes = bytes;
}

void TestSourceFilter::SetBufferSizes(const std::vector<LONG>& sizes)
{
    std::lock_guard<std::mutex> guard(settingsMutex);
    settings.bufferSizes.clear();
    for (const LONG size : sizes) {
        // A size of 0 would never advance the offset in Deliver, so sizes are raised to at least
        // 1. The pin's buffer size is the largest entry: {100, 0, 300} becomes {100, 1, 300} with
        // 300-byte buffers.
        settings.bufferSizes.push_back(std::max<LONG>(size, 1));
    }
    if (settings.bufferSizes.empty()) {
        settings.bufferSizes.push_back(4096);
    }
    output->bufferSize =
        *std::max_element(settings.bufferSizes.begin(), settings.bufferSizes.end());
}

void TestSourceFilter::StartAfter(const TestSourceFilter* other)
{
    std::lock_guard<std::mutex> guard(settingsMutex);
    settings.startAfter = other;
}

void TestSourceFilter::SetStartTime(REFERENCE_TIME first)
{
    std::lock_guard<std::mutex> guard(settingsMutex);
    settings.startTime = first;
}

void TestSourceFilter::SetStampByteRate(DWORD bytesPerSecond)
{
    std::lock_guard<std::mutex> guard(settingsMutex);
    settings.stampByteRate = bytesPerSecond;
}

// A rate of 0 selects the format's own byte rate. Any other value changes only the stamps, not the
// data: half the format's rate makes each buffer span twice the time.
DWORD TestSourceFilter::StampRate(const Settings& settings)
{
    return settings.stampByteRate != 0 ? settings.stampByteRate : settings.format.nAvgBytesPerSec;
}

void TestSourceFilter::SetTimeStamps(bool stamped)
{
    std::lock_guard<std::mutex> guard(settingsMutex);
    settings.timeStamps = stamped;
}

void TestSourceFilter::SetEndOfStream(bool send)
{
    std::lock_guard<std::mutex> guard(settingsMutex);
    settings.endOfStream = send;
}

void TestSourceFilter::SetBufferCount(LONG count)
{
    output->bufferCount = count;
}

REFERENCE_TIME TestSourceFilter::TimeAt(unsigned long long offset) const
{
    std::lock_guard<std::mutex> guard(settingsMutex);
    return TimeOfByte(settings.startTime, offset, StampRate(settings));
}

std::vector<BYTE> TestSourceFilter::Bytes() const
{
    std::lock_guard<std::mutex> guard(settingsMutex);
    return settings.bytes;
}

HRESULT STDMETHODCALLTYPE TestSourceFilter::Pause()
{
    LockGuard guard(filterLock);
    // Read before the base class changes the state; a pause from running must keep the thread it
    // has.
    const bool wasStopped = IsStopped();
    if (wasStopped) {
        // The thread of an earlier run was told to stop and its allocator is decommitted.
        JoinStreamer();
    }
    const HRESULT result = TestStreamFilter::Pause();
    if (SUCCEEDED(result) && wasStopped) {
        Settings copy;
        {
            std::lock_guard<std::mutex> settingsGuard(settingsMutex);
            copy = settings;
        }
        // All of this is reset before the thread starts, otherwise a quick run could have its
        // results or its finished signal wiped. S_FALSE remains in endOfStreamResult when no end
        // of stream was sent.
        stopRequested = false;
        deliveredAll = false;
        deliveryResult = S_OK;
        endOfStreamResult = S_FALSE;
        ++deliveryRuns;
        sent.Clear();
        ResetEvent(finishedEvent);
        streamer = std::thread([this, copy] { Deliver(copy); });
    }
    return result;
}

HRESULT STDMETHODCALLTYPE TestSourceFilter::Stop()
{
    stopRequested = true;
    return TestStreamFilter::Stop();
}

bool TestSourceFilter::WaitUntilDelivered(DWORD timeoutMs) const
{
    // True also after a run that failed or was stopped; deliveredAll tells whether everything went
    // out.
    return WaitForSingleObject(finishedEvent, timeoutMs) == WAIT_OBJECT_0;
}

void TestSourceFilter::JoinStreamer()
{
    if (streamer.joinable()) {
        streamer.join();
    }
}

void TestSourceFilter::Deliver(const Settings& run)
{
    const HRESULT comResult = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const unsigned long long total = run.bytes.size();
    unsigned long long offset = 0;
    size_t index = 0;
    HRESULT result = S_OK;
    // Polls until the other source's first ForwardSample has returned, whatever its result; a stop
    // request ends the wait.
    while (run.startAfter != nullptr && run.startAfter->Forwarded() == 0 && !stopRequested.load()) {
        Sleep(1);
    }
    while (offset < total && !stopRequested.load()) {
        // The last size repeats once the list is used up: 1000 bytes with sizes {100, 300} go out
        // as 100, 300, 300, 300.
        const LONG size = run.bufferSizes[std::min(index, run.bufferSizes.size() - 1)];
        // The platform's samples need not keep their allocator alive: hold it while a sample
        // is out, so that a disconnection meanwhile cannot free it under the sample.
        const Microsoft::WRL::ComPtr<IMemAllocator> keepAllocator = output->AllocatorInUse();
        IMediaSample* sample = nullptr;
        result = output->AcquireBuffer(&sample, nullptr, nullptr, 0);
        if (FAILED(result)) {
            break;
        }
        BYTE* data = nullptr;
        const LONG capacity = sample->GetSize();
        if (FAILED(sample->GetPointer(&data)) || data == nullptr || capacity <= 0) {
            sample->Release();
            result = E_UNEXPECTED;
            break;
        }
        const unsigned long long length =
            std::min<unsigned long long>({static_cast<unsigned long long>(size), total - offset,
                                          static_cast<unsigned long long>(capacity)});
        std::memcpy(data, run.bytes.data() + offset, static_cast<size_t>(length));
        sample->SetActualDataLength(static_cast<LONG>(length));
        if (run.timeStamps) {
            // Both stamps come from byte offsets, not from adding durations, so one buffer's end
            // equals the next one's start and rounding does not build up.
            REFERENCE_TIME start = TimeOfByte(run.startTime, offset, StampRate(run));
            REFERENCE_TIME end = TimeOfByte(run.startTime, offset + length, StampRate(run));
            sample->SetTime(&start, &end);
        } else {
            sample->SetTime(nullptr, nullptr);
        }
        sample->SetSyncPoint(TRUE);
        sample->SetDiscontinuity(index == 0 ? TRUE : FALSE);
        sample->SetPreroll(FALSE);
        // Recorded before sending, so a sample that downstream refuses is in the log too.
        sent.Record(sample);
        result = output->ForwardSample(sample);
        forwarded.fetch_add(1);
        sample->Release();
        // S_FALSE ends the run as well as a failure. The offset stays put, so a refused last
        // buffer does not count as delivered.
        if (result != S_OK) {
            break;
        }
        offset += length;
        ++index;
    }
    // With no data the loop is skipped and this still holds, so an empty source sends just the end
    // of stream, if enabled.
    if (offset >= total && result == S_OK) {
        deliveredAll = true;
        if (run.endOfStream) {
            endOfStreamResult = output->ForwardEndOfStream();
        }
    }
    deliveryResult = result;
    if (SUCCEEDED(comResult)) {
        CoUninitialize();
    }
    SetEvent(finishedEvent);
}
