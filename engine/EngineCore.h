// The mixing engine's state and rules, without a platform call: both inputs' rings and rate
// accounting, input 1's resampling, the gains, the stream boundaries and the mixing pass.
#ifndef TARNEX_ENGINE_ENGINECORE_H
#define TARNEX_ENGINE_ENGINECORE_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "EngineLock.h"
#include "PassShape.h"
#include "ResampleMethod.h"
#include "SampleRing.h"
#include "SincResampler.h"
#include "SettingsRecord.h"

// Input 1's resampled frames are staged here on their way to ring 1: 1,920,000 32-bit frames.
constexpr int32_t kResampleBufferValues = 3840000;

// Where a mixing pass writes its values. Asked once the pass knows how many, with the pass's
// locks held; null when it cannot take them.
class PassDestination {
public:
    virtual int16_t* Room(int32_t values) = 0;

protected:
    ~PassDestination() = default;
};

// Where the engine's output goes: buffers for the mixing passes, and the stream notifications.
// Acquire, Room, Deliver and Release are called by the mixing thread alone, in that order (Room
// between an Acquire and its Deliver or Release); the notifications may come from any thread.
class PassOutput : public PassDestination {
public:
    // An empty buffer for the next pass; false when none can be had now.
    virtual bool Acquire() = 0;
    // Sends the acquired buffer downstream with values values in it; false when it was not
    // taken. The buffer is given back either way.
    virtual bool Deliver(int32_t values) = 0;
    // Gives the acquired buffer back unsent.
    virtual void Release() = 0;
    virtual void EndOfStream() = 0;
    virtual void BeginFlush() = 0;
    virtual void EndFlush() = 0;

protected:
    ~PassOutput() = default;
};

// Every operation may be called from any thread: the core takes its own locks (the ring lock
// for the rings and the stream marks, the rate lock for the accounting, the storage lock while a
// pass or a negotiation uses the storage). Indexes other than 0 and 1 are refused or change
// nothing. Durations are in 100 ns units.
class EngineCore {
public:
    EngineCore() = default;
    EngineCore(const EngineCore&) = delete;
    EngineCore& operator=(const EngineCore&) = delete;

    // Obtains input 1's staging buffer; false for lack of memory.
    bool Initialize();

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
    // it is over. Downstream is told when the first input begins to flush (which also releases a
    // pass blocked in a downstream Receive).
    void BeginFlush(int k, PassOutput& output);
    // The flush of input k is over. Once no input flushes, downstream is told, after any pass
    // that took its values before the flush has been delivered (downstream, still flushing,
    // refuses it at once), so nothing from before the flush follows the EndFlush. True then:
    // what the other input holds may be mixed now.
    bool EndFlush(int k, PassOutput& output);

    // Seeking. Positions count values of the output's timeline, all channels together.
    // A seek begins: no pass runs until it ends, and downstream is told to flush (when
    // streaming; a flush of an input within it adds nothing).
    void BeginSeek(PassOutput& output);
    // Input k restarts at the seek: its buffered audio goes when its source flushes (or, while
    // stopped, when the filter next leaves the stopped state), and silenceValues of silence come
    // before its new stream, whose first frame is expected at stream time expectedStart (100 ns,
    // as the source's new segment and time stamps give it): a stream that starts earlier loses
    // what comes before, one that starts later gets silence in front.
    void PrepareRestart(int k, int64_t silenceValues, int64_t expectedStart);
    // Input k does not restart after all: its source refused to move.
    void CancelRestart(int k);
    // The seek ends: the output is at positionValues, and ends at stopValues (kNoStop: with its
    // inputs); passes may run again (downstream is told the flush is over). An input whose
    // source did not flush restarts now.
    void EndSeek(int64_t positionValues, int64_t stopValues, PassOutput& output);
    // Only the stop moves (kNoStop: none); an output already past it ends at once.
    void SetStop(int64_t stopValues);
    // The segment input k's source announces: the stream time its time stamps count from.
    void NewSegment(int k, int64_t start);
    // Aligns the first block of input k after a restart (ticket as for Store, start: the block's
    // time stamp, or none) with where its stream was expected to start: returns how many of its
    // values to leave out, having put silence in front where it starts late.
    int32_t AlignRestart(int k, const Ticket& ticket, const int64_t* start, int32_t count);

    // The pass that may run now, from the fills and marks as they stand (without the lock it
    // only says whether to try one, and whether a buffer is needed).
    PassShape PlanPass() const;
    // Takes the pass that may run now, under the locks: each input's values (an input holding
    // fewer contributes silence for the rest), mixed with the gains, clipped and truncated, into
    // the destination's room. A pass with values needs a destination that takes them; one that
    // ends the stream is claimed here, once. Returns the pass taken, or none (rings untouched).
    PassShape TakePass(PassDestination* destination);
    // One pass of the mixing thread, from the buffer to the delivery (and the end of the stream
    // after the last). True when another may follow at once: this one was delivered, or found it
    // needed a buffer it had not asked for. A buffer that cannot be had, a pass that cannot be
    // mixed or delivered, and the end of the stream go back to waiting.
    bool RunPass(PassOutput& output);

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
    bool SetResampleMethod(ResampleMethod method);
    ResampleMethod ResampleMethodInUse() const;
    // Frames per second measured on input k since the last negotiation; 0 until known.
    double MeasuredFrameRate(int k) const;
    // The ratio (output frames per input frame) input 1's latest block was resampled with;
    // 1.0 until one was, after each negotiation.
    double CurrentRatio() const;
    // Counted by the frame method since the last negotiation: output frames that take the same
    // input frame as the one before them, and input frames that no output frame takes.
    int64_t RepeatedFrames() const { return repeatedFrames.load(std::memory_order_relaxed); }
    int64_t DroppedFrames() const { return droppedFrames.load(std::memory_order_relaxed); }
    // Settings loaded from a saved graph: the gains and offsets take the place of the next
    // negotiation's 0.5 and none, for that negotiation only (a delay as silence, a skip as the
    // first values of the input's stream left out). Settings() gives them while they wait,
    // and otherwise the gains and net offsets in force.
    void LoadSettings(const MixerSettings& settings);
    MixerSettings Settings() const;
    // Applies waiting settings, once, to a negotiation just completed (which may have prepared
    // more than once, an allocator having been refused).
    void ApplyWaitingSettings();

    // What the engine holds, for the filter, the tools and the tests.
    bool HasStorage() const { return storageReady.load(std::memory_order_acquire); }
    uint32_t AvgBytesPerSec() const { return avgBytesPerSec.load(std::memory_order_relaxed); }
    // Frames of the format per second (0 before a negotiation) and values per frame.
    double FramesPerSecond() const;
    int64_t ChannelValues() const;
    bool Streaming() const { return streaming.load(); }
    int32_t BufferedValues(int k) const;
    int32_t RingCapacity(int k) const;
    int32_t ScratchValues() const;
    double Gain(int k) const;
    double ReceivedValues(int k) const;
    double ReceivedDuration(int k) const;
    bool InputEnded(int k) const;
    bool InputFlushing(int k) const;
    bool OutputEnded() const { return endOfStreamDelivered.load(); }
    // The output's position (the next value it delivers) and stop, in values; the net shift of
    // input k by AdjustOffset since the last negotiation, in values (positive: delayed).
    int64_t OutputPosition() const { return outputPosition.load(); }
    int64_t StopPosition() const { return stopPosition.load(); }
    int64_t NetOffset(int k) const;
    uint32_t BlockAlign() const { return blockAlignBytes.load(std::memory_order_relaxed); }
    int32_t FrameValues() const { return frameValues.load(std::memory_order_relaxed); }
    double ResamplePosition() const { return resamplePosition.load(std::memory_order_relaxed); }
    // A copy of what input k holds, oldest first, leaving it there.
    std::vector<int16_t> CopyBuffered(int k) const;

private:
    // Frames the band-limited resampler looks ahead (and back): half its taps. A switch of
    // method hands over across so many frames.
    static constexpr int32_t kHandoverFrames = SincResampler::kSincTaps / 2;

    static bool IsInput(int k) { return k == 0 || k == 1; }
    int32_t Chunk() const;
    // Throws away what input k holds and moves its generation on. Under ringLock.
    void DiscardInput(int k);
    bool IsCurrent(int k, uint32_t generation) const;
    bool StartFlush(int k);
    bool FinishFlush(int k);
    double Fullness(int k) const; // under ringLock
    double StoreResampled(const Ticket& ticket, const int16_t* values, int32_t count);
    // Input 1's resampling steps, under resampleLock; each writes to ring 1 only within the
    // generation given, and returns false once it has passed.
    bool StoreFrames(uint32_t generation, const int16_t* values, int32_t count, double ratio);
    // The frame method on a mono block: the value held from the block before goes first, and
    // a last value without its pair is held. values and count are moved past a held value used.
    bool StoreHeldValue(uint32_t generation, const int16_t*& values, int32_t& count, double ratio);
    void HoldLastValue(const int16_t* values, int32_t count);
    void EndHeldValue();
    bool StoreBandLimited(uint32_t generation, const int16_t* values, int32_t frames, double ratio);
    // The method input 1's block is resampled with at this ratio.
    ResampleMethod MethodFor(double ratio) const;
    // Starts the band-limited resampling afresh on input that begins startFrames frames before
    // the output's next position.
    void StartBandLimited(double startFrames, double ratio);
    // Hands on the frames the band-limited resampling holds back, from the values given (the
    // next frames of the stream, at most kHandoverFrames) and silence after them.
    bool DrainBandLimited(uint32_t generation, const int16_t* values, int32_t frames, double ratio);

    // The flushes of the two inputs one at a time, so downstream hears one BeginFlush and one
    // EndFlush. Taken before deliveryLock.
    EngineLock flushLock;
    // Held by a pass from taking its values to delivering them, and by the end of a flush while
    // it tells downstream, so that nothing read before a flush goes downstream after it. Taken
    // before storageLock.
    EngineLock deliveryLock;
    // Guards both rings' contents and positions, and the stream marks below.
    mutable EngineLock ringLock;
    SampleRing rings[2];
    // Each input writes only its own pair; input 1 reads both under it: a pair read half-updated
    // would give a ratio off 1 for equal rates.
    mutable EngineLock rateLock;
    std::atomic<double> receivedValues[2] = {{0.0}, {0.0}};
    std::atomic<double> receivedDuration[2] = {{0.0}, {0.0}};
    // Held by a pass from reading the rings to the end of its mixing, and by a negotiation, so
    // scratch is never replaced under a pass. Taken before ringLock.
    EngineLock storageLock;
    std::unique_ptr<int16_t[]> mixScratch[2];
    std::atomic<int32_t> mixScratchValues{0};
    std::atomic<bool> storageReady{false};
    std::atomic<uint32_t> avgBytesPerSec{0};
    std::atomic<double> gains[2] = {{0.5}, {0.5}};

    // Input 1's resampling: the staging buffer (used by input 1's receive only), values per
    // frame, and where the next output frame lies relative to the next block of input 1.
    std::unique_ptr<int16_t[]> resampleBuffer;
    std::atomic<int32_t> frameValues{2};
    std::atomic<double> resamplePosition{0.0};
    std::atomic<int32_t> chosenMethod{static_cast<int32_t>(ResampleMethod::Frames)};
    std::atomic<double> currentRatio{1.0};
    std::atomic<int64_t> repeatedFrames{0};
    std::atomic<int64_t> droppedFrames{0};
    // Input 1's band-limited resampling, and the method its stream runs with: held by input 1's
    // storing from start to end (its end of stream included), and by a negotiation replacing
    // the resampler. Taken before rateLock and ringLock.
    EngineLock resampleLock;
    struct Input1Resampling {
        // Made by the negotiation for the format's channels; silence of kHandoverFrames frames.
        std::unique_ptr<SincResampler> sinc;
        std::unique_ptr<int16_t[]> silence;
        // The stream the state below belongs to: none, or the generation it began in.
        bool started = false;
        uint32_t generation = 0;
        ResampleMethod method = ResampleMethod::Frames;
        // The band-limited output's first frames, which lie before where it takes over.
        int64_t framesToDrop = 0;
        // Mono: the frame method takes values in pairs, so a block of odd length leaves its last
        // value to begin the next block's first pair (or to end the stream).
        bool mono = false;
        bool holdsValue = false;
        int16_t heldValue = 0;
    };
    Input1Resampling input1;

    // Written under ringLock; the pass plan reads them without it.
    std::atomic<bool> streaming{false};
    std::atomic<bool> inputEnded[2] = {{false}, {false}};
    std::atomic<bool> inputFlushing[2] = {{false}, {false}};
    std::atomic<bool> endOfStreamDelivered{false};
    // Moves on whenever an input's buffered audio is thrown away (a stop, a flush of that input,
    // a negotiation): a receive stores and counts only within the generation it began in.
    std::atomic<uint32_t> inputGeneration[2] = {{0}, {0}};
    // A seek in progress holds the passes, as a flush does.
    std::atomic<bool> seeking{false};

    std::atomic<uint32_t> blockAlignBytes{4};
    std::atomic<int64_t> outputPosition{0};
    std::atomic<int64_t> stopPosition{kNoStop};
    std::atomic<int64_t> netOffset[2] = {{0}, {0}};
    // A restart waiting for the input's flush, and the check of its first block; under ringLock.
    struct Restart {
        bool pending = false;
        bool aligning = false;
        int64_t silenceValues = 0;
        int64_t expectedStart = 0;
        int64_t segmentStart = 0;
    };
    Restart restarts[2];
    // Loaded settings waiting for the next negotiation. Under ringLock.
    bool settingsWaiting = false;
    MixerSettings waitingSettings;
    // Empties input k and puts its restart's silence in. Under ringLock.
    void ApplyRestart(int k);
};

#endif
