// Where a live input's buffers go on the output's timeline. While live, the output's timeline is
// the graph's stream time: the output value at position p lies at t0 + (p - base) / rate, where
// t0 is the first start stamp of either input after Run, a flush or a seek, and base the
// position where that block goes: after what its input holds. A block goes where its stamp says; while that lies
// within the alignment threshold of where the input's previous block ended, it follows on with
// no jump, so jitter never clicks. A forward jump leaves silence (gap frames), a backward one
// drops the values whose place is already taken (late frames), and so do values that come after
// a pass has given their place silence at its deadline.
//
// Guarded by the engine's ring lock, like the streams and the timeline it reads; every call is
// made with it held, but for the getters of t0 and the deadlines, which the pass plan reads
// without it. When the mixer is not live, Put is the ring's plain Write.
#ifndef TARNEX_ENGINE_LIVEPLACEMENT_H
#define TARNEX_ENGINE_LIVEPLACEMENT_H

#include <atomic>
#include <cstdint>

#include "PassOutput.h"

class InputStream;
class LiveTiming;
class OutputTimeline;

class LivePlacement {
public:
    // GStreamer's audioaggregator default.
    static constexpr int64_t kAlignmentThresholdUnits = 400000; // 40 ms

    // All four outlive the placement.
    LivePlacement(InputStream (&inputs)[2], OutputTimeline& timeline, LiveTiming& timing);
    LivePlacement(const LivePlacement&) = delete;
    LivePlacement& operator=(const LivePlacement&) = delete;

    // The format of a negotiation: frames per second and values per frame.
    void SetFormat(double framesPerSecond, int32_t channelValues);
    // The output's stream restarts (Run, a flush, a seek): the next stamped block sets t0, and
    // each input follows on from what its ring holds.
    void Restart();
    // Input k's next block, stamped start (null: unstamped, it follows on), with the
    // platform's discontinuity flag: whether it goes where its stamp says rather than following
    // on (a jump, or a discontinuity), and placing it so. An estimated start (an unstamped
    // block's arrival less its duration) only begins the timeline when nothing has yet: the
    // block follows on otherwise.
    bool Jumps(int k, const int64_t* start, bool discontinuity) const;
    void Place(int k, const int64_t* start, bool discontinuity, bool estimated = false);
    // Appends count values of input k at their place (see above).
    void Put(int k, const int16_t* values, int32_t count);
    // Input k was moved by values (AdjustOffset): what follows comes after the move.
    void Shifted(int k, int64_t values);

    // Whether t0 is known; the stream time of output position; the stamps of a pass of values
    // from position (its discontinuity flag taken: the next has none); and the stream time by
    // which a pass of values from position must run whatever the inputs hold.
    bool Anchored() const { return anchored.load(); }
    // Begins the timeline at a pass when no block has: output position lies at stream time.
    void AnchorAt(int64_t position, int64_t time);
    int64_t TimeAt(int64_t position) const;
    PassStamps TakeStamps(int64_t position, int32_t values);
    int64_t DeadlineOf(int64_t position, int32_t values) const;

private:
    // The output position just after what input k's ring holds.
    int64_t RingEnd(int k) const;
    // Where a block of input k stamped start goes by its stamp.
    int64_t PlaceOf(int k, int64_t start) const;

    InputStream (&inputs)[2];
    OutputTimeline& timeline;
    LiveTiming& timing;

    std::atomic<double> framesPerSecond{0.0};
    std::atomic<int32_t> channelValues{1};
    // Written under the ring lock; atomic, as the pass plan reads them without it.
    std::atomic<bool> anchored{false};
    std::atomic<int64_t> t0{0};
    std::atomic<int64_t> base{0};
    bool discontinuityDue = true;
    // Where input k's next value goes when it follows on.
    int64_t placeEnd[2] = {0, 0};
};

#endif
