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
class OutputTimeline;

class MixingPass {
public:
    // ringLock guards inputs and timeline; all three outlive the pass.
    MixingPass(EngineLock& ringLock, InputStream (&inputs)[2], OutputTimeline& timeline);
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

    // Within WithoutPasses: scratch for passes of up to capacity values each, chunk values a
    // pass; false for lack of memory (no scratch then). Release leaves none.
    bool Allocate(int32_t capacity, int32_t chunk);
    void Release();
    // Within WithoutPasses: whether the rings and scratch hold storage, so passes may run.
    void SetStorageReady(bool ready) { storageReady.store(ready, std::memory_order_release); }
    bool HasStorage() const { return storageReady.load(std::memory_order_acquire); }
    int32_t ScratchValues() const { return HasStorage() ? scratchValues.load() : 0; }

    // Gain of input k, already clamped to 0 .. 1.
    void SetGain(int k, double gain) { gains[k].store(gain, std::memory_order_relaxed); }
    double Gain(int k) const { return gains[k].load(std::memory_order_relaxed); }

    // The pass that may run now, from the fills and marks as they stand (without the ring lock
    // it only says whether to try one, and whether a buffer is needed).
    PassShape Plan() const;
    // Takes the pass that may run now (see EngineCore::TakePass).
    PassShape Take(PassDestination* destination);
    // One pass of the mixing thread (see EngineCore::RunPass).
    bool Run(PassOutput& output);

private:
    EngineLock& ringLock;
    InputStream (&inputs)[2];
    OutputTimeline& timeline;

    EngineLock deliveryLock;
    EngineLock storageLock;
    std::unique_ptr<int16_t[]> scratch[2];
    std::atomic<int32_t> scratchValues{0};
    std::atomic<int32_t> chunkValues{0};
    std::atomic<bool> storageReady{false};
    std::atomic<double> gains[2] = {{0.5}, {0.5}};
};

#endif
