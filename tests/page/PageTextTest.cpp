// What the page takes from the user's typing, and the figures it writes for the live timing.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "PageText.h"

namespace {

// A refused text gives an empty optional, not zero, so "0.000 s" and "" stay apart. The seconds
// are compared exactly, which works because values such as 0.25 and -1.5 have exact binary forms.
TEST(PageText, SecondsAreTakenWithTheirSignAndUnitAndNothingElse)
{
    struct Case {
        const wchar_t* typed;
        std::optional<double> seconds;
    };
    // A sign must touch its number: "-0.5s" is taken and "- 1" is not. "1.5 ms" is refused rather
    // than read as 1.5 seconds, and "1e999" because it is beyond the range of a double.
    const Case cases[] = {
        {L"+0.250 s", 0.25},
        {L"-1.500 s", -1.5},
        {L"0.000 s", 0.0},
        {L"2", 2.0},
        {L"  -0.5s ", -0.5},
        {L"1.25  s", 1.25},
        {L".5", 0.5},
        {L"1e1", 10.0},
        {L"", std::nullopt},
        {L"s", std::nullopt},
        {L" ", std::nullopt},
        {L"soon", std::nullopt},
        {L"1.5 ms", std::nullopt},
        {L"1,5", std::nullopt},
        {L"- 1", std::nullopt},
        {L"1 2", std::nullopt},
        {L"inf", std::nullopt},
        {L"nan", std::nullopt},
        {L"0x10", std::nullopt},
        {L"1e999", std::nullopt},
        {L"\u2014", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.seconds, ParseSeconds(c.typed)) << "typed \"" << c.typed << "\"";
    }
}

TEST(PageText, PassDurationsAreWholeMillisecondsFromTenToOneThousand)
{
    struct Case {
        const wchar_t* typed;
        std::optional<int32_t> milliseconds;
    };
    // 10 and 1000 are the last values taken, 9 and 1001 the first refused. "0040" is decimal 40,
    // not octal 32, and 99999999999 must be refused rather than wrapped into an int32_t.
    const Case cases[] = {
        {L"10", 10},
        {L"1000", 1000},
        {L"20 ms", 20},
        {L" 250ms ", 250},
        {L"0040", 40},
        {L"9", std::nullopt},
        {L"1001", std::nullopt},
        {L"0", std::nullopt},
        {L"-20", std::nullopt},
        {L"+20", std::nullopt},
        {L"20.5", std::nullopt},
        {L"", std::nullopt},
        {L"ms", std::nullopt},
        {L"20 s", std::nullopt},
        {L"99999999999", std::nullopt},
        {L"\u2014", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.milliseconds, ParsePassMilliseconds(c.typed)) << "typed \"" << c.typed << "\"";
    }
}

TEST(PageText, LatencyIsShownInMilliseconds)
{
    // Latencies count in units of 100 ns, 10,000 to the millisecond: 10,100,000 / 10,000 gives
    // 1010.0.
    EXPECT_EQ(L"1010.0 ms", LatencyText(10'100'000));
    EXPECT_EQ(L"30.0 ms", LatencyText(300'000));
    EXPECT_EQ(L"0.5 ms", LatencyText(5'000));
    EXPECT_EQ(L"0.0 ms", LatencyText(0));
}

} // namespace
