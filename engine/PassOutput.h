// Where the engine's mixing passes write and deliver, platform-free.
#ifndef TARNEX_ENGINE_PASSOUTPUT_H
#define TARNEX_ENGINE_PASSOUTPUT_H

#include <cstdint>

// The stream times of one output buffer (100 ns units), and whether it begins a new stream.
struct PassStamps {
    int64_t start = 0;
    int64_t stop = 0;
    bool discontinuity = false;
};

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
    // While live, before Deliver: the acquired buffer's stream times, and whether it begins a
    // new stream. Not called when not live: the buffer then goes unstamped.
    virtual void Stamp(const PassStamps& stamps) { (void)stamps; }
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

#endif
