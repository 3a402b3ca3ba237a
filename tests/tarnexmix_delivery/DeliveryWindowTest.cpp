#include "DeliveryWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <random>
#include <thread>

namespace {

TEST(DeliveryWindowTest, ABufferGoesWhenItsEndLiesWithinTheWindowOfTheOutputReceived)
{
    DeliveryWindow window(300);
    EXPECT_TRUE(window.HasRoom(300));
    EXPECT_FALSE(window.HasRoom(301));
    window.OutputReceived(100);
    EXPECT_TRUE(window.HasRoom(400));
    EXPECT_FALSE(window.HasRoom(401));
    // The output only grows: a smaller count that arrives late changes nothing.
    window.OutputReceived(50);
    EXPECT_TRUE(window.HasRoom(400));
    EXPECT_FALSE(window.HasRoom(401));
    EXPECT_TRUE(window.WaitForRoom(400));
}

TEST(DeliveryWindowTest, AWaitingSourceGoesOnWhenTheOutputCatchesUpOrStopsWhenClosed)
{
    DeliveryWindow window(10);
    std::atomic<int> result{-1};
    std::thread source([&] { result = window.WaitForRoom(25) ? 1 : 0; });
    window.OutputReceived(5);
    window.OutputReceived(15);
    source.join();
    EXPECT_EQ(result.load(), 1);

    std::thread blocked([&] { result = window.WaitForRoom(1000) ? 1 : 0; });
    window.Close();
    blocked.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_TRUE(window.IsClosed());
    EXPECT_FALSE(window.WaitForRoom(0)) << "a closed window lets nothing through";
}

TEST(DeliveryWindowTest, DeliveriesAreCountedPerInput)
{
    DeliveryWindow window(10);
    window.Delivered(1);
    window.Delivered(1);
    window.Delivered(0);
    EXPECT_EQ(window.DeliveredBuffers(0), 1u);
    EXPECT_EQ(window.DeliveredBuffers(1), 2u);
}

// A model of the mixer and both sources over finite streams, stepped in random order: each
// actor's steps are the points where the real threads can be interleaved. The mixer wakes on a
// signal from either input (auto-reset), and mixes pass after pass while every input that still
// streams holds a chunk; once both have ended, what is left goes out as one shorter pass, and the
// output ends.
class MixSimulation {
public:
    MixSimulation(std::uint64_t bufferFrames, std::uint64_t chunkFrames, std::uint64_t windowFrames,
                  std::uint64_t streamFrames, std::uint64_t seed)
        : window(windowFrames), buffer(bufferFrames), chunk(chunkFrames), stream(streamFrames),
          random(seed)
    {
    }

    // Runs until the output has ended; false when no actor can move before that (a stall).
    bool Run()
    {
        while (!outputEnded) {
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
    std::uint64_t output = 0;

private:
    enum SourceState { Ready, Write, Signal, Done, Ended };
    enum MixerState { Waiting, Checking, Passing, Forwarding };

    std::uint64_t BufferEnd(int input) const { return std::min(delivered[input] + buffer, stream); }

    bool CanStep(int actor) const
    {
        if (actor == 2) {
            return mixer != Waiting || signalled;
        }
        switch (source[actor]) {
        case Ready:
            return delivered[actor] == stream || window.HasRoom(BufferEnd(actor));
        case Ended:
            return false;
        default:
            return true;
        }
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
            if (delivered[actor] == stream) {
                // End of stream: the input is ended, and the mixer woken.
                ended[actor] = true;
                signalled = true;
                state = Ended;
            } else {
                state = Write;
            }
            break;
        case Write:
            ring[actor] += BufferEnd(actor) - delivered[actor];
            delivered[actor] = BufferEnd(actor);
            state = Signal;
            break;
        case Signal:
            signalled = true;
            state = Done;
            break;
        case Done:
            window.Delivered(actor);
            state = Ready;
            break;
        case Ended:
            break;
        }
    }

    // The pass the mixer may take now: a chunk, the last remainder, or none (-1).
    long long PassFrames() const
    {
        for (int k = 0; k < 2; ++k) {
            if (!ended[k] && ring[k] < chunk) {
                return -1;
            }
        }
        const std::uint64_t longest = std::max(ring[0], ring[1]);
        if (!(ended[0] && ended[1]) || longest >= chunk) {
            return static_cast<long long>(chunk);
        }
        return static_cast<long long>(longest);
    }

    void StepMixer()
    {
        switch (mixer) {
        case Waiting:
            signalled = false;
            mixer = Checking;
            break;
        case Checking:
            mixer = PassFrames() >= 0 ? Passing : Waiting;
            break;
        case Passing: {
            const long long frames = PassFrames();
            if (frames < 0) {
                mixer = Waiting;
                break;
            }
            taken = static_cast<std::uint64_t>(frames);
            lastPass = ended[0] && ended[1] && taken < chunk;
            for (std::uint64_t& fill : ring) {
                fill -= std::min(fill, taken);
            }
            mixer = Forwarding;
            break;
        }
        case Forwarding:
            output += taken;
            window.OutputReceived(output);
            outputEnded = lastPass;
            mixer = Passing;
            break;
        }
    }

    DeliveryWindow window;
    const std::uint64_t buffer;
    const std::uint64_t chunk;
    const std::uint64_t stream;
    std::mt19937_64 random;
    std::uint64_t ring[2] = {0, 0};
    std::uint64_t delivered[2] = {0, 0};
    bool ended[2] = {false, false};
    bool signalled = false;
    std::uint64_t taken = 0;
    bool lastPass = false;
    bool outputEnded = false;
    SourceState source[2] = {Ready, Ready};
    MixerState mixer = Waiting;
};

TEST(DeliveryWindowTest, TheMixNeverStallsAndNoInputHoldsMoreThanTheWindowInAnyInterleaving)
{
    struct Case {
        std::uint64_t buffer, chunk, window, stream;
    };
    // Frames; one second is `chunk`. The tool's window is eight seconds, its buffers two.
    const Case cases[] = {
        {88200, 44100, 8 * 44100, 40 * 44100 + 17},
        {88200, 44100, 8 * 44100, 40 * 44100},
        {88200, 44100, 8 * 44100, 3},
        {88200, 44100, 8 * 44100, 0},
        {16000, 8000, 3 * 8000, 11 * 8000 + 1}, // the smallest window: a buffer and a pass
        {2, 1, 3, 17},
        {6, 10, 16, 95},
        {7, 10, 17, 200},
    };
    for (const Case& c : cases) {
        for (std::uint64_t seed = 1; seed <= 60; ++seed) {
            MixSimulation simulation(c.buffer, c.chunk, c.window, c.stream, seed);
            ASSERT_TRUE(simulation.Run())
                << "stalled: buffer " << c.buffer << ", stream " << c.stream << ", seed " << seed;
            EXPECT_EQ(simulation.output, c.stream) << "seed " << seed;
            for (int k = 0; k < 2; ++k) {
                EXPECT_LE(simulation.maxFill[k], c.window)
                    << "input " << k << ", buffer " << c.buffer << ", seed " << seed;
            }
        }
    }
}

} // namespace
