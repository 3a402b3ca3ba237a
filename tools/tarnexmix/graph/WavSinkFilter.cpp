#include "WavSinkFilter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "SlimAllocator.h"

WavSinkPin::WavSinkPin(WavSinkFilter* owner, CriticalSection* pinLock)
    : InputPinCore(owner, pinLock, nullptr, L"In"), sink(owner)
{
}

HRESULT WavSinkPin::AcceptsType(const AM_MEDIA_TYPE* type)
{
    return sink->StreamType().EqualsType(*type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT STDMETHODCALLTYPE WavSinkPin::GetAllocator(IMemAllocator** out)
{
    if (out == nullptr) {
        return E_POINTER;
    }
    {
        LockGuard guard(*Lock());
        // A few buffers, so that the mixer mixes on while earlier seconds are written; without
        // the memory for it, the platform's allocator below.
        if (!allocator) {
            CreateSlimAllocator(allocator.GetAddressOf(), 4);
        }
    }
    return InputPinCore::GetAllocator(out);
}

HRESULT STDMETHODCALLTYPE WavSinkPin::Receive(IMediaSample* sample)
{
    if (sample == nullptr) {
        return E_POINTER;
    }
    const HRESULT ready = ReadyToReceive();
    if (ready != S_OK) {
        return ready;
    }
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || data == nullptr) {
        return E_POINTER;
    }
    return sink->Take(sample, data, sample->GetActualDataLength());
}

WavSinkFilter::WavSinkFilter(const MediaTypeRecord& type, std::uint32_t frameBytes,
                             std::uint64_t frames, WavWriter& outputWriter,
                             DeliveryGate& deliveryGate, FirstFailure& failureRecord)
    : FilterCore(nullptr, &filterLock, CLSID_TarnexWavSink), input(this, &filterLock),
      blockAlign(frameBytes), outputFrames(frames), writer(outputWriter), gate(deliveryGate),
      failure(failureRecord), completionEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
    streamType.AssignType(type);
    if (outputFrames == 0 && completionEvent) {
        SetEvent(completionEvent.Get());
    }
}

WavSinkFilter::~WavSinkFilter()
{
    // A graph released without stopping it first: the thread must not outlive the filter.
    EndWriting();
}

LONG WavSinkFilter::PinCount()
{
    return 1;
}

PinCore* WavSinkFilter::PinAt(LONG index)
{
    return index == 0 ? &input : nullptr;
}

HRESULT STDMETHODCALLTYPE WavSinkFilter::Pause()
{
    LockGuard guard(filterLock);
    const bool wasStopped = IsStopped();
    const HRESULT result = FilterCore::Pause();
    if (SUCCEEDED(result) && wasStopped && !writingThread.joinable()) {
        {
            std::lock_guard<SlimMutex> queueGuard(queueMutex);
            stopWriting = false;
        }
        // No exception leaves a COM method: a thread that cannot start fails the pause.
        try {
            writingThread = std::thread([this] { WriteQueued(); });
        } catch (...) {
            FilterCore::Stop();
            return E_OUTOFMEMORY;
        }
    }
    return result;
}

HRESULT STDMETHODCALLTYPE WavSinkFilter::Stop()
{
    const HRESULT result = FilterCore::Stop();
    EndWriting();
    return result;
}

void WavSinkFilter::EndWriting()
{
    {
        std::lock_guard<SlimMutex> guard(queueMutex);
        stopWriting = true;
    }
    queueChanged.NotifyAll();
    if (writingThread.joinable()) {
        writingThread.join();
    }
    // What was never written is let go (only after a stop before the end, or a failure).
    std::lock_guard<SlimMutex> guard(queueMutex);
    for (; queueCount > 0; --queueCount) {
        queue[queueFirst].sample.Reset();
        queueFirst = (queueFirst + 1) % kQueueCapacity;
    }
}

MixSummary WavSinkFilter::Level() const
{
    std::lock_guard<SlimMutex> guard(queueMutex);
    return level;
}

void WavSinkFilter::FinishLocked()
{
    finished = true;
    SetEvent(completionEvent.Get());
}

HRESULT WavSinkFilter::Take(IMediaSample* sample, const BYTE* data, long length)
{
    std::unique_lock<SlimMutex> guard(queueMutex);
    if (writeFailed) {
        return E_FAIL;
    }
    if (finished) {
        return S_OK;
    }
    if (length < 0 || blockAlign == 0 || length % blockAlign != 0) {
        failure.Record(ExitCode::GraphFailure, "the mixer delivered " + std::to_string(length) +
                                                   " bytes, which is no whole number of frames");
        FinishLocked();
        return E_INVALIDARG;
    }
    valuesReceived += static_cast<std::uint64_t>(length) / 2;
    const std::uint64_t frames =
        std::min<std::uint64_t>(length / blockAlign, outputFrames - framesTaken);
    framesTaken += frames;
    if (frames > 0) {
        // A full queue (buffers from an allocator with many) holds the mixer back.
        queueChanged.Wait(guard, [this] { return queueCount < kQueueCapacity || stopWriting; });
        if (stopWriting) {
            return VFW_E_WRONG_STATE;
        }
        queue[(queueFirst + queueCount) % kQueueCapacity] = Pending{sample, data, frames};
        ++queueCount;
    }
    const std::uint64_t received = valuesReceived;
    guard.unlock();
    queueChanged.NotifyAll();
    gate.OutputReceived(received);
    return S_OK;
}

void WavSinkFilter::WriteQueued()
{
    std::unique_lock<SlimMutex> guard(queueMutex);
    for (;;) {
        queueChanged.Wait(guard, [this] { return queueCount > 0 || stopWriting; });
        if (stopWriting) {
            return;
        }
        Pending next = std::move(queue[queueFirst]);
        guard.unlock();
        const bool written = WriteFrames(next.data, next.frames);
        next.sample.Reset();
        guard.lock();
        queueFirst = (queueFirst + 1) % kQueueCapacity;
        --queueCount;
        level = writtenLevel;
        if (!written) {
            writeFailed = true;
            FinishLocked();
        } else if (framesWritten.load() == outputFrames) {
            FinishLocked();
        }
        queueChanged.NotifyAll();
    }
}

bool WavSinkFilter::WriteFrames(const BYTE* data, std::uint64_t frames)
{
    const std::size_t valueCount = static_cast<std::size_t>(frames * blockAlign / 2);
    const std::int16_t* values = reinterpret_cast<const std::int16_t*>(data);
    // Sample memory carries no alignment promise: values that do not lie in place are copied.
    if (reinterpret_cast<std::uintptr_t>(data) % alignof(std::int16_t) != 0) {
        if (valueCount > scratchValues) {
            scratch.reset(new (std::nothrow) std::int16_t[valueCount]);
            scratchValues = scratch ? valueCount : 0;
            if (!scratch) {
                failure.Record(ExitCode::InternalError, "out of memory");
                return false;
            }
        }
        std::memcpy(scratch.get(), data, valueCount * 2);
        values = scratch.get();
    }
    if (!writer.WriteFrames(values, static_cast<std::size_t>(frames))) {
        failure.Record(ExitCode::OutputUnwritable, writer.ErrorMessage());
        return false;
    }
    writtenLevel.Add(values, valueCount);
    framesWritten += frames;
    return true;
}
