// The push source that feeds one mixer input from a WAV file.
#ifndef TARNEXMIX_WAVSOURCEFILTER_H
#define TARNEXMIX_WAVSOURCEFILTER_H

#include <windows.h>
#include <strmif.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "ClipCounter.h"
#include "CriticalSection.h"
#include "DeliveryPlan.h"
#include "DeliveryWindow.h"
#include "FilterCore.h"
#include "FirstFailure.h"
#include "InputFrames.h"
#include "MediaTypeRecord.h"
#include "OutputPinCore.h"

// {0C4B3065-AE87-4A21-9093-A4549D4F2630}
constexpr CLSID CLSID_TarnexWavSource = {
    0x0c4b3065, 0xae87, 0x4a21, {0x90, 0x93, 0xa4, 0x54, 0x9d, 0x4f, 0x26, 0x30}};

class WavSourceFilter;

// "Out": offers and accepts exactly the stream's PCM type, and asks for a few buffers of the
// plan's buffer size. Its source's streaming thread runs while its allocator is committed.
class WavSourcePin : public OutputPinCore {
public:
    WavSourcePin(WavSourceFilter* owner, CriticalSection* pinLock);

    // Commits the allocator, then starts the streaming thread; a thread that cannot start
    // decommits it again and fails the pause (E_OUTOFMEMORY).
    HRESULT OnActivate() override;
    // Asks the thread to stop and closes the window before the allocator is decommitted (so a
    // refused buffer is no failure), and joins the thread after (so a wait for a buffer ends).
    HRESULT OnDeactivate() override;
    HRESULT AcceptsType(const AM_MEDIA_TYPE* type) override;
    HRESULT ProposeType(LONG position, MediaTypeRecord* type) override;
    HRESULT SizeBuffers(IMemAllocator* bufferAllocator, ALLOCATOR_PROPERTIES* properties) override;
    // tarnexmix's own allocator (SlimAllocator.h) first, then the usual choices.
    HRESULT NegotiateAllocator(IMemInputPin* input, IMemAllocator** out) override;

private:
    WavSourceFilter* const source;
};

// Leaving the stopped state with its pin connected starts a streaming thread that delivers the
// plan's stream of the input, frames [0, outputFrames) of the output's timeline (silence, the
// input's frames from its skip on, silence), in buffers of the plan's size with their exact
// times, the last one shorter, each when the window has room for it, and hands each to the clip
// counter; then end of stream. Stop closes the window, ends the delivery and joins the thread. A
// read or delivery failure is recorded in `failure` and closes the window.
// Born with no reference, like every object core: hold it in a ComPtr from the start.
class WavSourceFilter : public FilterCore {
public:
    // The input's frames, like the plan, the window, the clip counter and the failure record,
    // outlive the filter. `type` is the stream's media type (MakeStreamType).
    WavSourceFilter(int inputIndex, InputFrames& frames, const DeliveryPlan& plan,
                    const MediaTypeRecord& type, DeliveryWindow& window, ClipCounter& clips,
                    FirstFailure& failure);
    ~WavSourceFilter() override;

    LONG PinCount() override;
    PinCore* PinAt(LONG index) override;

    WavSourcePin* OutputPin() { return &output; }
    const MediaTypeRecord& StreamType() const { return streamType; }
    const BufferShape& Buffer() const { return plan.buffer; }

private:
    friend class WavSourcePin;
    // From the pin's activation: the streaming thread, unless one runs; E_OUTOFMEMORY when it
    // cannot start.
    HRESULT StartStreaming();
    // Stopping ends the mix: the window lets no source wait on for room.
    void RequestStop();
    void Deliver();
    // The stream's frames [first, first + frames) into `values`.
    bool ReadStream(FrameCursor& cursor, std::uint64_t first, std::uint64_t frames,
                    std::int16_t* values);
    // One buffer of the stream to the mixer; false when the delivery is to end.
    bool DeliverBuffer(FrameCursor& cursor, std::uint64_t first, std::uint64_t frames,
                       std::vector<std::int16_t>& unalignedScratch);
    void Fail(ExitCode code, const std::string& message);
    void JoinStreamer();

    // Before the pin, which uses it, and so destroyed after it.
    CriticalSection filterLock;
    WavSourcePin output;
    const int inputIndex;
    InputFrames& input;
    const DeliveryPlan& plan;
    MediaTypeRecord streamType;
    DeliveryWindow& window;
    ClipCounter& clips;
    FirstFailure& failure;
    std::thread streamer;
    std::atomic<bool> stopRequested{false};
};

#endif
