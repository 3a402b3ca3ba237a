// The mixing engine as the filter uses it: the platform-free core, and around it what needs the
// platform: the private clock that paces producers, the wake-up event, the mixing thread and
// its way downstream.
#ifndef TARNEX_ENGINE_MIXERENGINE_H
#define TARNEX_ENGINE_MIXERENGINE_H

#include <windows.h>
#include <mmreg.h>
#include <strmif.h>

#include <wrl/client.h>

#include <atomic>

#include "EngineCore.h"
#include "MixOutput.h"
#include "UniqueResource.h"

// How the engine obtains its platform objects; tests replace them to make them fail.
struct EnginePlatform {
    // An unnamed auto-reset event, not signalled; null (with the last error) on failure.
    HANDLE (*createEvent)() = &CreatePlainEvent;
    // The system clock object.
    HRESULT (*createClock)(IReferenceClock** clock) = &CreateSystemClock;

    static HANDLE CreatePlainEvent();
    static HRESULT CreateSystemClock(IReferenceClock** clock);
};

class MixerEngine {
public:
    MixerEngine() = default;
    // Ends the mixing thread if it still runs.
    ~MixerEngine();
    MixerEngine(const MixerEngine&) = delete;
    MixerEngine& operator=(const MixerEngine&) = delete;

    // The private clock, the wake-up and pacing events, input 1's staging buffer and the mixing
    // thread, created held: it delivers to output, which must stay until EndThread. Returns the
    // first failure, never S_OK without all of them; the filter should then fail its
    // construction. Once only.
    HRESULT Initialize(MixOutput& output, const EnginePlatform& platform = EnginePlatform());

    // The buffer negotiation (see EngineCore::Prepare): E_INVALIDARG for an unusable byte rate
    // (nothing changes), E_OUTOFMEMORY (the engine is left without storage).
    HRESULT Prepare(const WAVEFORMATEX& format);
    // Lets the mixing thread run; later calls change nothing.
    HRESULT StartThread();
    // Asks the mixing thread to end and waits for it: a held thread ends at once, a running one
    // sees the request within one wait step (up to ten rounds of 200 ms are given), and only a
    // thread stuck in a call that never returns is ended by force. Before the output goes.
    void EndThread();
    bool ThreadStarted() const { return threadStarted.load(std::memory_order_acquire); }
    bool ThreadExited() const { return threadExited.load(std::memory_order_acquire); }
    // The mixing thread (null once ended), for looking at it.
    HANDLE Thread() const { return mixThread.Get(); }

    // The filter leaves the stopped state; the filter stops (both rings emptied, producers held
    // in their pacing wait let go).
    void BeginStreams();
    void EndStreams();

    // A sample on input k (IMemInputPin::Receive): counted, brought to input 0's rate (input 1),
    // stored, the mixing thread woken; the caller is then held for up to the sample's duration
    // while the ring is more than half full.
    //   E_FAIL: stopped. E_INVALIDARG: k is not 0 or 1. E_POINTER: no sample. S_FALSE: the
    //   input flushes. VFW_E_SAMPLE_REJECTED_EOS: its stream has ended. Nothing is stored then.
    //   S_OK otherwise; before the engine has storage the data is discarded and not counted.
    HRESULT Receive(int k, IMediaSample* sample);
    // End of stream on input k.
    void EndOfStream(int k);
    // BeginFlush and EndFlush on input k. Downstream is told when the first input begins to
    // flush and when the last ends; nothing taken before the flush follows the EndFlush.
    void BeginFlush(int k);
    void EndFlush(int k);

    // Seeking through the output (its IMediaSeeking): a seek begins (passes wait, downstream
    // flushes); input k restarts with silenceValues of silence in front, its new stream
    // expected to start at stream time expectedStart; the seek ends with the output at
    // positionValues and its stop at stopValues (kNoStop for none). NewSegment: input k's
    // source announces the segment its time stamps count from.
    void BeginSeek();
    void PrepareRestart(int k, int64_t silenceValues, REFERENCE_TIME expectedStart);
    void CancelRestart(int k) { core.CancelRestart(k); }
    void EndSeek(int64_t positionValues, int64_t stopValues);
    // Only the stop moves.
    void SetStop(int64_t stopValues);
    void NewSegment(int k, REFERENCE_TIME start);

    // IMixerControl: E_INVALIDARG for an index other than 0 and 1, a gain that is not a number
    // or an amount that is not finite; AdjustInputOffset VFW_E_NOT_CONNECTED before the engine
    // has storage and TARNEX_S_OFFSET_TOO_LARGE when a negative amount asks for more than the
    // input holds.
    HRESULT SetInputGain(LONG index, double gain);
    HRESULT AdjustInputOffset(LONG index, double amount);

    // IMixerDrift: E_INVALIDARG for a method other than TARNEX_RESAMPLE_FRAMES and
    // TARNEX_RESAMPLE_BANDLIMITED, E_POINTER (nothing written) for a null out-parameter.
    HRESULT SetResampling(LONG method);
    HRESULT GetResampling(LONG* method) const;
    HRESULT GetMeasuredRates(double* rate0, double* rate1) const;
    HRESULT GetRatio(double* ratio) const;
    HRESULT GetFrameCounts(LONGLONG* repeated, LONGLONG* dropped) const;
    // Settings loaded from a saved graph (EngineCore::LoadSettings).
    void LoadSettings(const MixerSettings& settings) { core.LoadSettings(settings); }
    void ApplyLoadedSettings() { core.ApplyWaitingSettings(); }

    // Lets the mixing thread look again whether a pass may run.
    void Wake();

    const EngineCore& Core() const { return core; }

private:
    static DWORD WINAPI MixThreadMain(void* engine);
    // After each signal, pass after pass while one may run and the previous was delivered.
    void RunMixing();
    // Until a signal comes while a pass may run; false once the thread is to end.
    bool WaitForPass();
    // Holds the caller of a receive on input k while its ring is over half full.
    void Pace(int k, REFERENCE_TIME now, REFERENCE_TIME duration, double fullness);

    // The core's output over the platform's: a pass's buffer is a media sample.
    class SampleOutput final : public PassOutput {
    public:
        void Attach(MixOutput& output) { mixOutput = &output; }
        bool Acquire() override;
        int16_t* Room(int32_t values) override;
        bool Deliver(int32_t values) override;
        void Release() override;
        void EndOfStream() override;
        void BeginFlush() override;
        void EndFlush() override;

    private:
        MixOutput* mixOutput = nullptr;
        // Between Acquire and Deliver or Release; the mixing thread's alone.
        Microsoft::WRL::ComPtr<IMediaSample> sample;
    };

    EngineCore core;
    SampleOutput output;

    // Receives and ends of stream wake the mixing thread.
    UniqueHandle wakeEvent;
    UniqueHandle pacingEvents[2];
    // For the receive path's time reading and pacing only; not the graph's sync source. Goes
    // before the pacing events (declared after them): its pending advises set them.
    Microsoft::WRL::ComPtr<IReferenceClock> clock;

    UniqueHandle mixThread;
    std::atomic<bool> threadStarted{false};
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> threadExited{false};
};

#endif
