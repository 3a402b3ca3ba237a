#include "WavSourceFilter.h"

#include <objbase.h>

#include <wrl/client.h>

#include <algorithm>
#include <cstring>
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
    const LONG bufferBytes = static_cast<LONG>(source->Buffer().bytes);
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

WavSourceFilter::WavSourceFilter(int input, WavReader& inputReader,
                                 const DeliveryPlan& deliveryPlan, const MediaTypeRecord& type,
                                 DeliveryGate& deliveryGate, FirstFailure& failureRecord)
    : FilterCore(nullptr, &filterLock, CLSID_TarnexWavSource), output(this, &filterLock),
      inputIndex(input), reader(inputReader), plan(deliveryPlan), gate(deliveryGate),
      failure(failureRecord)
{
    // A copy without its format block (no memory) is offered as it is: the mixer refuses it,
    // and the connection failure is reported.
    streamType.AssignType(type);
}

WavSourceFilter::~WavSourceFilter()
{
    // A graph released without stopping it first: the thread must not outlive the filter.
    WavSourceFilter::Stop();
}

LONG WavSourceFilter::PinCount()
{
    return 1;
}

PinCore* WavSourceFilter::PinAt(LONG index)
{
    return index == 0 ? &output : nullptr;
}

HRESULT STDMETHODCALLTYPE WavSourceFilter::Pause()
{
    LockGuard guard(filterLock);
    const bool wasStopped = IsStopped();
    const HRESULT result = FilterCore::Pause();
    if (SUCCEEDED(result) && wasStopped && output.IsConnected() && !streamer.joinable()) {
        stopRequested = false;
        // No exception leaves a COM method: a thread that cannot start fails the pause.
        try {
            streamer = std::thread([this] { Deliver(); });
        } catch (...) {
            FilterCore::Stop();
            return E_OUTOFMEMORY;
        }
    }
    return result;
}

HRESULT STDMETHODCALLTYPE WavSourceFilter::Stop()
{
    // Stopping ends the mix: the gate lets no source wait on for a turn.
    stopRequested = true;
    gate.Close();
    // The decommitted allocator ends a wait for a buffer; the thread needs no filter lock.
    const HRESULT result = FilterCore::Stop();
    JoinStreamer();
    return result;
}

void WavSourceFilter::JoinStreamer()
{
    if (streamer.joinable()) {
        streamer.join();
    }
}

void WavSourceFilter::Fail(ExitCode code, const std::string& message)
{
    // Once the mix is ending (the gate closed, the graph stopping), a refused delivery is only
    // a consequence of that.
    if (!stopRequested.load() && !gate.IsClosed()) {
        failure.Record(code, message);
    }
    gate.Close();
}

bool WavSourceFilter::ReadStream(std::int64_t first, std::int16_t* values)
{
    const std::uint32_t channels = plan.format.channels;
    const std::int64_t frames = plan.buffer.frames;
    std::int64_t filled = 0;
    if (!plan.inputs[inputIndex].silent) {
        // Frames before 0 are silence; the file is read on from where the last buffer ended.
        filled = first < 0 ? std::min(-first, frames) : 0;
        std::fill(values, values + filled * channels, std::int16_t{0});
        while (filled < frames && reader.FramesLeft() > 0) {
            std::size_t framesRead = 0;
            const WavError error = reader.ReadFrames(
                values + filled * channels, static_cast<std::size_t>(frames - filled), framesRead);
            if (error != WavError::None) {
                Fail(ExitCodeForWavError(error), reader.ErrorMessage());
                return false;
            }
            if (framesRead == 0) {
                break;
            }
            filled += static_cast<std::int64_t>(framesRead);
        }
    }
    // After its end the stream is silence.
    std::fill(values + filled * channels, values + plan.buffer.values, std::int16_t{0});
    return true;
}

void WavSourceFilter::Deliver()
{
    const ComApartment apartment(COINIT_MULTITHREADED);
    // Only for a buffer whose memory cannot hold 16-bit values in place.
    std::vector<std::int16_t> unalignedScratch;
    std::int64_t streamFrame = plan.inputs[inputIndex].firstFrame;
    std::int64_t index = 0;
    while (!stopRequested.load()) {
        ComPtr<IMediaSample> sample;
        HRESULT result = output.AcquireBuffer(sample.GetAddressOf(), nullptr, nullptr, 0);
        if (FAILED(result) || !sample) {
            Fail(ExitCode::GraphFailure,
                 InputName(inputIndex) + "'s source got no buffer: " + DescribeResult(result, ""));
            break;
        }
        BYTE* data = nullptr;
        if (FAILED(sample->GetPointer(&data)) || data == nullptr ||
            sample->GetSize() < static_cast<LONG>(plan.buffer.bytes)) {
            sample.Reset();
            Fail(ExitCode::GraphFailure,
                 InputName(inputIndex) + "'s source got an unusable buffer");
            break;
        }
        // The file is read straight into the buffer, before the turn: the other source may be
        // delivering meanwhile.
        const bool aligned = reinterpret_cast<std::uintptr_t>(data) % alignof(std::int16_t) == 0;
        if (!aligned && unalignedScratch.empty()) {
            unalignedScratch.resize(plan.buffer.values);
        }
        std::int16_t* const values =
            aligned ? reinterpret_cast<std::int16_t*>(data) : unalignedScratch.data();
        if (!ReadStream(streamFrame, values) || !gate.WaitForTurn(inputIndex)) {
            break; // the buffer goes back with `sample`
        }
        if (!aligned) {
            std::memcpy(data, values, plan.buffer.bytes);
        }
        sample->SetActualDataLength(static_cast<LONG>(plan.buffer.bytes));
        // Equal buffers of equal duration: the mixer measures the same rate on both inputs.
        REFERENCE_TIME start = index * plan.buffer.duration;
        REFERENCE_TIME end = start + plan.buffer.duration;
        sample->SetTime(&start, &end);
        sample->SetSyncPoint(TRUE);
        sample->SetDiscontinuity(index == 0 ? TRUE : FALSE);
        result = output.ForwardSample(sample.Get());
        sample.Reset(); // back before the gate hears of the delivery
        if (FAILED(result)) {
            Fail(ExitCode::GraphFailure, "the mixer refused " + InputName(inputIndex) +
                                             "'s audio: " + DescribeResult(result, ""));
            break;
        }
        gate.Delivered(inputIndex);
        streamFrame += plan.buffer.frames;
        ++index;
    }
}
