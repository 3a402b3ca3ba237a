#include "DeliveryGate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <thread>

namespace {

using std::chrono::milliseconds;

TEST(DeliveryGateTest, ThePrerollDeliversExactlyTheGrantedBuffers)
{
    DeliveryGate gate(10, 100, 400);
    EXPECT_FALSE(gate.TryTakeTurn(0));
    EXPECT_FALSE(gate.TryTakeTurn(1));
    gate.GrantPreroll(1, 2);
    EXPECT_FALSE(gate.TryTakeTurn(0));
    EXPECT_TRUE(gate.TryTakeTurn(1));
    gate.Delivered(1);
    EXPECT_FALSE(gate.WaitForDelivered(1, 2, milliseconds(1)));
    EXPECT_TRUE(gate.TryTakeTurn(1));
    gate.Delivered(1);
    EXPECT_FALSE(gate.TryTakeTurn(1));
    EXPECT_TRUE(gate.WaitForDelivered(1, 2, milliseconds(1)));
    EXPECT_EQ(gate.DeliveredBuffers(1), 2u);
    EXPECT_EQ(gate.DeliveredBuffers(0), 0u);
}

TEST(DeliveryGateTest, ASourceWaitingForItsTurnIsWokenByAGrantAndByClosing)
{
    DeliveryGate gate(10, 100, 400);
    std::atomic<int> turns{0};
    std::thread source([&] {
        while (gate.WaitForTurn(0)) {
            ++turns;
            gate.Delivered(0);
        }
    });
    gate.GrantPreroll(0, 3);
    EXPECT_TRUE(gate.WaitForDelivered(0, 3, milliseconds(10000)));
    gate.Close();
    source.join();
    EXPECT_EQ(turns.load(), 3);
    EXPECT_TRUE(gate.IsClosed());
    EXPECT_FALSE(gate.WaitForDelivered(0, 3, milliseconds(1)));
}

TEST(DeliveryGateTest, InputOneWaitsUntilInputZeroHasDeliveredABuffer)
{
    DeliveryGate gate(10, 100, 300);
    gate.StartMix(0, 0);
    EXPECT_FALSE(gate.TryTakeTurn(1));
    ASSERT_TRUE(gate.TryTakeTurn(0));
    EXPECT_FALSE(gate.TryTakeTurn(1)); // granted, but not yet taken in by the mixer
    gate.Delivered(0);
    EXPECT_TRUE(gate.TryTakeTurn(1));
}

TEST(DeliveryGateTest, BothSourcesMayDeliverAtOnce)
{
    DeliveryGate gate(10, 100, 300);
    gate.GrantPreroll(0, 1);
    gate.GrantPreroll(1, 1);
    ASSERT_TRUE(gate.TryTakeTurn(1));
    EXPECT_TRUE(gate.TryTakeTurn(0)) << "input 1's buffer is still on its way";
    gate.Delivered(0);
    gate.Delivered(1);
    gate.StartMix(0, 0);
    ASSERT_TRUE(gate.TryTakeTurn(0));
    EXPECT_TRUE(gate.TryTakeTurn(1)) << "input 0's buffer is still on its way";
    gate.Delivered(0);
    gate.Delivered(1);
}

TEST(DeliveryGateTest, TwoSourceThreadsDeliverAllTheirBuffers)
{
    DeliveryGate gate(10, 100, 300);
    constexpr int buffers = 400;
    gate.GrantPreroll(0, buffers);
    gate.GrantPreroll(1, buffers);
    const auto source = [&](int input) {
        for (int i = 0; i < buffers && gate.WaitForTurn(input); ++i) {
            std::this_thread::yield();
            gate.Delivered(input);
        }
    };
    std::thread first(source, 0);
    std::thread second(source, 1);
    first.join();
    second.join();
    EXPECT_EQ(gate.DeliveredBuffers(0), static_cast<std::uint64_t>(buffers));
    EXPECT_EQ(gate.DeliveredBuffers(1), static_cast<std::uint64_t>(buffers));
}

TEST(DeliveryGateTest, EachInputRunsAheadOfTheOutputByAtMostTheWindow)
{
    // Buffers of 10 values, seconds of 100, a window of 300.
    DeliveryGate gate(10, 100, 300);
    gate.StartMix(0, 50);
    ASSERT_TRUE(gate.TryTakeTurn(0));
    gate.Delivered(0);
    int turns1 = 0;
    while (gate.TryTakeTurn(1)) {
        gate.Delivered(1);
        ++turns1;
    }
    EXPECT_EQ(turns1, 25); // from 50 to 300
    int turns0 = 0;
    while (gate.TryTakeTurn(0)) {
        gate.Delivered(0);
        ++turns0;
    }
    EXPECT_EQ(turns0, 29); // from 10 to 300
    gate.OutputReceived(100);
    EXPECT_TRUE(gate.TryTakeTurn(1));
    gate.Delivered(1);
    EXPECT_TRUE(gate.TryTakeTurn(0));
}

TEST(DeliveryGateTest, PastItsWindowInputZeroDeliversOncePerSecondCompletedInBothInputs)
{
    // Input 0 starts with 350 values of silence (a delay), input 1 with nothing.
    DeliveryGate gate(10, 100, 300);
    gate.StartMix(350, 0);
    // Its first buffer always: input 1 needs it.
    ASSERT_TRUE(gate.TryTakeTurn(0));
    gate.Delivered(0);
    // Three seconds of silence are complete in ring 0, none in ring 1: no mixing to set off.
    EXPECT_FALSE(gate.TryTakeTurn(0));
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(gate.TryTakeTurn(1));
        gate.Delivered(1);
    }
    // Input 1 completed its first second: input 0's next buffer makes the mixer mix it.
    EXPECT_TRUE(gate.TryTakeTurn(0));
    gate.Delivered(0);
    EXPECT_FALSE(gate.TryTakeTurn(0));
    for (int i = 0; i < 9; ++i) {
        ASSERT_TRUE(gate.TryTakeTurn(1));
        gate.Delivered(1);
        EXPECT_FALSE(gate.TryTakeTurn(0)) << i;
    }
    ASSERT_TRUE(gate.TryTakeTurn(1));
    gate.Delivered(1);
    EXPECT_TRUE(gate.TryTakeTurn(0));
}

TEST(DeliveryGateTest, AClosedGateGrantsNothing)
{
    DeliveryGate gate(10, 100, 300);
    gate.StartMix(0, 0);
    gate.Close();
    EXPECT_FALSE(gate.TryTakeTurn(0));
    EXPECT_FALSE(gate.WaitForTurn(1));
}

// A model of the mixer and both sources, stepped in random order: each actor's steps are the
// points where the real threads can be interleaved. The mixer follows its rules: it wakes on
// input 0's auto-reset signal, mixes only when both rings hold a second (tested after waking,
// and again before each pass), and then mixes pass after pass while both do; and it drops what
// input 1 delivers before input 0 has delivered anything (it has no rate to bring it to).
class MixSimulation {
public:
    MixSimulation(std::uint64_t bufferValues, std::uint64_t chunkValues, std::uint64_t windowValues,
                  std::uint64_t delay0, std::uint64_t delay1, std::uint64_t seed)
        : gate(bufferValues, chunkValues, windowValues), buffer(bufferValues), chunk(chunkValues),
          random(seed)
    {
        ring[0] = delay0;
        ring[1] = delay1;
        gate.StartMix(delay0, delay1);
    }

    // Runs until `outputValues` are out; false when no actor can move before that (a stall).
    bool Run(std::uint64_t outputValues)
    {
        while (output < outputValues) {
            int movable[3];
            int count = 0;
            for (int actor = 0; actor < 3; ++actor) {
                if (CanStep(actor)) {
                    movable[count++] = actor;
                }
            }
            if (count == 0) {
                return false;
            }
            Step(movable[random() % count]);
            maxFill[0] = std::max(maxFill[0], ring[0]);
            maxFill[1] = std::max(maxFill[1], ring[1]);
        }
        return true;
    }

    std::uint64_t maxFill[2] = {0, 0};
    std::uint64_t lostValues = 0;

private:
    enum SourceState { Ready, Write, Signal, Done };
    enum MixerState { Waiting, Checking, Passing, Forwarding };

    bool CanStep(int actor)
    {
        if (actor == 2) {
            return mixer != Waiting || signalled;
        }
        return source[actor] != Ready || Probe(actor);
    }

    // Whether the gate would grant a turn now, without taking it.
    bool Probe(int input)
    {
        if (pendingTurn[input]) {
            return true;
        }
        pendingTurn[input] = gate.TryTakeTurn(input);
        return pendingTurn[input];
    }

    void Step(int actor)
    {
        if (actor == 2) {
            StepMixer();
            return;
        }
        SourceState& state = source[actor];
        switch (state) {
        case Ready:
            pendingTurn[actor] = false; // the turn Probe took
            state = Write;
            break;
        case Write:
            if (actor == 1 && !input0Received) {
                lostValues += buffer;
            } else {
                ring[actor] += buffer;
            }
            input0Received = input0Received || actor == 0;
            state = actor == 0 ? Signal : Done;
            break;
        case Signal:
            signalled = true;
            state = Done;
            break;
        case Done:
            gate.Delivered(actor);
            state = Ready;
            break;
        }
    }

    void StepMixer()
    {
        const bool bothHoldChunk = ring[0] >= chunk && ring[1] >= chunk;
        switch (mixer) {
        case Waiting:
            signalled = false;
            mixer = Checking;
            break;
        case Checking:
            mixer = bothHoldChunk ? Passing : Waiting;
            break;
        case Passing:
            if (bothHoldChunk) {
                ring[0] -= chunk;
                ring[1] -= chunk;
                mixer = Forwarding;
            } else {
                mixer = Waiting;
            }
            break;
        case Forwarding:
            output += chunk;
            gate.OutputReceived(output);
            mixer = Passing;
            break;
        }
    }

    DeliveryGate gate;
    const std::uint64_t buffer;
    const std::uint64_t chunk;
    std::mt19937_64 random;
    std::uint64_t ring[2] = {0, 0};
    std::uint64_t output = 0;
    bool signalled = false;
    bool input0Received = false;
    bool pendingTurn[2] = {false, false};
    SourceState source[2] = {Ready, Ready};
    MixerState mixer = Waiting;
};

TEST(DeliveryGateTest, TheMixNeverStallsAndNoRingGrowsPastItsBoundInAnyInterleaving)
{
    struct Case {
        std::uint64_t buffer, chunk, delay0, delay1;
    };
    // Values; one second is `chunk`, the window four seconds. Delays up to 30 seconds.
    const Case cases[] = {
        {2205 * 2, 88200, 0, 0},
        {88200 * 2, 88200, 0, 0}, // two-second buffers, as tarnexmix delivers
        {88200 * 2, 88200, 88200 * 29 + 6, 88200 * 5},
        {2205 * 2, 88200, 88200 * 30, 0},
        {2205 * 2, 88200, 0, 88200 * 30},
        {2205 * 2, 88200, 88200 * 3 + 2, 88200 * 7},
        {8000, 8000, 8000 * 12, 0},
        {2, 1, 0, 17},
        {6, 10, 95, 0},
        {7, 10, 0, 0},
    };
    for (const Case& c : cases) {
        for (std::uint64_t seed = 1; seed <= 60; ++seed) {
            const std::uint64_t window = 4 * c.chunk;
            MixSimulation simulation(c.buffer, c.chunk, window, c.delay0, c.delay1, seed);
            ASSERT_TRUE(simulation.Run(c.chunk * 40 + c.delay0 + c.delay1))
                << "stalled: buffer " << c.buffer << ", delays " << c.delay0 << " " << c.delay1
                << ", seed " << seed;
            // The window (or the delay's silence), a pass not yet mixed, and a buffer over the
            // window for each second completed meanwhile.
            for (int k = 0; k < 2; ++k) {
                const std::uint64_t delay = k == 0 ? c.delay0 : c.delay1;
                const std::uint64_t bound =
                    std::max(window, delay) + c.chunk + (window / c.chunk + 2) * c.buffer;
                EXPECT_LE(simulation.maxFill[k], bound)
                    << "input " << k << ", buffer " << c.buffer << ", seed " << seed;
            }
            EXPECT_EQ(simulation.lostValues, 0u) << "seed " << seed;
            // The mixer's 32-second rings never drop audio.
            EXPECT_LE(simulation.maxFill[0], 32 * c.chunk);
            EXPECT_LE(simulation.maxFill[1], 32 * c.chunk);
        }
    }
}

} // namespace
