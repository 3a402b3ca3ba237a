// The sink that writes the mixer's output to the WAV file.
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
#include "DeliveryGate.h"
#include "FilterCore.h"
#include "FirstFailure.h"
#include "InputPinCore.h"
#include "MediaTypeRecord.h"
#include "MixSummary.h"
#include "SlimSync.h"
#include "UniqueResource.h"
#include "WavWriter.h"

// {0E25A084-F7EA-4B26-9488-275BF8585492}
constexpr CLSID CLSID_TarnexWavSink = {
    0x0e25a084, 0xf7ea, 0x4b26, {0x94, 0x88, 0x27, 0x5b, 0xf8, 0x58, 0x54, 0x92}};

class WavSinkFilter;

// "In": accepts exactly the stream's PCM type; Receive writes the output.
class WavSinkPin : public InputPinCore {
public:
    WavSinkPin(WavSinkFilter* owner, CriticalSection* pinLock);

    HRESULT AcceptsType(const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override;
    // Offers tarnexmix's own allocator (SlimAllocator.h), else the platform's.
    HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** out) override;

private:
    WavSinkFilter* const sink;
};

// Writes the first `outputFrames` frames it receives to the writer, keeps the level of what it
// wrote, tells the gate how much output has arrived, and sets its completion event once all
// frames are written (or writing failed, which goes to `failure`). Audio beyond that is taken
// and dropped: the mixer passes no end of stream, so the count is what ends the output.
// Receive only queues a buffer it holds on to; a thread of the sink's own, running while the
// filter is not stopped, writes it, so that the mixer goes on mixing meanwhile. Stop ends that
// thread; buffers it has not written by then are let go.
// Born with no reference: hold it in a ComPtr from the start.
class WavSinkFilter : public FilterCore {
public:
    // The writer is open; it, the gate and the failure record outlive the filter. blockAlign:
    // the bytes of one frame of the type's format.
    WavSinkFilter(const MediaTypeRecord& type, std::uint32_t blockAlign, std::uint64_t outputFrames,
                  WavWriter& writer, DeliveryGate& gate, FirstFailure& failure);
    ~WavSinkFilter() override;

    LONG PinCount() override;
    PinCore* PinAt(LONG index) override;
    HRESULT STDMETHODCALLTYPE Pause() override;
    HRESULT STDMETHODCALLTYPE Stop() override;

    WavSinkPin* InputPin() { return &input; }
    const MediaTypeRecord& StreamType() const { return streamType; }
    // Manual reset; set once the output is complete or failed.
    HANDLE CompletionEvent() const { return completionEvent.Get(); }
    std::uint64_t FramesWritten() const { return framesWritten.load(); }
    // The level of the frames written so far.
    MixSummary Level() const;

private:
    friend class WavSinkPin;
    // A received buffer, held until it is written.
    struct Pending {
        Microsoft::WRL::ComPtr<IMediaSample> sample;
        const BYTE* data = nullptr;
        std::uint64_t frames = 0;
    };
    // More than the sink's allocator hands out, so that a full queue is rare.
    static constexpr std::size_t kQueueCapacity = 16;

    HRESULT Take(IMediaSample* sample, const BYTE* data, long length);
    void WriteQueued();
    // The frames to the file and the level; false (recorded) when writing failed.
    bool WriteFrames(const BYTE* data, std::uint64_t frames);
    // Under queueMutex: the output is complete or failed.
    void FinishLocked();
    void EndWriting();

    CriticalSection filterLock;
    WavSinkPin input;
    MediaTypeRecord streamType;
    const std::uint32_t blockAlign;
    const std::uint64_t outputFrames;
    WavWriter& writer;
    DeliveryGate& gate;
    FirstFailure& failure;
    const UniqueHandle completionEvent;
    std::atomic<std::uint64_t> framesWritten{0};

    // The queue between the mixer's thread and the writing thread, and what both read.
    mutable SlimMutex queueMutex;
    SlimCondition queueChanged;
    Pending queue[kQueueCapacity];
    std::size_t queueFirst = 0;
    std::size_t queueCount = 0;
    bool stopWriting = false;
    bool finished = false;
    bool writeFailed = false;
    std::uint64_t valuesReceived = 0;
    std::uint64_t framesTaken = 0;
    MixSummary level;
    std::thread writingThread;

    // The writing thread's own.
    MixSummary writtenLevel;
    std::unique_ptr<std::int16_t[]> scratch;
    std::size_t scratchValues = 0;
};

#endif
