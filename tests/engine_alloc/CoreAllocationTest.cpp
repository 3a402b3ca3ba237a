/*
 * Checks that the work done for each buffer, from ring storage and mixing to resampling and the
 * core's storing of input 1, never calls operator new. Each test makes its vectors and objects
 * first, then constructs an AllocationCount, runs the calls and expects a count of zero. Whatever
 * a test itself needs must therefore be built above the counter. The first test proves that the
 * counter notices allocations at all, since the zeros in the others depend on it.
 */
#include "AllocationCounter.h"
#include "EngineCore.h"
#include "FrameResampler.h"
#include "MixValues.h"
#include "SampleRing.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <new>
#include <numeric>
#include <vector>

namespace {

// The counter sees every form of operator new, so a zero below means something.
TEST(AllocationCounter, CountsEveryFormOfNew)
{
    // Counting starts here. The five expected are the single object, the array, the nothrow array,
    // the over-aligned object and the vector's first growth.
    const AllocationCount counted;
    auto single = std::make_unique<int>(5);
    auto array = std::make_unique<int16_t[]>(100);
    std::unique_ptr<int16_t[]> unthrowing(new (std::nothrow) int16_t[10]);
    struct alignas(64) Aligned {
        char bytes[64];
    };
    auto aligned = std::make_unique<Aligned>();
    std::vector<int> grown;
    grown.push_back(1);
    EXPECT_EQ(counted.Allocations(), 5u);
    // An operator new that counts over-aligned requests must still honour their alignment.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned.get()) % 64, 0u);
}

std::vector<int16_t> Ramp(size_t count)
{
    std::vector<int16_t> values(count);
    // Long ramps run past the int16_t range and wrap around, which is harmless as these tests
    // count allocations and do not compare values.
    std::iota(values.begin(), values.end(), int16_t{-400});
    return values;
}

TEST(PerBufferAllocations, RingWritesAndReadsAllocateNothing)
{
    SampleRing ring;
    ASSERT_TRUE(ring.Allocate(16 * 176400));
    const std::vector<int16_t> tenMilliseconds = Ramp(882);
    const std::vector<int16_t> oneSecond = Ramp(88200);
    std::vector<int16_t> readBack(88200);
    const std::vector<int16_t> overCapacity = Ramp(static_cast<size_t>(ring.Capacity()) + 1);

    const AllocationCount counted;
    // Enough blocks to wrap around the ring, then past its capacity (dropping the oldest).
    for (int block = 0; block < 4000; ++block) {
        ring.Write(tenMilliseconds.data(), 882);
    }
    // The ring is full by now, as 4000 blocks of 882 are 3,528,000 values against a capacity of
    // 2,822,400. The first write here therefore drops old values, and each read makes room for the
    // next write.
    for (int chunk = 0; chunk < 40; ++chunk) {
        ring.Write(oneSecond.data(), 88200);
        ring.Read(readBack.data(), 88200);
    }
    ring.Write(nullptr, 4410);
    ring.Read(nullptr, 4410);
    // One value more than the capacity, so this single block cannot fit even in an empty ring.
    ring.Write(overCapacity.data(), ring.Capacity() + 1);
    ring.Read(readBack.data(), 88200);
    EXPECT_EQ(counted.Allocations(), 0u);
}

TEST(PerBufferAllocations, MixingArithmeticAllocatesNothing)
{
    const std::vector<int16_t> values0 = Ramp(88200);
    const std::vector<int16_t> values1 = Ramp(88200);
    std::vector<int16_t> output(88200);
    const double gains[][2] = {
        {0.5, 0.5}, {0.7, 0.3}, {std::numeric_limits<double>::quiet_NaN(), 0.5}};

    // The first dispatched call (choosing the kernels) is counted too.
    const AllocationCount counted;
    // Equal halves take the integer kernels, while 0.7 and 0.3 need the double-precision ones.
    for (const auto& gain : gains) {
        MixValues(values0.data(), values1.data(), gain[0], gain[1], output.data(), 88200);
    }
    for (const MixKernel kernel : {MixKernel::Scalar, MixKernel::Sse2, MixKernel::Avx2,
                                   MixKernel::Sse2Integer, MixKernel::Avx2Integer}) {
        // A kernel for which no function is returned is skipped, so the number of kernels covered
        // can differ between machines.
        if (const MixFunction mix = MixKernelFunction(kernel)) {
            mix(values0.data(), values1.data(), 0.5, 0.25, output.data(), 88200);
        }
    }
    EXPECT_EQ(counted.Allocations(), 0u);
}

TEST(PerBufferAllocations, ResamplingAllocatesNothing)
{
    const std::vector<int16_t> block = Ramp(882);
    std::vector<int16_t> output(4000);
    const AllocationCount counted;
    for (const double ratio : {1.0, 1.0001, 0.9999, 2.0}) {
        double position = 0.0;
        for (int i = 0; i < 50; ++i) {
            // The resampler is built anew for every block inside the counted region, so its
            // construction must not allocate either.
            FrameResampler resampler(block.data(), 882, 2, ratio, position, 16 * 176400);
            while (resampler.Next(output.data(), static_cast<int32_t>(output.size())) > 0) {
            }
            // Read only after Next has returned 0, when the block is used up; the next block then
            // continues from this position instead of from 0.
            position = resampler.CarriedPosition();
        }
    }
    EXPECT_EQ(counted.Allocations(), 0u);
}

// Input 1's storing with either method, the switches between them and the end of its stream:
// the negotiation made all they use.
TEST(PerBufferAllocations, StoringInputOneWithEitherMethodAllocatesNothing)
{
    EngineCore core;
    ASSERT_TRUE(core.Initialize());
    ASSERT_EQ(core.Prepare(176400, 4), EngineCore::Preparation::Ready);
    core.BeginStreams();
    const std::vector<int16_t> block = Ramp(882);
    const auto store = [&](int k, int64_t duration) {
        const EngineCore::Ticket ticket = core.Admit(k);
        core.Store(k, ticket, block.data(), 882, duration);
    };
    const AllocationCount counted;
    // Input 0 goes first because input 1 is stored without resampling until input 0 has a rate.
    // With equal blocks, durations of 101000 and 100000 then give a ratio of 1.01.
    store(0, 100000);
    for (int i = 0; i < 50; ++i) {
        // The method is set at blocks 0, 10, 20, 30 and 40, starting with BandLimited and
        // alternating. BandLimited is thus in use when the stream ends below.
        if (i % 10 == 0) {
            core.SetResampleMethod(i % 20 == 0 ? ResampleMethod::BandLimited
                                               : ResampleMethod::Frames);
        }
        store(1, 101000);
    }
    core.EndStream(1);
    EXPECT_EQ(counted.Allocations(), 0u);
}

} // namespace
