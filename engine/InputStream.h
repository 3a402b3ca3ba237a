// One input's stream as the engine holds it: the ring, the generation a receive's storing
// belongs to, the ended and flushing marks, the net offset, and the restart that a seek or a
// loaded skip sets up.
//
// Guarded by the engine's ring lock (EngineCore::ringLock): every call is made with it held,
// except the getters of the atomic fields below, which the pass plan and the receive path read
// without it. The stream has no lock of its own.
#ifndef TARNEX_ENGINE_INPUTSTREAM_H
#define TARNEX_ENGINE_INPUTSTREAM_H

#include <atomic>
#include <cstdint>

#include "SampleRing.h"

// Where a restarted input's first stamped block lies against where its stream was expected to
// begin: the values to leave out of the block, or the silence to put in front of it.
struct RestartAlignment {
    // The block lies wholly before the expected start: left out, and the next one looked at.
    bool wholeBlockEarly = false;
    int32_t skipValues = 0;
    int32_t silenceValues = 0;
};

// The alignment of a block of count values stamped start, in a segment that begins at
// segmentStart, with a stream expected to begin at expectedStart (all three in 100 ns units),
// at framesPerUnit frames of channels values per 100 ns unit; the silence is at most
// capacityValues. False when the block's place cannot be represented (the stamp and the
// segment start overflow together, or scale beyond 64 bits): the block is then taken as
// unstamped. Nothing here wraps.
bool AlignFirstBlock(int64_t segmentStart, int64_t start, int64_t expectedStart,
                     double framesPerUnit, int32_t channels, int32_t count,
                     int32_t capacityValues, RestartAlignment* alignment);

class InputStream {
public:
    InputStream() = default;
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;

    // Storage for capacity values, emptied (see SampleRing::Allocate).
    bool Allocate(int32_t capacity) { return ring.Allocate(capacity); }
    SampleRing& Ring() { return ring; }
    const SampleRing& Ring() const { return ring; }
    // How full the ring is, 0 to 1 (0 without storage).
    double Fullness() const;

    // A receive stores and counts only within the generation it began in.
    uint32_t Generation() const { return generation.load(); }
    bool IsCurrent(uint32_t ticket) const { return generation.load() == ticket; }
    // Throws away what the ring holds and moves the generation on, so that a receive under way
    // stores nothing more of its block.
    void Discard();

    bool Ended() const { return ended.load(); }
    void SetEnded(bool value) { ended.store(value); }
    bool Flushing() const { return flushing.load(); }
    void SetFlushing(bool value) { flushing.store(value); }
    // Values the input is shifted by since the last negotiation (positive: delayed).
    int64_t NetOffset() const { return netOffset.load(); }
    void SetNetOffset(int64_t values) { netOffset.store(values); }

    // Moves the stream by trunc(|amount| x byteRate) values, taken down to whole frames of
    // frameValues: a negative amount drops its oldest values (false, changing nothing, when it
    // holds fewer), a positive one delays it by silence, at most the ring's capacity.
    bool Shift(double amount, double byteRate, int64_t frameValues);
    // A fresh negotiation's stream shifted by a loaded offset of offsetSeconds, in whole frames
    // of frameValues at framesPerSecond, at most the capacity either way: a delay as silence, a
    // skip as the first values of the stream left out.
    void StartShifted(double offsetSeconds, double framesPerSecond, int64_t frameValues);

    // A restart waits for the input's flush (or the next start of streaming): silenceValues of
    // silence before a stream whose first frame is expected at expectedStart.
    void PrepareRestart(int64_t silenceValues, int64_t expectedStart);
    void CancelRestart() { restart.pending = false; }
    bool RestartPending() const { return restart.pending; }
    // No restart, and the segment back at 0 (a new negotiation).
    void ForgetRestart() { restart = RestartState{}; }
    // The waiting restart begins: what the stream holds goes, the restart's silence goes in,
    // and the first stamped block will be aligned.
    void Restart();
    // No block is aligned any longer (the stream stopped).
    void StopAligning() { restart.aligning = false; }
    // The segment the source announces: the stream time its stamps count from.
    void NewSegment(int64_t start) { restart.segmentStart = start; }
    // The values to leave out of the block of count values stamped start (none: unstamped),
    // having put silence in front where it starts late; 0 once the stream is aligned.
    int32_t Align(const int64_t* start, int32_t count, double framesPerUnit, int32_t channels);

private:
    // A stream of which the first values up to expectedStart are left out (a loaded skip): its
    // blocks are aligned from a segment starting at 0.
    void SkipTo(int64_t expectedStart);

    SampleRing ring;
    std::atomic<uint32_t> generation{0};
    std::atomic<bool> ended{false};
    std::atomic<bool> flushing{false};
    std::atomic<int64_t> netOffset{0};
    struct RestartState {
        bool pending = false;
        bool aligning = false;
        int64_t silenceValues = 0;
        int64_t expectedStart = 0;
        int64_t segmentStart = 0;
    };
    RestartState restart;
};

#endif
