/*
 * Pins the exact text of the progress line and of the closing summary for given frame counts,
 * elapsed times and levels.
 */
#include "ProgressText.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ProgressTextTest, TheBarShowsPercentElapsedTimeAndSpeed)
{
    struct Case {
        std::uint64_t done, total;
        double elapsed;
        const char* expected;
    };
    // Speed is audio time over elapsed time: 220500 frames at 44100 Hz are 5 s, done in 0.5 s, so
    // 10.0x. No speed is shown at zero elapsed time, and a total of 0 counts as complete.
    const Case cases[] = {
        {0, 441000, 0.0, "   0% [                    ]  0:00"},
        {220500, 441000, 0.5, "  50% [##########          ]  0:00  10.0x real time"},
        {441000, 441000, 2.0, " 100% [####################]  0:02  5.00x real time"},
        {441000 * 9, 441000 * 10, 125.0, "  90% [##################  ]  2:05  0.72x real time"},
        {5, 0, 1.0, " 100% [####################]  0:01  0.00x real time"},
    };
    for (const Case& c : cases) {
        const std::string line = ProgressLine(c.done, c.total, c.elapsed, 44100);
        EXPECT_EQ(line, c.expected);
        EXPECT_LE(line.size(), 60u);
    }
}

TEST(ProgressTextTest, TheSummaryNamesLengthLevelClippingSpeedAndOutput)
{
    MixSummary level;
    const std::vector<std::int16_t> values = {100, -16384, 32767, 0, -32768, 5};
    level.Add(values.data(), values.size());
    // 242550 / 44100 is 5.5 s, and 5.5 / 0.5 gives 11.0x. The sample -32768 sets the peak at 0.0
    // dBFS; the clipped count is passed in separately.
    EXPECT_EQ(SummaryLine(MakePcm16Format(2, 44100), 242550, level, 2, 0.5, "out/demo-mix.wav"),
              "Mixed 5.500 s (242550 frames, 44100 Hz, 2 channels), peak 0.0 dBFS, 2 values "
              "clipped, 11.0x real time: out/demo-mix.wav");

    MixSummary nearlyFull;
    const std::vector<std::int16_t> highest = {32767};
    nearlyFull.Add(highest.data(), highest.size());
    // 32767 lies so little below full scale that it rounds to 0.0 dBFS.
    EXPECT_EQ(SummaryLine(MakePcm16Format(2, 48000), 48000, nearlyFull, 1, 0.0, "c.wav"),
              "Mixed 1.000 s (48000 frames, 48000 Hz, 2 channels), peak 0.0 dBFS, 1 value "
              "clipped: c.wav");

    MixSummary quiet;
    const std::vector<std::int16_t> half = {16384};
    quiet.Add(half.data(), half.size());
    // 16384 is half of full scale, about -6.02 dB.
    EXPECT_EQ(SummaryLine(MakePcm16Format(1, 8000), 1, quiet, 0, 0.0, "a.wav"),
              "Mixed 0.000 s (1 frame, 8000 Hz, 1 channel), peak -6.0 dBFS, 0 values clipped: "
              "a.wav");
    // With no samples there is no peak to express in decibels, so the line says silent.
    EXPECT_EQ(SummaryLine(MakePcm16Format(1, 8000), 0, MixSummary(), 0, 0.1, "b.wav"),
              "Mixed 0.000 s (0 frames, 8000 Hz, 1 channel), silent, 0 values clipped: b.wav");
}

} // namespace
