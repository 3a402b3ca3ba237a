#include "WavSourceFilter.h"

#include <objbase.h>

#include <wrl/client.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "ComApartment.h"
#include "ResultNames.h"
#include "SlimAllocator.h"

using Microsoft::WRL::ComPtr;

namespace {

// Enough for the mixer's receive path and the reading to overlap.
constexpr LONG kSourceBufferCount = 4;

std::string InputName(int inputIndex)
{
    return "INPUT" + std::to_string(inputIndex);
}

} // namespace

WavSourcePin::WavSourcePin(WavSourceFilter* owner, CriticalSection* pinLock)
    : OutputPinCore(owner, pinLock, nullptr, L"Out"), source(owner)
{
}

HRESULT WavSourcePin::OnActivate()
{
    const HRESULT committed = OutputPinCore::OnActivate();
    if (FAILED(committed)) {
        return committed;
    }
    const HRESULT started = source->StartStreaming();
    if (FAILED(started)) {
        OutputPinCore::OnDeactivate();
    }
    return started;
}

HRESULT WavSourcePin::OnDeactivate()
{
    source->RequestStop();
    // The decommitted allocator ends a wait for a buffer; the thread needs no filter lock.
    const HRESULT result = OutputPinCore::OnDeactivate();
    source->JoinStreamer();
    return result;
}

HRESULT WavSourcePin::AcceptsType(const AM_MEDIA_TYPE* type)
{
    return source->StreamType().EqualsType(*type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT WavSourcePin::ProposeType(LONG position, MediaTypeRecord* type)
{
    if (position < 0) {
        return E_INVALIDARG;
    }
    if (position > 0) {
        return VFW_S_NO_MORE_ITEMS;
    }
    return type->AssignType(source->StreamType());
}

HRESULT WavSourcePin::SizeBuffers(IMemAllocator* bufferAllocator, ALLOCATOR_PROPERTIES* properties)
{
    // The allocator's sizes are LONGs: a buffer past them cannot be asked for, and a wrapped
    // size would get buffers too small for the plan's (the mixer refuses such rates anyway).
    const std::uint64_t plannedBytes = source->Buffer().bytes;
    if (plannedBytes > static_cast<std::uint64_t>(std::numeric_limits<LONG>::max())) {
        return E_OUTOFMEMORY;
    }
    const auto bufferBytes = static_cast<LONG>(plannedBytes);
    properties->cBuffers = std::max(properties->cBuffers, kSourceBufferCount);
    properties->cbBuffer = std::max(properties->cbBuffer, bufferBytes);
    ALLOCATOR_PROPERTIES granted = {0, 0, 0, 0};
    const HRESULT result = bufferAllocator->SetProperties(properties, &granted);
    if (FAILED(result)) {
        return result;
    }
    return granted.cbBuffer < bufferBytes || granted.cBuffers < 1 ? E_FAIL : S_OK;
}

HRESULT WavSourcePin::NegotiateAllocator(IMemInputPin* input, IMemAllocator** out)
{
    *out = nullptr;
    ComPtr<IMemAllocator> own;
    if (SUCCEEDED(CreateSlimAllocator(own.GetAddressOf()))) {
        ALLOCATOR_PROPERTIES properties = {0, 0, 1, 0};
        if (SUCCEEDED(SizeBuffers(own.Get(), &properties)) &&
            SUCCEEDED(input->NotifyAllocator(own.Get(), FALSE))) {
            *out = own.Detach();
            return S_OK;
        }
    }
    // The refused allocator goes with `own`.
    return OutputPinCore::NegotiateAllocator(input, out);
}

WavSourceFilter::WavSourceFilter(int index, InputFrames& frames, const DeliveryPlan& deliveryPlan,
                                 const MediaTypeRecord& type, DeliveryWindow& deliveryWindow,
                                 ClipCounter& clipCounter, FirstFailure& failureRecord)
    : FilterCore(nullptr, &filterLock, CLSID_TarnexWavSource), output(this, &filterLock),
      inputIndex(index), input(frames), plan(deliveryPlan), window(deliveryWindow),
      clips(clipCounter), failure(failureRecord)
{
    // A copy without its format block (no memory) is offered as it is: the mixer refuses it,
    // and the connection failure is reported.
    streamType.AssignType(type);
}

WavSourceFilter::~WavSourceFilter()
{
    // A graph released without stopping it first: the thread must not outlive the filter.
    Stop();
}

LONG WavSourceFilter::PinCount()
{
    return 1;
}

PinCore* WavSourceFilter::PinAt(LONG index)
{
    return index == 0 ? &output : nullptr;
}

HRESULT WavSourceFilter::StartStreaming()
{
    if (streamer.joinable()) {
        return S_OK;
    }
    stopRequested = false;
    // No exception leaves a COM method: a thread that cannot start fails the pause.
    try {
        streamer = std::thread([this] { Deliver(); });
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

void WavSourceFilter::RequestStop()
{
    stopRequested = true;
    window.Close();
}

void WavSourceFilter::JoinStreamer()
{
    if (streamer.joinable()) {
        streamer.join();
    }
}

void WavSourceFilter::Fail(ExitCode code, const std::string& message)
{
    // Once the mix is ending (the window closed, the graph stopping), a refused delivery is only
    // a consequence of that.
    if (!stopRequested.load() && !window.IsClosed()) {
        failure.Record(code, message);
    }
    window.Close();
}

bool WavSourceFilter::ReadStream(FrameCursor& cursor, std::uint64_t first, std::uint64_t frames,
                                 std::int16_t* values)
{
    const std::uint32_t channels = plan.format.channels;
    const BufferFill fill = FillOf(plan.inputs[inputIndex], first, frames);
    std::int16_t* const audio = values + fill.leadingSilence * channels;
    std::fill(values, audio, std::int16_t{0});
    if (fill.audio > 0) {
        if (const Outcome read = cursor.Read(audio, fill.audio); read.Failed()) {
            Fail(read.code, read.message);
            return false;
        }
    }
    std::fill(audio + fill.audio * channels, values + frames * channels, std::int16_t{0});
    return true;
}

bool WavSourceFilter::DeliverBuffer(FrameCursor& cursor, std::uint64_t first, std::uint64_t frames,
                                    std::vector<std::int16_t>& unalignedScratch)
{
    const LONG bytes = static_cast<LONG>(frames * plan.format.blockAlign);
    ComPtr<IMediaSample> sample;
    HRESULT result = output.AcquireBuffer(sample.GetAddressOf(), nullptr, nullptr, 0);
    if (FAILED(result) || !sample) {
        Fail(ExitCode::GraphFailure,
             InputName(inputIndex) + "'s source got no buffer: " + DescribeResult(result, ""));
        return false;
    }
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || data == nullptr || sample->GetSize() < bytes) {
        Fail(ExitCode::GraphFailure, InputName(inputIndex) + "'s source got an unusable buffer");
        return false;
    }
    // The file is read straight into the buffer, before waiting for room: the other source may
    // be delivering meanwhile.
    const bool aligned = reinterpret_cast<std::uintptr_t>(data) % alignof(std::int16_t) == 0;
    if (!aligned && unalignedScratch.empty()) {
        unalignedScratch.resize(static_cast<std::size_t>(plan.buffer.values));
    }
    std::int16_t* const values =
        aligned ? reinterpret_cast<std::int16_t*>(data) : unalignedScratch.data();
    if (!ReadStream(cursor, first, frames, values) || !window.WaitForRoom(first + frames)) {
        return false; // the buffer goes back with `sample`
    }
    if (!clips.Add(inputIndex, values, static_cast<std::size_t>(frames * plan.format.channels))) {
        Fail(ExitCode::InternalError, "out of memory");
        return false;
    }
    if (!aligned) {
        std::memcpy(data, values, static_cast<std::size_t>(bytes));
    }
    sample->SetActualDataLength(bytes);
    // Both sources stamp the same frames alike: the mixer measures the same rate on both inputs.
    BufferTimes times = TimesOf(plan.format.sampleRate, first, frames);
    sample->SetTime(&times.start, &times.end);
    sample->SetSyncPoint(TRUE);
    sample->SetDiscontinuity(first == 0 ? TRUE : FALSE);
    result = output.ForwardSample(sample.Get());
    sample.Reset(); // back before the window hears of the delivery
    if (FAILED(result)) {
        Fail(ExitCode::GraphFailure, "the mixer refused " + InputName(inputIndex) +
                                         "'s audio: " + DescribeResult(result, ""));
        return false;
    }
    window.Delivered(inputIndex);
    return true;
}

void WavSourceFilter::Deliver()
{
    const ComApartment apartment(COINIT_MULTITHREADED);
    const InputPlan& stream = plan.inputs[inputIndex];
    // Given up before the filter's other members, on every path: it may hold worker threads.
    std::unique_ptr<FrameCursor> cursor;
    if (const Outcome opened =
            input.Open(stream.skipFrames, stream.skipFrames + stream.audioFrames, cursor);
        opened.Failed()) {
        Fail(opened.code, opened.message);
        return;
    }
    // Only for a buffer whose memory cannot hold 16-bit values in place.
    std::vector<std::int16_t> unalignedScratch;
    for (std::uint64_t first = 0; first < plan.outputFrames; first += plan.buffer.frames) {
        const std::uint64_t frames =
            std::min<std::uint64_t>(plan.buffer.frames, plan.outputFrames - first);
        if (stopRequested.load() || !DeliverBuffer(*cursor, first, frames, unalignedScratch)) {
            return;
        }
    }
    if (stopRequested.load()) {
        return;
    }
    const HRESULT result = output.ForwardEndOfStream();
    if (FAILED(result)) {
        Fail(ExitCode::GraphFailure, "the mixer refused the end of " + InputName(inputIndex) +
                                         ": " + DescribeResult(result, ""));
    }
}
