// The mixing engine's state and rules, without a platform call. This coordinates the parts:
// each input's stream (InputStream), the output's timeline (OutputTimeline), the rate
// accounting (RateAccounting), input 1's resampling (Input1Resampling), the mixing pass
// (MixingPass), and the flushes and seeks that hold the passes (FlushAndSeek). Each part says what
// it owns and which lock guards it; the rules that take more than one part are here.
//
// Locks, in the order they are taken: the flush lock (FlushAndSeek), the delivery lock and the
// storage lock (MixingPass), the resampling lock (Input1Resampling), then the rate lock
// (RateAccounting) and the ring lock below, never both. No lock is held while waiting on an
// event, and only the delivery lock across a call downstream.
#ifndef TARNEX_ENGINE_ENGINECORE_H
#define TARNEX_ENGINE_ENGINECORE_H

#include <atomic>
#include <cstdint>
#include <vector>

#include "FlushAndSeek.h"
#include "EngineLock.h"
#include "Input1Resampling.h"
#include "InputStream.h"
#include "LivePlacement.h"
#include "LiveTiming.h"
#include "MixingPass.h"
#include "OutputTimeline.h"
#include "PassOutput.h"
#include "PassShape.h"
#include "RateAccounting.h"
#include "ResampleMethod.h"
#include "SettingsRecord.h"

// Every operation may be called from any thread: the core takes its own locks. Indexes other
// than 0 and 1 are refused or change nothing. Durations are in 100 ns units.
class EngineCore {
public:
    EngineCore();
    EngineCore(const EngineCore&) = delete;
    EngineCore& operator=(const EngineCore&) = delete;

    // Obtains input 1's staging buffer; false for lack of memory.
    bool Initialize() { return input1.Initialize(); }

    enum class Preparation { Ready, UnusableRate, OutOfMemory };
    // The buffer negotiation for a format: both rings get new storage of 32 seconds (16 x
    // avgBytesPerSec values), emptied, and the mixing pass as much scratch; the gains go back to
    // 0.5, the rate accounting and resampling start afresh, and ended inputs take data again. A
    // receive or pass under way stores or takes nothing of the old storage. UnusableRate (a
    // byte rate of 0 or above kMaxAvgBytesPerSec): nothing changes. OutOfMemory: the engine is
    // left without storage, and every operation knows to do nothing.
    Preparation Prepare(uint32_t avgBytesPerSec, uint32_t blockAlign);

    // The filter leaves the stopped state: both inputs begin a new stream (receives are taken,
    // ended marks and the delivered end are cleared).
    void BeginStreams();
    // The filter stops: receives are refused, and both rings are emptied with the net offsets,
    // so a stopped filter holds no data. An offset set afterwards applies to the next run; a
    // second stop changes nothing.
    void EndStreams();

    enum class Admission { Open, Stopped, Flushing, Ended, WithoutStorage };
    // What a receive on input k may do now, and the generation its storing belongs to: taken
    // before the state is looked at, so that a stop, flush or negotiation after this moment
    // keeps the block out of the rings.
    struct Ticket {
        Admission admission = Admission::Stopped;
        uint32_t generation = 0;
    };
    Ticket Admit(int k) const;
    // Counts count values over duration on input k and appends them to its ring, input 1 first
    // brought to input 0's measured rate (unchanged until input 0 has one). Nothing is counted
    // or stored once the ticket's generation has passed. Returns the ring's fullness afterwards
    // (0 to 1). One thread at a time per input, as the platform delivers.
    // The first skip values are counted but left out (see AlignRestart).
    double Store(int k, const Ticket& ticket, const int16_t* values, int32_t count,
                 int64_t duration, int32_t skip = 0);

    // End of stream on input k: true when the input is now ended (it contributes what its ring
    // holds, then silence). Nothing while stopped or while the input flushes. Input 1's
    // band-limited resampling first hands on the frames it still holds back.
    bool EndStream(int k);
    // A flush of input k starts: its ring is emptied and its end cleared, and no pass runs until
    // it is over. Downstream is told, unless it already flushes (which also releases a pass
    // blocked in a downstream Receive).
    void BeginFlush(int k, PassOutput& output);
    // The flush of input k is over. Once neither input flushes nor a seek holds the passes,
    // downstream's flush ends, after any pass that took its values before the flush has been
    // delivered (downstream, still flushing, refuses it at once), so nothing from before the
    // flush follows the EndFlush. True then: what the other input holds may be mixed now.
    bool EndFlush(int k, PassOutput& output);

    // Seeking. Positions count values of the output's timeline, all channels together.
    // A seek begins: no pass runs until it ends, and downstream is told to flush when streaming
    // (a flush of an input within it adds nothing).
    void BeginSeek(PassOutput& output) { boundaries.BeginSeek(output); }
    // Input k restarts at the seek: its buffered audio goes when its source flushes (or, while
    // stopped, when the filter next leaves the stopped state), and silenceValues of silence come
    // before its new stream, whose first frame is expected at stream time expectedStart (100 ns,
    // as the source's new segment and time stamps give it): a stream that starts earlier loses
    // what comes before, one that starts later gets silence in front.
    void PrepareRestart(int k, int64_t silenceValues, int64_t expectedStart);
    // Input k does not restart after all: its source refused to move.
    void CancelRestart(int k);
    // The seek ends: the output is at positionValues, and ends at stopValues (kNoStop: with its
    // inputs); passes may run again, and downstream's flush ends once no input flushes. An input
    // whose source did not flush restarts now.
    void EndSeek(int64_t positionValues, int64_t stopValues, PassOutput& output)
    {
        boundaries.EndSeek(positionValues, stopValues, output);
    }
    // Only the stop moves (kNoStop: none); an output already past it ends at once.
    void SetStop(int64_t stopValues);
    // The segment input k's source announces: the stream time its time stamps count from.
    void NewSegment(int k, int64_t start);
    // Aligns the first block of input k after a restart (ticket as for Store, start: the block's
    // time stamp, or none) with where its stream was expected to start: returns how many of its
    // values to leave out, having put silence in front where it starts late. A stamp whose place
    // cannot be represented is taken as none.
    int32_t AlignRestart(int k, const Ticket& ticket, const int64_t* start, int32_t count);

    // The pass that may run now, at stream time now (kNoTime: no deadline counts), from the
    // fills and marks as they stand (without the lock it only says whether to try one, and
    // whether a buffer is needed).
    PassShape PlanPass(int64_t now = kNoTime) const { return pass.Plan(now); }
    // While live, the stream time by which the next pass runs whatever the inputs hold (kNoTime:
    // none is due yet).
    int64_t NextDeadline() const { return pass.NextDeadline(); }
    // Takes the pass that may run now, under the locks: each input's values (an input holding
    // fewer contributes silence for the rest), mixed with the gains, clipped and truncated, into
    // the destination's room. A pass with values needs a destination that takes them; one that
    // ends the stream is claimed here, once. Returns the pass taken, or none (rings untouched).
    PassShape TakePass(PassDestination* destination) { return pass.Take(destination); }
    // One pass of the mixing thread, from the buffer to the delivery (and the end of the stream
    // after the last). True when another may follow at once: this one was delivered, or found it
    // needed a buffer it had not asked for. A buffer that cannot be had, a pass that cannot be
    // mixed or delivered, and the end of the stream go back to waiting.
    bool RunPass(PassOutput& output, int64_t now = kNoTime) { return pass.Run(output, now); }

    // Gain of input k, clamped to 0 .. 1; false (nothing stored) for a gain that is not a number.
    bool SetGain(int k, double gain);
    enum class Offset { Moved, TooLarge, WithoutStorage };
    // Moves input k by trunc(|amount| x avgBytesPerSec) values, taken down to whole frames: a
    // negative amount drops its oldest values (TooLarge, changing nothing, when it holds fewer),
    // a positive one delays it by silence (at most the ring's capacity). amount must be finite.
    Offset AdjustOffset(int k, double amount);

    // How input 1 is resampled; false (nothing changes) for a value that names no method. The
    // choice holds until changed, across negotiations, stops, flushes and seeks. Input 1's next
    // block takes it up; a change while streaming hands over without a gap or a repeat.
    bool SetResampleMethod(ResampleMethod method) { return input1.SetMethod(method); }
    ResampleMethod ResampleMethodInUse() const { return input1.Method(); }
    // Frames per second measured on input k since the last negotiation; 0 until known.
    double MeasuredFrameRate(int k) const;
    // The ratio (output frames per input frame) input 1's latest block was resampled with;
    // 1.0 until one was, after each negotiation.
    double CurrentRatio() const { return input1.CurrentRatio(); }
    // Counted by the frame method since the last negotiation: output frames that take the same
    // input frame as the one before them, and input frames that no output frame takes.
    int64_t RepeatedFrames() const { return input1.RepeatedFrames(); }
    int64_t DroppedFrames() const { return input1.DroppedFrames(); }
    // Whether the mixer runs live, and how much one output buffer holds (LiveTiming): false
    // (nothing stored) for a mode or a pass duration it does not know. Both hold until changed,
    // across negotiations, stops, flushes and seeks.
    bool SetLiveMode(LiveMode mode) { return live.SetMode(mode); }
    LiveMode LiveModeSetting() const { return live.Mode(); }
    bool SetPassSetting(int32_t milliseconds) { return live.SetPassSetting(milliseconds); }
    int32_t PassSetting() const { return live.PassSetting(); }
    // The filter starts running: whether the mixer is live until it stops, and the largest
    // latency its upstream reports (100 ns units). The live output's timeline starts afresh,
    // and the gap and late counts from 0.
    void StartRunning(bool isLive, int64_t upstreamLatency);
    // While live, input k's next block (ticket as for Store) is placed by its start stamp (null:
    // unstamped, it follows on) and the platform's discontinuity flag (see LivePlacement); an
    // estimated start only begins the output's timeline.
    void Place(int k, const Ticket& ticket, const int64_t* start, bool discontinuity,
               bool estimated = false);
    // Whether the mixer is live now; the pass duration and latency in force (100 ns units); the
    // gap and late frames of input k since the filter last started running.
    bool Live() const { return live.Live(); }
    int32_t PassMilliseconds() const { return live.PassMilliseconds(); }
    int64_t Latency() const { return live.Latency(); }
    int64_t GapFrames(int k) const { return IsInput(k) ? live.GapFrames(k) : 0; }
    int64_t LateFrames(int k) const { return IsInput(k) ? live.LateFrames(k) : 0; }

    // Settings loaded from a saved graph: the gains and offsets take the place of the next
    // negotiation's 0.5 and none, for that negotiation only (a delay as silence, a skip as the
    // first values of the input's stream left out); the method, live mode and pass duration
    // hold from now on. Settings() gives them while they wait, and otherwise the gains and net
    // offsets in force.
    void LoadSettings(const MixerSettings& settings);
    MixerSettings Settings() const;
    // Applies waiting settings, once, to a negotiation just completed (which may have prepared
    // more than once, an allocator having been refused).
    void ApplyWaitingSettings();

    // What the engine holds, for the filter, the tools and the tests.
    bool HasStorage() const { return pass.HasStorage(); }
    uint32_t AvgBytesPerSec() const { return avgBytesPerSec.load(std::memory_order_relaxed); }
    // Frames of the format per second (0 before a negotiation) and values per frame.
    double FramesPerSecond() const;
    int64_t ChannelValues() const;
    bool Streaming() const { return timeline.Streaming(); }
    int32_t BufferedValues(int k) const { return IsInput(k) ? inputs[k].Ring().FillCount() : 0; }
    int32_t RingCapacity(int k) const;
    int32_t ScratchValues() const { return pass.ScratchValues(); }
    double Gain(int k) const { return IsInput(k) ? pass.Gain(k) : 0.0; }
    double ReceivedValues(int k) const { return IsInput(k) ? rates.Values(k) : 0.0; }
    double ReceivedDuration(int k) const { return IsInput(k) ? rates.Duration(k) : 0.0; }
    bool InputEnded(int k) const { return IsInput(k) && inputs[k].Ended(); }
    bool InputFlushing(int k) const { return IsInput(k) && inputs[k].Flushing(); }
    bool OutputEnded() const { return timeline.EndDelivered(); }
    // The output's position (the next value it delivers) and stop, in values; the net shift of
    // input k by AdjustOffset since the last negotiation, in values (positive: delayed).
    int64_t OutputPosition() const { return timeline.Position(); }
    int64_t StopPosition() const { return timeline.Stop(); }
    int64_t NetOffset(int k) const { return IsInput(k) ? inputs[k].NetOffset() : 0; }
    uint32_t BlockAlign() const { return blockAlignBytes.load(std::memory_order_relaxed); }
    int32_t FrameValues() const { return input1.FrameValues(); }
    double ResamplePosition() const { return input1.Position(); }
    // A copy of what input k holds, oldest first, leaving it there.
    std::vector<int16_t> CopyBuffered(int k) const;

private:
    static bool IsInput(int k) { return k == 0 || k == 1; }
    // The ring's fullness of input k, taken under ringLock.
    double FullnessOf(int k) const;

    // Guards both inputs' streams (rings, positions, marks, restarts) and the output's timeline,
    // and the waiting settings below. Taken last: after the storage and resampling locks.
    mutable EngineLock ringLock;
    InputStream inputs[2];
    OutputTimeline timeline;
    RateAccounting rates;
    LiveTiming live;
    LivePlacement placement;
    Input1Resampling input1;
    MixingPass pass;
    FlushAndSeek boundaries;

    // The format of the last negotiation: written by it, read anywhere.
    std::atomic<uint32_t> avgBytesPerSec{0};
    std::atomic<uint32_t> blockAlignBytes{4};
    // Loaded settings waiting for the next negotiation. Under ringLock.
    bool settingsWaiting = false;
    MixerSettings waitingSettings;
};

#endif
