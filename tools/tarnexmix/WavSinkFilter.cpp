/*
 * Ends a filter graph in a WAV writer. The pin takes samples of one media type and hands each
 * buffer to the filter's Write, which cuts the audio at the planned frame count, writes it, adds
 * it to the level and reports to the delivery gate. The manual-reset completion event stays set
 * once the last frame is written, a length is malformed or the writer fails. writeMutex guards
 * this state, so Level can be read while samples arrive.
 */
#include "WavSinkFilter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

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
        // The allocator is made on the first request. The inner block releases the lock before the
        // base class is called.
        LockGuard guard(*Lock());
        if (allocator == nullptr && FAILED(CreateSlimAllocator(&allocator))) {
            allocator = nullptr;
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
    // S_FALSE stops the sample too: it is a success code, so a FAILED test would let it through.
    if (ready != S_OK) {
        return ready;
    }
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || data == nullptr) {
        return E_POINTER;
    }
    return sink->Write(data, sample->GetActualDataLength());
}

WavSinkFilter::WavSinkFilter(const MediaTypeRecord& type, std::uint32_t frameBytes,
                             std::uint64_t frames, WavWriter& outputWriter,
                             DeliveryGate& deliveryGate, FirstFailure& failureRecord)
    : FilterCore(nullptr, &filterLock, CLSID_TarnexWavSink), input(this, &filterLock),
      blockAlign(frameBytes), outputFrames(frames), writer(outputWriter), gate(deliveryGate),
      failure(failureRecord), completionEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
    streamType.AssignType(type);
    // With no frames to write, completion must not depend on a sample arriving.
    if (outputFrames == 0 && completionEvent != nullptr) {
        SetEvent(completionEvent);
    }
}

WavSinkFilter::~WavSinkFilter()
{
    if (completionEvent != nullptr) {
        CloseHandle(completionEvent);
    }
}

LONG WavSinkFilter::PinCount()
{
    return 1;
}

PinCore* WavSinkFilter::PinAt(LONG index)
{
    return index == 0 ? &input : nullptr;
}

MixSummary WavSinkFilter::Level() const
{
    std::lock_guard<std::mutex> lock(writeMutex);
    return level;
}

HRESULT WavSinkFilter::Write(const BYTE* data, long length)
{
    std::lock_guard<std::mutex> lock(writeMutex);
    // After the end or a recorded failure, further samples are dropped with S_OK.
    if (finished) {
        return S_OK;
    }
    // The zero test must come before the modulo, which would divide by zero. With 4-byte frames,
    // 10 bytes leave 2 over and are refused.
    if (length < 0 || blockAlign == 0 || length % blockAlign != 0) {
        finished = true;
        failure.Record(ExitCode::GraphFailure, "the mixer delivered " + std::to_string(length) +
                                                   " bytes, which is no whole number of frames");
        SetEvent(completionEvent);
        return E_INVALIDARG;
    }
    // Counts what arrived, cut or not. With 4-byte frames and 100 of them left, 480 bytes add 240
    // values here, but 100 frames (200 values) are written.
    valuesReceived += static_cast<std::uint64_t>(length) / 2;
    const std::uint64_t framesLeft = outputFrames - framesWritten.load();
    const std::uint64_t frames = std::min<std::uint64_t>(length / blockAlign, framesLeft);
    const std::size_t valueCount = static_cast<std::size_t>(frames * blockAlign / 2);
    const std::int16_t* values = reinterpret_cast<const std::int16_t*>(data);
    // Sample memory carries no alignment promise: values that do not lie in place are copied.
    if (valueCount > 0 && reinterpret_cast<std::uintptr_t>(data) % alignof(std::int16_t) != 0) {
        if (valueCount > scratchValues) {
            scratch.reset(new (std::nothrow) std::int16_t[valueCount]);
            scratchValues = scratch ? valueCount : 0;
            if (!scratch) {
                return E_OUTOFMEMORY;
            }
        }
        std::memcpy(scratch.get(), data, valueCount * 2);
        values = scratch.get();
    }
    if (valueCount > 0) {
        if (!writer.WriteFrames(values, static_cast<std::size_t>(frames))) {
            finished = true;
            failure.Record(ExitCode::OutputUnwritable, writer.ErrorMessage());
            SetEvent(completionEvent);
            return E_FAIL;
        }
        level.Add(values, valueCount);
    }
    framesWritten += frames;
    if (framesWritten.load() == outputFrames) {
        finished = true;
        SetEvent(completionEvent);
    }
    // Called with the mutex still held, so the growing totals reach the gate in order.
    gate.OutputReceived(valuesReceived);
    return S_OK;
}
