// What holds the mixing passes at a stream boundary: a flush of either input, and a seek; and
// what downstream hears of them, BeginFlush and EndFlush in pairs, whatever the order of the
// inputs' flushes, seeks and state changes.
//
// Owns the flush lock, which serialises the inputs' flushes and the seeks, and guards whether
// downstream flushes; it is taken first of all the engine's locks (before the mixing pass's
// delivery lock, which a flush's or seek's end takes so that nothing read before the flush
// follows its EndFlush). The inputs' flushing marks, the restarts and the timeline it changes
// are the engine's, under the ring lock.
#ifndef TARNEX_ENGINE_FLUSHANDSEEK_H
#define TARNEX_ENGINE_FLUSHANDSEEK_H

#include <cstdint>

#include "EngineLock.h"
#include "PassOutput.h"

class InputStream;
class LivePlacement;
class MixingPass;
class OutputTimeline;

class FlushAndSeek {
public:
    // ringLock guards inputs, timeline and placement; all of them and pass outlive this object.
    FlushAndSeek(EngineLock& ringLock, InputStream (&inputs)[2], OutputTimeline& timeline,
                 LivePlacement& placement, MixingPass& pass);
    FlushAndSeek(const FlushAndSeek&) = delete;
    FlushAndSeek& operator=(const FlushAndSeek&) = delete;

    // See EngineCore's operations of the same names.
    void BeginFlush(int k, PassOutput& output);
    bool EndFlush(int k, PassOutput& output);
    void BeginSeek(PassOutput& output);
    void EndSeek(int64_t positionValues, int64_t stopValues, PassOutput& output);

private:
    // Under the flush lock: downstream begins to flush unless it already does, and its flush
    // ends when one was begun.
    void BeginDownstream(PassOutput& output);
    void EndDownstream(PassOutput& output);

    EngineLock& ringLock;
    InputStream (&inputs)[2];
    OutputTimeline& timeline;
    LivePlacement& placement;
    MixingPass& pass;

    EngineLock flushLock;
    bool downstreamFlushing = false;
};

#endif
