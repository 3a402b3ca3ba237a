// The mixing engine as the filter uses it, and all the filter reaches of it: the platform-free
// core, and around it what needs the platform: the receive path with the private clock that
// paces producers, the mixing thread and its way downstream.
#ifndef TARNEX_ENGINE_MIXERENGINE_H
#define TARNEX_ENGINE_MIXERENGINE_H

#include <windows.h>
#include <mmreg.h>
#include <strmif.h>

#include <wrl/client.h>

#include <atomic>

#include "EngineCore.h"
#include "StreamClock.h"
#include "MixingThread.h"
#include "SampleOutput.h"
#include "StreamingOutput.h"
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

// Where the output stands, as seeking through it needs it: positions in values of the output's
// timeline, at the agreed format's frames per second (0 before a negotiation) of channelValues
// values each.
struct OutputPlace {
    bool hasStorage = false;
    int64_t positionValues = 0;
    int64_t stopValues = kNoStop;
    int64_t netOffsetValues[2] = {0, 0};
    double framesPerSecond = 0.0;
    int64_t channelValues = 1;
};

class MixerEngine {
public:
    MixerEngine();
    // Ends the mixing thread if it still runs.
    ~MixerEngine() { EndThread(); }
    MixerEngine(const MixerEngine&) = delete;
    MixerEngine& operator=(const MixerEngine&) = delete;

    // The private clock, the wake-up and pacing events, input 1's staging buffer and the mixing
    // thread, created held: it delivers to output, which must stay until EndThread. Returns the
    // first failure, never S_OK without all of them; the filter should then fail its
    // construction. Once only.
    HRESULT Initialize(StreamingOutput& output,
                       const EnginePlatform& platform = EnginePlatform());

    // The buffer negotiation (see EngineCore::Prepare): E_INVALIDARG for an unusable byte rate
    // (nothing changes), E_OUTOFMEMORY (the engine is left without storage).
    HRESULT Prepare(const WAVEFORMATEX& format);
    // The mixing thread (MixingThread): Start lets it run, End ends it (before the output goes).
    HRESULT StartThread() { return mixing.Start(); }
    void EndThread() { mixing.End(); }
    bool ThreadStarted() const { return mixing.Started(); }
    bool ThreadExited() const { return mixing.Exited(); }
    HANDLE Thread() const { return mixing.Handle(); }

    // The filter leaves the stopped state; the filter stops (both rings emptied, producers held
    // in their pacing wait let go).
    void BeginStreams() { core.BeginStreams(); }
    void EndStreams();
    // The filter starts running on the graph's clock (null: none) from start: live or not, each
    // input's upstream a live push source or not (one that is is never held back by pacing
    // while live), and the largest latency upstream reports (100 ns units). StopRunning: it
    // pauses or stops; no deadline passes until it runs again.
    void StartRunning(IReferenceClock* graphClock, REFERENCE_TIME start, bool live,
                      const bool (&liveUpstream)[2], REFERENCE_TIME upstreamLatency);
    void StopRunning();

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
    void BeginSeek() { core.BeginSeek(output); }
    void PrepareRestart(int k, int64_t silenceValues, REFERENCE_TIME expectedStart)
    {
        core.PrepareRestart(k, silenceValues, expectedStart);
    }
    void CancelRestart(int k) { core.CancelRestart(k); }
    void EndSeek(int64_t positionValues, int64_t stopValues);
    // Only the stop moves.
    void SetStop(int64_t stopValues);
    void NewSegment(int k, REFERENCE_TIME start) { core.NewSegment(k, start); }
    OutputPlace Place() const;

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
    // IMixerLive: E_INVALIDARG for a mode or duration it does not know, or an index other than
    // 0 and 1; E_POINTER (nothing written) for a null out-parameter.
    HRESULT SetLiveMode(LONG mode);
    HRESULT GetLiveMode(LONG* mode) const;
    HRESULT IsLive(BOOL* live) const;
    HRESULT SetPassDuration(LONG milliseconds);
    HRESULT GetPassDuration(LONG* setting, LONG* inForce) const;
    HRESULT GetLatency(LONGLONG* latency) const;
    HRESULT GetInputCounts(LONG index, LONGLONG* gapFrames, LONGLONG* lateFrames) const;
    // Settings loaded from a saved graph, and those to save (EngineCore::LoadSettings).
    void LoadSettings(const MixerSettings& settings) { core.LoadSettings(settings); }
    void ApplyLoadedSettings() { core.ApplyWaitingSettings(); }
    MixerSettings Settings() const { return core.Settings(); }

    // Lets the mixing thread look again whether a pass may run.
    void Wake() { mixing.Wake(); }

    // What the core holds, for the tests and benchmarks to look at.
    const EngineCore& Core() const { return core; }

private:
    // Holds the caller of a receive on input k while its ring is over half full.
    void Pace(int k, REFERENCE_TIME now, REFERENCE_TIME duration, double fullness);

    EngineCore core;
    SampleOutput output;
    StreamClock graphClock;
    // Whether input k's upstream is a live push source, while live; set as the filter starts
    // running, read by the receive path.
    std::atomic<bool> unpaced[2] = {{false}, {false}};

    UniqueHandle pacingEvents[2];
    // For the receive path's time reading and pacing only; not the graph's sync source. Goes
    // before the pacing events (declared after them): its pending advises set them.
    Microsoft::WRL::ComPtr<IReferenceClock> clock;

    // Last: it ends before anything it uses goes.
    MixingThread mixing;
};

#endif
