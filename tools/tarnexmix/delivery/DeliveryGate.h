// Decides when each of tarnexmix's two sources may deliver its next buffer to the mixer.
//
// The mixer mixes only when input 0 delivers while both of its rings hold a second of audio, and
// it drops the oldest audio of a ring that overflows. So the sources deliver by these rules (the
// two may deliver at the same time: every buffer has the same length and duration, so the
// mixer measures the same rate on both whatever the order):
// - before the mix, in the pre-roll, a source delivers exactly the buffers it is granted;
// - input 1 delivers nothing before input 0 has delivered a buffer (the mixer measures input 0's
//   rate first, and drops what input 1 delivers before);
// - then each input may run ahead of the output received so far by at most a window (a few
//   seconds: no ring comes near the mixer's pacing threshold or its capacity);
// - and input 0 may also deliver whenever a second has become complete in both rings since its
//   last delivery, for its delivery is what makes the mixer mix it.
// Positions count 16-bit values on the output's timeline: input k has been delivered up to
// timeline[k] (its delay's silence included), and the output has received `output` values.
#ifndef TARNEXMIX_DELIVERYGATE_H
#define TARNEXMIX_DELIVERYGATE_H

#include <chrono>
#include <cstdint>
#include <mutex>

#include "SlimSync.h"

class DeliveryGate {
public:
    // bufferValues: every buffer's size; chunkValues: the mixer's pass (one second);
    // windowValues: how far an input may run ahead of the output (at least a chunk and a buffer).
    DeliveryGate(std::uint64_t bufferValues, std::uint64_t chunkValues, std::uint64_t windowValues);
    DeliveryGate(const DeliveryGate&) = delete;
    DeliveryGate& operator=(const DeliveryGate&) = delete;

    // The source threads. WaitForTurn blocks until input may deliver its next buffer: true, or
    // false once the gate is closed. Delivered follows a buffer the mixer has taken, and must
    // follow every turn taken (a source that fails calls Close instead) before the next.
    bool WaitForTurn(int input);
    // The same without waiting: false when input may not deliver now (or the gate is closed).
    bool TryTakeTurn(int input);
    void Delivered(int input);

    // The sink: values of mixed output received so far, in all.
    void OutputReceived(std::uint64_t totalValues);

    // The coordinator. Pre-roll: input may deliver `buffers` more buffers; WaitForDelivered
    // waits (at most `timeout`) until input has delivered `count` buffers in all, false on
    // timeout or when closed. StartMix ends the pre-roll: the inputs are then delivered up to
    // these timeline positions (what their rings hold), and the rules above apply.
    void GrantPreroll(int input, std::uint64_t buffers);
    bool WaitForDelivered(int input, std::uint64_t count, std::chrono::milliseconds timeout);
    void StartMix(std::uint64_t timeline0, std::uint64_t timeline1);
    // Wakes every waiter for good: the sources stop.
    void Close();

    std::uint64_t DeliveredBuffers(int input) const;
    bool IsClosed() const;

private:
    // The rules above.
    bool MayDeliver(int input) const;
    void TakeTurn(int input);
    static std::uint64_t Chunks(std::uint64_t values, std::uint64_t chunkValues);

    const std::uint64_t bufferValues;
    const std::uint64_t chunkValues;
    const std::uint64_t windowValues;

    mutable SlimMutex mutex;
    SlimCondition changed;
    bool closed = false;
    bool mixing = false;
    std::uint64_t prerollCredits[2] = {0, 0};
    std::uint64_t granted[2] = {0, 0};
    std::uint64_t delivered[2] = {0, 0};
    // Input 0's position counts buffers granted (its data reaches the ring before it wakes the
    // mixer); input 1's counts buffers delivered (its data is in the ring).
    std::uint64_t timeline[2] = {0, 0};
    std::uint64_t output = 0;
    // Complete seconds of both inputs at input 0's last grant: those get mixed.
    std::uint64_t chunksTriggered = 0;
};

#endif
