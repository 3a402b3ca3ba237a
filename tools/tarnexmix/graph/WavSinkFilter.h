// The renderer that writes the mixer's output to the WAV file.
#ifndef TARNEXMIX_WAVSINKFILTER_H
#define TARNEXMIX_WAVSINKFILTER_H

#include <windows.h>
#include <strmif.h>

#include <wrl/client.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "CriticalSection.h"
#include "DeliveryWindow.h"
#include "FilterCore.h"
#include "FirstFailure.h"
#include "InputPinCore.h"
#include "MediaTypeRecord.h"
#include "MixSummary.h"
#include "SlimSync.h"
#include "WavWriter.h"

// {0E25A084-F7EA-4B26-9488-275BF8585492}
constexpr CLSID CLSID_TarnexWavSink = {
    0x0e25a084, 0xf7ea, 0x4b26, {0x94, 0x88, 0x27, 0x5b, 0xf8, 0x58, 0x54, 0x92}};

class WavSinkFilter;

// "In": accepts exactly the stream's PCM type; Receive and EndOfStream go to the sink.
class WavSinkPin : public InputPinCore {
public:
    WavSinkPin(WavSinkFilter* owner, CriticalSection* pinLock);

    HRESULT AcceptsType(const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override;
    HRESULT STDMETHODCALLTYPE EndOfStream() override;
    // Offers tarnexmix's own allocator (SlimAllocator.h), else the platform's.
    HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** out) override;

private:
    WavSinkFilter* const sink;
};

// Writes the first `outputFrames` frames it receives to the writer, keeps the level of what it
// wrote and tells the window how much output has arrived. At end of stream, once everything
// before it is written, it checks that the stream held `outputFrames` frames and completes the
// graph: EC_COMPLETE to the graph's event sink, at once while running, else when it next runs. A
// failure goes to `failure`. Receive only queues a buffer it holds on to; a thread of the sink's
// own, running while the filter is not stopped, writes it, so that the mixer goes on mixing
// meanwhile. Stop ends that thread; buffers it has not written by then are let go. Born with no
// reference: hold it in a ComPtr from the start.
class WavSinkFilter : public FilterCore, public IAMFilterMiscFlags {
public:
    // The writer is open; it, the window and the failure record outlive the filter. blockAlign:
    // the bytes of one frame of the type's format.
    WavSinkFilter(const MediaTypeRecord& type, std::uint32_t blockAlign, std::uint64_t outputFrames,
                  WavWriter& writer, DeliveryWindow& window, FirstFailure& failure);
    ~WavSinkFilter() override;

    TARNEX_FORWARD_UNKNOWN_TO(outerUnknown)
    HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID iid, void** out) override;
    // IAMFilterMiscFlags: a renderer, which the graph waits for to complete.
    ULONG STDMETHODCALLTYPE GetMiscFlags() override;

    LONG PinCount() override;
    PinCore* PinAt(LONG index) override;
    // FilterCore's, then a stream that ended while paused completes the graph.
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;

    WavSinkPin* InputPin() { return &input; }
    const MediaTypeRecord& StreamType() const { return streamType; }
    std::uint64_t FramesWritten() const { return framesWritten.load(); }
    // Set once the end of stream has been written and checked.
    bool Completed() const;
    // The level of the frames written so far.
    MixSummary Level() const;

private:
    friend class WavSinkPin;
    // Leaving the stopped state: a new stream, and the writing thread. Entering it: the thread
    // ends, and what it has not written is let go.
    HRESULT OnLeavingStopped() override;
    void OnStopped() override;
    // A received buffer, held until it is written.
    struct Pending {
        Microsoft::WRL::ComPtr<IMediaSample> sample;
        const BYTE* data = nullptr;
        std::uint64_t frames = 0;
    };
    // More than the sink's allocator hands out, so that a full queue is rare.
    static constexpr std::size_t kQueueCapacity = 16;

    HRESULT Take(IMediaSample* sample, const BYTE* data, long length);
    HRESULT EndStream();
    void WriteQueued();
    // The frames to the file and the level; false (recorded) when writing failed.
    bool WriteFrames(const BYTE* data, std::uint64_t frames);
    // The writing thread, at the end of the stream.
    void Complete();
    // EC_COMPLETE, once the stream is complete and the filter runs (and is not being stopped),
    // and only once.
    void NotifyCompletionIfDue(std::unique_lock<SlimMutex>& guard);
    void EndWriting();

    CriticalSection filterLock;
    WavSinkPin input;
    MediaTypeRecord streamType;
    const std::uint32_t blockAlign;
    const std::uint64_t outputFrames;
    WavWriter& writer;
    DeliveryWindow& window;
    FirstFailure& failure;
    std::atomic<std::uint64_t> framesWritten{0};

    // The queue between the mixer's thread and the writing thread, and what both read. Taken
    // after the filter lock (the state hooks take it), never before it; the graph is told of
    // the completion, and a buffer is written, with it let go.
    mutable SlimMutex queueMutex;
    SlimCondition queueChanged;
    Pending queue[kQueueCapacity];
    std::size_t queueFirst = 0;
    std::size_t queueCount = 0;
    bool stopWriting = false;
    bool writeFailed = false;
    std::uint64_t framesReceived = 0;
    std::uint64_t framesTaken = 0;
    MixSummary level;
    // The stream's end: received, written and checked, told to the graph.
    bool endReceived = false;
    bool completed = false;
    bool completionNotified = false;
    // The graph's, taken at the pause; not counted, as the graph outlives the streaming.
    IMediaEventSink* completionSink = nullptr;
    std::thread writingThread;

    // The writing thread's own.
    MixSummary writtenLevel;
    std::unique_ptr<std::int16_t[]> scratch;
    std::size_t scratchValues = 0;
};

#endif
