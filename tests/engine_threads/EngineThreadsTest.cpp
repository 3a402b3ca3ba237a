// The engine core driven from several threads at once, as the filter drives it: two producers,
// the mixing thread, and a host that controls, ends streams, flushes, stops and renegotiates.
// Built under ThreadSanitizer, which reports any access that no lock or atomic orders.
#include "EngineCore.h"
#include "RateMath.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kByteRate = 8000; // chunks of 4,000 values

// The output of the mixing passes: one buffer of a chunk, checked at every delivery.
class CheckingOutput final : public PassOutput {
public:
    bool Acquire() override
    {
        // Now and then none can be had, as from a decommitted allocator.
        return ++acquires % 7 != 0;
    }
    int16_t* Room(int32_t values) override
    {
        return values <= static_cast<int32_t>(buffer.size()) ? buffer.data() : nullptr;
    }
    bool Deliver(int32_t values) override
    {
        if (values <= 0 || values > static_cast<int32_t>(buffer.size())) {
            ++bad;
        }
        ++delivered;
        return true;
    }
    void Release() override {}
    void EndOfStream() override { ++ends; }
    void BeginFlush() override { flushes.fetch_add(1); }
    void EndFlush() override { flushes.fetch_sub(1); }

    std::vector<int16_t> buffer = std::vector<int16_t>(ChunkValues(kByteRate));
    long acquires = 0;
    long delivered = 0;
    long ends = 0;
    long bad = 0;
    // Begun minus ended flushes downstream; from several threads.
    std::atomic<long> flushes{0};
};

TEST(EngineThreads, ConcurrentStreamingControlAndResetsRaceNothing)
{
    EngineCore core;
    ASSERT_TRUE(core.Initialize());
    ASSERT_EQ(core.Prepare(kByteRate, 4), EngineCore::Preparation::Ready);
    core.BeginStreams();
    CheckingOutput output;
    std::atomic<bool> done{false};
    std::atomic<long> stored{0};

    const auto produce = [&](int k) {
        std::mt19937 random(static_cast<uint32_t>(k + 1));
        std::vector<int16_t> values(4000, static_cast<int16_t>(k + 1));
        int64_t start = 0;
        while (!done.load()) {
            const int32_t count = static_cast<int32_t>(random() % 2000) * 2 + 2;
            const int64_t duration = DurationOfBytes(count * 2, kByteRate);
            const EngineCore::Ticket ticket = core.Admit(k);
            if (ticket.admission == EngineCore::Admission::Open) {
                core.Store(k, ticket, values.data(), count, duration);
                stored.fetch_add(1);
            }
            start += duration;
            if (random() % 50 == 0) {
                core.EndStream(k);
            }
            // Below the pacing threshold the real producers would run on; this one yields.
            if (core.BufferedValues(k) > 16 * static_cast<int32_t>(kByteRate) / 2) {
                std::this_thread::yield();
            }
        }
    };
    const auto mix = [&] {
        while (!done.load()) {
            if (!core.RunPass(output)) {
                std::this_thread::yield();
            }
        }
    };
    const auto control = [&] {
        std::mt19937 random(99);
        while (!done.load()) {
            const int k = static_cast<int>(random() % 2);
            switch (random() % 9) {
            case 0:
                core.SetGain(k, (random() % 100) / 100.0);
                break;
            case 1:
                core.AdjustOffset(k, ((random() % 200) - 100) / 400.0);
                break;
            case 2:
                core.BeginFlush(k, output);
                std::this_thread::yield();
                core.EndFlush(k, output);
                break;
            case 3:
                core.EndStreams();
                std::this_thread::yield();
                core.BeginStreams();
                break;
            case 4:
                if (random() % 20 == 0) {
                    core.EndStreams();
                    // Another channel count replaces input 1's band-limited resampler.
                    core.Prepare(random() % 2 ? kByteRate : kByteRate / 2, random() % 2 ? 4 : 2);
                    core.BeginStreams();
                }
                break;
            case 5:
                // Taken up by input 1's next block, on its producer's thread.
                core.SetResampleMethod(random() % 2 ? ResampleMethod::BandLimited
                                                    : ResampleMethod::Frames);
                core.MeasuredFrameRate(k);
                core.CurrentRatio();
                core.RepeatedFrames();
                core.DroppedFrames();
                break;
            default:
                // The host and the tools look at the engine as it runs.
                core.BufferedValues(k);
                core.RingCapacity(k);
                core.ScratchValues();
                core.ReceivedValues(k);
                core.InputEnded(k);
                core.Gain(k);
                core.CopyBuffered(k);
                break;
            }
        }
    };

    std::vector<std::thread> threads;
    threads.emplace_back(produce, 0);
    threads.emplace_back(produce, 1);
    threads.emplace_back(mix);
    threads.emplace_back(control);
    std::this_thread::sleep_for(std::chrono::seconds(TARNEX_ENGINE_STRESS_SECONDS));
    done.store(true);
    for (std::thread& thread : threads) {
        thread.join();
    }

    EXPECT_GT(stored.load(), 100);
    EXPECT_GT(output.delivered, 10);
    EXPECT_EQ(output.bad, 0);
    EXPECT_EQ(output.flushes.load(), 0) << "every BeginFlush downstream has its EndFlush";
    for (int k = 0; k < 2; ++k) {
        EXPECT_LE(core.BufferedValues(k), core.RingCapacity(k));
    }
}

} // namespace
