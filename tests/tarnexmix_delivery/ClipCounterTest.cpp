#include "ClipCounter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "ExactMix.h"

namespace {

using Values = std::vector<std::int16_t>;

// Where full scale is reached and where it is passed, for the gains the tool takes.
TEST(ClipCounterTest, OnlyValuesPastFullScaleAreCut)
{
    struct Case {
        const char* what;
        Values values0, values1;
        double gain0, gain1;
        std::uint64_t cut;
    };
    const Case cases[] = {
        {"full scale alone", {32767, -32768, 32767}, {0, 0, 5}, 1, 0, 0},
        {"half and half of full scale", {32767, -32768}, {32767, -32768}, 0.5, 0.5, 0},
        {"a half past full scale truncates to it", {32767, -32768}, {1, -1}, 1, 0.5, 0},
        {"one past full scale", {32767, -32768, 32000}, {1, -1, 767}, 1, 1, 2},
        {"far past it", {32767, -32768, 100}, {32767, -32768, -100}, 1, 1, 2},
        {"gains below 1", {30000, -30000}, {30000, -30000}, 0.6, 0.6, 2},
    };
    for (const Case& c : cases) {
        ClipCounter counter(c.gain0, c.gain1);
        ASSERT_TRUE(counter.Add(0, c.values0.data(), c.values0.size()));
        ASSERT_TRUE(counter.Add(1, c.values1.data(), c.values1.size()));
        EXPECT_EQ(counter.Clipped(), c.cut) << c.what;
    }
}

// Buffers pair up by their order on each input, whichever input runs ahead and by how much,
// and the count is the model's for the whole stream.
TEST(ClipCounterTest, BuffersPairInOrderWhicheverInputIsAheadAndGiveTheModelsCount)
{
    std::mt19937 random(5);
    std::uniform_int_distribution<int> anyValue(-32768, 32767);
    const double gains[][2] = {{1, 1}, {0.8, 0.7}, {1, 0.25}, {0.5, 0.5}};
    for (const auto& gain : gains) {
        constexpr std::size_t kBufferValues = 1000;
        constexpr std::size_t kBuffers = 12;
        Values streams[2];
        for (Values& stream : streams) {
            stream.resize(kBufferValues * kBuffers - 333); // the last buffer shorter
            for (std::int16_t& value : stream) {
                value = static_cast<std::int16_t>(anyValue(random));
            }
        }
        Values mixed(streams[0].size());
        const std::uint64_t expected = MixExpected(streams[0].data(), streams[1].data(),
                                                   mixed.data(), mixed.size(), gain[0], gain[1]);
        ClipCounter counter(gain[0], gain[1]);
        std::size_t next[2] = {0, 0};
        while (next[0] < kBuffers || next[1] < kBuffers) {
            // Either input, up to four buffers ahead of the other.
            int k = static_cast<int>(random() % 2);
            if (next[k] == kBuffers || next[k] >= next[1 - k] + 4) {
                k = 1 - k;
            }
            const std::size_t first = next[k] * kBufferValues;
            const std::size_t count = std::min(kBufferValues, streams[k].size() - first);
            ASSERT_TRUE(counter.Add(k, streams[k].data() + first, count));
            ++next[k];
        }
        EXPECT_EQ(counter.Clipped(), expected) << gain[0] << " and " << gain[1];
        EXPECT_EQ(expected > 0, gain[0] + gain[1] > 1) << gain[0] << " and " << gain[1];
    }
}

} // namespace
