// The mixing pass: when one may run, taking its values from both inputs' rings, mixing them with
// the gains into a buffer, and delivering it; the last pass ends the stream.
//
// Owns the mixing scratch, the gains and whether the engine has storage. Two locks of its own:
// the delivery lock, held by a pass from taking its values to delivering them and by the end of
// a flush or seek while it tells downstream (BetweenDeliveries), so that nothing read before a
// flush goes downstream after it; and the storage lock, held by a pass from reading the rings to
// the end of its mixing and by a negotiation (WithoutPasses), so that scratch is never replaced
// under a pass. The delivery lock is taken before the storage lock, the storage lock before the
// engine's ring lock, which guards the streams and the timeline the pass reads and moves.
#ifndef TARNEX_ENGINE_MIXINGPASS_H
#define TARNEX_ENGINE_MIXINGPASS_H

#include <atomic>
#include <cstdint>
#include <memory>

#include "EngineLock.h"
#include "PassOutput.h"
#include "PassShape.h"

class InputStream;
class LivePlacement;
class LiveTiming;
class OutputTimeline;

// No stream time: the clock is not read (not live, or no clock).
constexpr int64_t kNoTime = INT64_MIN;

class MixingPass {
public:
    // ringLock guards inputs, timeline and placement; all of them and timing outlive the pass.
    MixingPass(EngineLock& ringLock, InputStream (&inputs)[2], OutputTimeline& timeline,
               LiveTiming& timing, LivePlacement& placement);
    MixingPass(const MixingPass&) = delete;
    MixingPass& operator=(const MixingPass&) = delete;

    // Runs step with no pass under way and none starting (a negotiation replacing storage).
    template <class Step>
    void WithoutPasses(Step&& step)
    {
        EngineLockGuard storageGuard(storageLock);
        step();
    }
    // Runs step with no pass between taking its values and delivering them.
    template <class Step>
    void BetweenDeliveries(Step&& step)
    {
        EngineLockGuard deliveryGuard(deliveryLock);
        step();
    }

    // Within WithoutPasses: scratch for passes of up to capacity values each, for a format of
    // avgBytesPerSec bytes and framesPerSecond frames of channelValues values a second; false for
    // lack of memory (no scratch then). Release leaves none.
    bool Allocate(int32_t capacity, uint32_t avgBytesPerSec, double framesPerSecond,
                  int32_t channelValues);
    void Release();
    // Within WithoutPasses: whether the rings and scratch hold storage, so passes may run.
    void SetStorageReady(bool ready) { storageReady.store(ready, std::memory_order_release); }
    bool HasStorage() const { return storageReady.load(std::memory_order_acquire); }
    int32_t ScratchValues() const { return HasStorage() ? scratchValues.load() : 0; }

    // Gain of input k, already clamped to 0 .. 1.
    void SetGain(int k, double gain) { gains[k].store(gain, std::memory_order_relaxed); }
    double Gain(int k) const { return gains[k].load(std::memory_order_relaxed); }

    // Values of one pass: the pass duration in force, in whole frames (exactly one second's
    // chunk at 1000 ms).
    int32_t ChunkValues() const;
    // The pass that may run now, at stream time now (kNoTime: no deadline has come), from the
    // fills and marks as they stand (without the ring lock it only says whether to try one, and
    // whether a buffer is needed).
    PassShape Plan(int64_t now = kNoTime) const;
    // Takes the pass that may run now (see EngineCore::TakePass); while live, its stamps
    // (*stamped says whether there are any).
    PassShape Take(PassDestination* destination, int64_t now = kNoTime,
                   PassStamps* stamps = nullptr, bool* stamped = nullptr);
    // One pass of the mixing thread (see EngineCore::RunPass).
    bool Run(PassOutput& output, int64_t now = kNoTime);
    // While live, the stream time by which the next pass runs whatever the inputs hold; kNoTime
    // when none is due (not live, or no stamp seen yet).
    int64_t NextDeadline() const;

private:
    bool DeadlineReached(int64_t now, int32_t values) const;

    EngineLock& ringLock;
    InputStream (&inputs)[2];
    OutputTimeline& timeline;
    LiveTiming& timing;
    LivePlacement& placement;

    EngineLock deliveryLock;
    EngineLock storageLock;
    std::unique_ptr<int16_t[]> scratch[2];
    std::atomic<int32_t> scratchValues{0};
    std::atomic<uint32_t> avgBytesPerSec{0};
    std::atomic<double> framesPerSecond{0.0};
    std::atomic<int32_t> channelValues{1};
    std::atomic<bool> storageReady{false};
    std::atomic<double> gains[2] = {{0.5}, {0.5}};
};

#endif
