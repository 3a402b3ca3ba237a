/*
 * Takes the mixed audio from the mixer and writes it to the output on a thread of its own. Receive
 * passes each sample to Take, which queues it in a ring; WriteQueued empties the ring through
 * WriteFrames. Both sides share the ring and its flags under queueMutex and wake each other with
 * queueChanged. The end of the stream is a flag that the thread acts on once the ring is empty,
 * and completion is then announced when the graph runs. OnLeavingStopped starts the thread and
 * EndWriting joins it.
 */
#include "WavSinkFilter.h"

#include <evcode.h>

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
            // Made on the first request and kept; the lock keeps two requests from each making
            // one.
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
    // Success codes other than S_OK also go back unchanged, and the sample is not queued.
    if (ready != S_OK) {
        return ready;
    }
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || data == nullptr) {
        return E_POINTER;
    }
    return sink->Take(sample, data, sample->GetActualDataLength());
}

HRESULT STDMETHODCALLTYPE WavSinkPin::EndOfStream()
{
    const HRESULT ready = ReadyToReceive();
    return ready != S_OK ? ready : sink->EndStream();
}

WavSinkFilter::WavSinkFilter(const MediaTypeRecord& type, std::uint32_t frameBytes,
                             std::uint64_t frames, WavWriter& outputWriter,
                             DeliveryWindow& deliveryWindow, FirstFailure& failureRecord)
    : FilterCore(nullptr, &filterLock, CLSID_TarnexWavSink), input(this, &filterLock),
      blockAlign(frameBytes), outputFrames(frames), writer(outputWriter), window(deliveryWindow),
      failure(failureRecord)
{
    streamType.AssignType(type);
}

WavSinkFilter::~WavSinkFilter()
{
    // A graph released without stopping it first: the thread must not outlive the filter.
    EndWriting();
}

HRESULT STDMETHODCALLTYPE WavSinkFilter::InnerQueryInterface(REFIID iid, void** out)
{
    if (IsEqualIID(iid, IID_IAMFilterMiscFlags)) {
        return HandOutInterface(static_cast<IAMFilterMiscFlags*>(this), out);
    }
    return FilterCore::InnerQueryInterface(iid, out);
}

ULONG STDMETHODCALLTYPE WavSinkFilter::GetMiscFlags()
{
    // The filter graph counts a filter with this flag as a renderer and waits for its EC_COMPLETE
    // before it reports the end.
    return AM_FILTER_MISC_FLAGS_IS_RENDERER;
}

LONG WavSinkFilter::PinCount()
{
    return 1;
}

PinCore* WavSinkFilter::PinAt(LONG index)
{
    return index == 0 ? &input : nullptr;
}

HRESULT WavSinkFilter::OnLeavingStopped()
{
    {
        std::lock_guard<SlimMutex> queueGuard(queueMutex);
        // Cleared before the thread starts: left set by an earlier EndWriting, it would make
        // WriteQueued return at once.
        stopWriting = false;
        endReceived = false;
        completed = false;
        completionNotified = false;
        completionSink = EventSink();
    }
    // A thread that already runs is kept; assigning over a joinable std::thread ends the program.
    if (!writingThread.joinable()) {
        // No exception leaves a COM method: a thread that cannot start fails the pause.
        try {
            writingThread = std::thread([this] { WriteQueued(); });
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE WavSinkFilter::Run(REFERENCE_TIME start)
{
    const HRESULT result = FilterCore::Run(start);
    if (FAILED(result)) {
        return result;
    }
    // A stream that ended while the graph was still pausing completes it now.
    std::unique_lock<SlimMutex> guard(queueMutex);
    // Comes after the base class's Run, because the check needs the running state. It may return
    // with the guard unlocked, which the guard's destructor allows for.
    NotifyCompletionIfDue(guard);
    return result;
}

void WavSinkFilter::OnStopped()
{
    EndWriting();
}

// Runs on a stop and again on destruction, where a second call finds nothing to join or release.
// The flag is set under the lock so that no waiter misses it between its check and its sleep. The
// join happens without the lock, which the thread needs in order to finish.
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

bool WavSinkFilter::Completed() const
{
    std::lock_guard<SlimMutex> guard(queueMutex);
    return completed;
}

MixSummary WavSinkFilter::Level() const
{
    std::lock_guard<SlimMutex> guard(queueMutex);
    // The level as of the last buffer finished, so a caller does not wait for a write in progress.
    return level;
}

HRESULT WavSinkFilter::Take(IMediaSample* sample, const BYTE* data, long length)
{
    std::unique_lock<SlimMutex> guard(queueMutex);
    if (writeFailed) {
        return E_FAIL;
    }
    if (endReceived) {
        return VFW_E_SAMPLE_REJECTED_EOS;
    }
    // With 4-byte frames, 10 bytes leave a remainder of 2 and are refused, and writeFailed makes
    // later samples fail too.
    if (length < 0 || blockAlign == 0 || length % blockAlign != 0) {
        failure.Record(ExitCode::GraphFailure, "the mixer delivered " + std::to_string(length) +
                                                   " bytes, which is no whole number of frames");
        writeFailed = true;
        return E_INVALIDARG;
    }
    const std::uint64_t received = static_cast<std::uint64_t>(length) / blockAlign;
    framesReceived += received;
    // Frames past the planned length are counted but not queued: with 4000 still due, a sample of
    // 48000 queues 4000. The surplus stays in framesReceived, so WriteQueued reports the
    // difference at the end.
    const std::uint64_t frames = std::min(received, outputFrames - framesTaken);
    framesTaken += frames;
    if (frames > 0) {
        // A full queue (buffers from an allocator with many) holds the mixer back.
        queueChanged.Wait(guard, [this] { return queueCount < kQueueCapacity || stopWriting; });
        if (stopWriting) {
            return VFW_E_WRONG_STATE;
        }
        // The next free slot: in a ring of 4 with the first at 2 and 3 waiting, (2 + 3) % 4 = 1.
        // The sample goes in with the pointer because the data lies in the sample's memory.
        queue[(queueFirst + queueCount) % kQueueCapacity] = Pending{sample, data, frames};
        ++queueCount;
    }
    const std::uint64_t totalReceived = framesReceived;
    guard.unlock();
    queueChanged.NotifyAll();
    // Reported on receipt, not after writing, so the sources can go on while the output is still
    // being written. The total was copied under the lock.
    window.OutputReceived(totalReceived);
    return S_OK;
}

HRESULT WavSinkFilter::EndStream()
{
    {
        std::lock_guard<SlimMutex> guard(queueMutex);
        endReceived = true;
    }
    queueChanged.NotifyAll();
    return S_OK;
}

void WavSinkFilter::NotifyCompletionIfDue(std::unique_lock<SlimMutex>& guard)
{
    // Called by the writing thread at the end of the stream and by Run, since either may come
    // last. The flag is set before the lock is released, so just one of them notifies. On return
    // the lock is held if nothing was sent and released if something was.
    if (!completed || stopWriting || State() != State_Running || completionNotified ||
        completionSink == nullptr) {
        return;
    }
    completionNotified = true;
    IMediaEventSink* const events = completionSink;
    // Outside the queue's lock: the graph may take its own in Notify.
    guard.unlock();
    events->Notify(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(BaseFilter()));
}

void WavSinkFilter::WriteQueued()
{
    std::unique_lock<SlimMutex> guard(queueMutex);
    for (;;) {
        // Without the test of completed, the thread would spin after the end of the stream instead
        // of sleeping until the stop.
        queueChanged.Wait(
            guard, [this] { return queueCount > 0 || stopWriting || (endReceived && !completed); });
        if (stopWriting) {
            return;
        }
        if (queueCount == 0) {
            // The end of the stream, after everything before it has been written.
            if (!writeFailed && framesReceived != outputFrames) {
                failure.Record(ExitCode::GraphFailure,
                               "the mixer delivered " + std::to_string(framesReceived) +
                                   " frames where " + std::to_string(outputFrames) + " were due");
            }
            completed = true;
            NotifyCompletionIfDue(guard);
            if (!guard.owns_lock()) {
                guard.lock();
            }
            continue;
        }
        // The slot stays counted until the write is done, so the sample being written is part of
        // the ring's limit. The lock is released meanwhile so that Take can queue more.
        Pending next = std::move(queue[queueFirst]);
        guard.unlock();
        const bool written = WriteFrames(next.data, next.frames);
        // Let go before the slot is freed and outside the lock, so the buffer can return to its
        // allocator without holding up Take.
        next.sample.Reset();
        guard.lock();
        queueFirst = (queueFirst + 1) % kQueueCapacity;
        --queueCount;
        // WriteFrames updates writtenLevel without the lock, on this thread; this copy is what
        // Level reads.
        level = writtenLevel;
        writeFailed = writeFailed || !written;
        queueChanged.NotifyAll();
    }
}

bool WavSinkFilter::WriteFrames(const BYTE* data, std::uint64_t frames)
{
    // 16-bit values over all channels: 48000 frames of 4 bytes are 96000 values.
    const std::size_t valueCount = static_cast<std::size_t>(frames * blockAlign / 2);
    const std::int16_t* values = reinterpret_cast<const std::int16_t*>(data);
    // Sample memory carries no alignment promise: values that do not lie in place are copied.
    if (reinterpret_cast<std::uintptr_t>(data) % alignof(std::int16_t) != 0) {
        // The copy buffer only grows, so equal-sized samples allocate once. After a failed
        // allocation its size is 0, and the next unaligned sample tries again.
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
    // Measured after the write succeeded, so the level covers only audio the writer accepted.
    writtenLevel.Add(values, valueCount);
    framesWritten += frames;
    return true;
}
