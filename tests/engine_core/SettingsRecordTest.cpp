/*
 * Checks that mixer settings survive being encoded to bytes and decoded again, and that a damaged
 * record is rejected without touching the caller's settings. The damage tests start from one valid
 * record, alter it through a function held in the case, and compare the returned fault. They write
 * at fixed byte offsets, which ties them to the stored layout: size at 0, version at 4, method at
 * 8, gains at 12 and 20, offsets at 28 and 36. Moving a field means changing these offsets too.
 */
#include "SettingsRecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The gains and offsets all differ, and method is not its default 0, so swapped or skipped fields
// show up in the round trip.
MixerSettings Sample()
{
    MixerSettings settings;
    settings.gains[0] = 0.9;
    settings.gains[1] = 0.1;
    settings.method = 1;
    settings.offsetSeconds[0] = 0.62;
    settings.offsetSeconds[1] = -0.4;
    return settings;
}

std::vector<uint8_t> Encoded(const MixerSettings& settings)
{
    uint8_t record[kSettingsRecordBytes];
    EncodeSettings(settings, record);
    return std::vector<uint8_t>(record, record + kSettingsRecordBytes);
}

void PutUint32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    // Stores the low byte first whatever the host's byte order: 52 becomes 34 00 00 00 in
    // hexadecimal.
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

void PutDouble(std::vector<uint8_t>& bytes, size_t at, double value)
{
    // Offsets such as 12 are not multiples of 8, so the bytes are copied instead of written
    // through a double pointer, which could be misaligned.
    std::memcpy(&bytes[at], &value, sizeof value);
}

TEST(SettingsRecord, RoundTripsAndIgnoresWhatFollows)
{
    std::vector<uint8_t> bytes = Encoded(Sample());
    ASSERT_EQ(kSettingsRecordBytes, bytes.size());
    bytes.push_back(0xAB); // another object's data
    MixerSettings read;
    ASSERT_EQ(RecordFault::None, DecodeSettings(bytes.data(), bytes.size(), &read));
    const MixerSettings expected = Sample();
    EXPECT_EQ(expected.method, read.method);
    for (int k = 0; k < 2; ++k) {
        // Exact comparison is right here, even for 0.9, because the doubles are stored and
        // restored rather than computed.
        EXPECT_EQ(expected.gains[k], read.gains[k]);
        EXPECT_EQ(expected.offsetSeconds[k], read.offsetSeconds[k]);
    }
}

struct DamageCase {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    RecordFault fault;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of the raw bytes of the struct.
void PrintTo(const DamageCase& c, std::ostream* out)
{
    *out << c.name;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

class DamagedRecord : public testing::TestWithParam<DamageCase> {};

// A damaged record is refused whole, with the fault named, and the settings stay as they were.
TEST_P(DamagedRecord, IsRefusedWholeWithItsFault)
{
    std::vector<uint8_t> bytes = Encoded(Sample());
    GetParam().damage(bytes);
    MixerSettings untouched;
    // 0.25 differs from the record's 0.9 and method 0 from its 1. A decoder that stored fields
    // while still checking would fail here, for instance when only the last offset is bad.
    untouched.gains[0] = 0.25;
    EXPECT_EQ(GetParam().fault, DecodeSettings(bytes.data(), bytes.size(), &untouched));
    EXPECT_EQ(0.25, untouched.gains[0]);
    EXPECT_EQ(0, untouched.method);
}

// Each case has a single defect, so the expected fault does not depend on which check runs first.
// The last double ends at byte 44, so the size values 40 and 52 lie on either side of it. The
// closing lambda names the tests after the cases; GoogleTest needs these names unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Records, DamagedRecord,
    testing::Values(
        DamageCase{"Empty", [](std::vector<uint8_t>& b) { b.clear(); }, RecordFault::TooShort},
        DamageCase{"HeaderOnly", [](std::vector<uint8_t>& b) { b.resize(kSettingsHeaderBytes); },
                   RecordFault::TooShort},
        DamageCase{"OneByteShort", [](std::vector<uint8_t>& b) { b.pop_back(); },
                   RecordFault::TooShort},
        DamageCase{"SizeSaysLess", [](std::vector<uint8_t>& b) { PutUint32(b, 0, 40); },
                   RecordFault::TooShort},
        DamageCase{"SizeSaysMore", [](std::vector<uint8_t>& b) { PutUint32(b, 0, 52); },
                   RecordFault::TooLong},
        DamageCase{"VersionZero", [](std::vector<uint8_t>& b) { PutUint32(b, 4, 0); },
                   RecordFault::UnknownVersion},
        DamageCase{"VersionTwo", [](std::vector<uint8_t>& b) { PutUint32(b, 4, 2); },
                   RecordFault::UnknownVersion},
        DamageCase{"MethodTwo", [](std::vector<uint8_t>& b) { PutUint32(b, 8, 2); },
                   RecordFault::UnknownMethod},
        DamageCase{"MethodNegative", [](std::vector<uint8_t>& b) { PutUint32(b, 8, 0xFFFFFFFF); },
                   RecordFault::UnknownMethod},
        DamageCase{"GainZeroNaN", [](std::vector<uint8_t>& b) { PutDouble(b, 12, kNaN); },
                   RecordFault::GainNotANumber},
        DamageCase{"GainOneNaN", [](std::vector<uint8_t>& b) { PutDouble(b, 20, kNaN); },
                   RecordFault::GainNotANumber},
        DamageCase{"OffsetZeroInfinite",
                   [](std::vector<uint8_t>& b) { PutDouble(b, 28, kInfinity); },
                   RecordFault::OffsetNotFinite},
        DamageCase{"OffsetOneNaN", [](std::vector<uint8_t>& b) { PutDouble(b, 36, kNaN); },
                   RecordFault::OffsetNotFinite}),
    [](const testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

} // namespace
