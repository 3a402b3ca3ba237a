/*
 * Checks how mixer settings are turned into a byte record by EncodeSettings and read back by
 * DecodeSettings, for the current layout and the shorter first one. The tests start from Sample(),
 * encode it, in most cases edit the bytes, decode them and compare either the settings or the
 * fault. The edits use fixed byte offsets: size at 0, version at 4, method at 8, gains at 12 and
 * 20, offsets at 28 and 36, live mode at 44, pass duration at 48, 52 bytes in all. A change to the
 * layout must therefore be followed here by hand. The tests share no mutable state, so their order
 * does not matter.
 */
#include "SettingsRecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The two gains differ and so do the two offsets, so a codec that swapped a pair would fail the
// comparisons. Method and live mode are both 1 here; the test that runs through every live mode
// tells those two apart. The layout test spells out some of these values as literals, so change
// both together.
MixerSettings Sample()
{
    MixerSettings settings;
    settings.gains[0] = 0.9;
    settings.gains[1] = 0.1;
    settings.method = 1;
    settings.offsetSeconds[0] = 0.62;
    settings.offsetSeconds[1] = -0.4;
    settings.liveMode = 1;
    settings.passMilliseconds = 250;
    return settings;
}

// A vector rather than the fixed array, so that tests can append to the record, shorten it or
// overwrite parts of it.
std::vector<uint8_t> Encoded(const MixerSettings& settings)
{
    uint8_t record[kSettingsRecordBytes];
    EncodeSettings(settings, record);
    return std::vector<uint8_t>(record, record + kSettingsRecordBytes);
}

// Writes the low byte first, whatever the machine's own order: 1001 (0x3E9) becomes E9 03 00 00.
// Nothing checks the range, so at + 4 must not pass the end of bytes; shorten a record only with
// that in mind.
void PutUint32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Copies the double as it lies in memory. The gains and offsets start at 12, 20, 28 and 36, which
// are not multiples of 8, so writing through a double pointer could be misaligned; memcpy has no
// such demand.
void PutDouble(std::vector<uint8_t>& bytes, size_t at, double value)
{
    std::memcpy(&bytes[at], &value, sizeof value);
}

// A first-version record of these settings, as a mixer of that version saved it: the latest
// record without its last two fields.
std::vector<uint8_t> EncodedVersion1(const MixerSettings& settings)
{
    std::vector<uint8_t> bytes = Encoded(settings);
    // Drops bytes 44 to 51, the live mode and the pass duration. The header still says 52 bytes
    // and version 2 at this point, so both its fields are rewritten next; with only the size
    // corrected the record would be refused as TooShort.
    bytes.resize(kSettingsVersion1Bytes);
    PutUint32(bytes, 0, kSettingsVersion1Bytes);
    PutUint32(bytes, 4, kSettingsVersion1);
    return bytes;
}

// Uses EXPECT, not ASSERT, so one run reports every field that differs. Doubles are compared
// exactly, which holds because their bits pass through the record without arithmetic; a NaN would
// never compare equal.
void ExpectSameSettings(const MixerSettings& expected, const MixerSettings& read)
{
    EXPECT_EQ(expected.method, read.method);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(expected.gains[k], read.gains[k]);
        EXPECT_EQ(expected.offsetSeconds[k], read.offsetSeconds[k]);
    }
    EXPECT_EQ(expected.liveMode, read.liveMode);
    EXPECT_EQ(expected.passMilliseconds, read.passMilliseconds);
}

TEST(SettingsRecord, RoundTripsAndIgnoresWhatFollows)
{
    std::vector<uint8_t> bytes = Encoded(Sample());
    ASSERT_EQ(kSettingsRecordBytes, bytes.size());
    bytes.push_back(0xAB); // another object's data
    MixerSettings read;
    // The length passed is 53 while the size field says 52: spare bytes behind the record are no
    // fault. ASSERT stops here on a fault, as the fields of read would then mean nothing.
    ASSERT_EQ(RecordFault::None, DecodeSettings(bytes.data(), bytes.size(), &read));
    const MixerSettings expected = Sample();
    EXPECT_EQ(expected.method, read.method);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(expected.gains[k], read.gains[k]);
        EXPECT_EQ(expected.offsetSeconds[k], read.offsetSeconds[k]);
    }
    EXPECT_EQ(expected.liveMode, read.liveMode);
    EXPECT_EQ(expected.passMilliseconds, read.passMilliseconds);
}

// The layout hosts and older mixers rely on: version 1's fields where they were, the live mode
// and the pass duration after them.
TEST(SettingsRecord, KeepsTheFirstVersionsFieldsInPlaceAndAddsTheLiveOnesAfterThem)
{
    const std::vector<uint8_t> bytes = Encoded(Sample());
    const std::vector<uint8_t> expected = {
        52, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, // size, version, method
    };
    // Compares only the first 12 bytes; the length comes from expected, so the record must be at
    // least that long.
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin()));
    double gain1 = 0.0;
    double offset0 = 0.0;
    // Gain 1 lies at 12 + 8 = 20 and offset 0 right after it at 28. Neither is aligned for a
    // double, hence the copies.
    std::memcpy(&gain1, &bytes[20], sizeof gain1);
    std::memcpy(&offset0, &bytes[28], sizeof offset0);
    EXPECT_EQ(0.1, gain1);
    EXPECT_EQ(0.62, offset0);
    const std::vector<uint8_t> live = {1, 0, 0, 0, 250, 0, 0, 0}; // on, 250 ms
    EXPECT_TRUE(std::equal(live.begin(), live.end(), bytes.begin() + 44));
}

// A record a first-version mixer saved: its fields as saved, the live mode and the pass duration
// automatic, and nothing after its 44 bytes looked at, even what would be refused in a later
// record's place.
TEST(SettingsRecord, FirstVersionLoadsWithTheLiveSettingsAutomatic)
{
    std::vector<uint8_t> bytes = EncodedVersion1(Sample());
    // As a live mode and a pass duration these would be 7 and 3, both refused in a version 2
    // record, so a decoder that read past byte 44 would return a fault.
    const std::vector<uint8_t> after = {7, 0, 0, 0, 3, 0, 0, 0};
    bytes.insert(bytes.end(), after.begin(), after.end());
    MixerSettings read;
    // Set to something other than 0 first, so the test shows that decoding writes the automatic
    // values and does not merely leave the fields alone.
    read.liveMode = 2;
    read.passMilliseconds = 50;
    ASSERT_EQ(RecordFault::None, DecodeSettings(bytes.data(), bytes.size(), &read));
    MixerSettings expected = Sample();
    expected.liveMode = 0;
    expected.passMilliseconds = 0;
    ExpectSameSettings(expected, read);
    // With a null destination the record is only checked, and the result is the same fault code.
    // Exactly 44 bytes are enough; 43 are not.
    EXPECT_EQ(RecordFault::None, DecodeSettings(bytes.data(), kSettingsVersion1Bytes, nullptr));
    EXPECT_EQ(RecordFault::TooShort,
              DecodeSettings(bytes.data(), kSettingsVersion1Bytes - 1, nullptr));
}

// Every live mode and both ends of the pass durations, and automatic, come back as saved.
TEST(SettingsRecord, RoundTripsEveryLiveModeAndThePassBounds)
{
    // 0 stands for automatic, 10 and 1000 are the accepted bounds and 20 lies between them. Their
    // refused neighbours, 9 and 1001, are among the damage cases below.
    const int32_t passes[] = {0, 10, 20, 1000};
    for (const int32_t mode : {0, 1, 2}) {
        for (const int32_t pass : passes) {
            MixerSettings settings = Sample();
            settings.liveMode = mode;
            settings.passMilliseconds = pass;
            const std::vector<uint8_t> bytes = Encoded(settings);
            MixerSettings read;
            ASSERT_EQ(RecordFault::None, DecodeSettings(bytes.data(), bytes.size(), &read))
                << mode << " " << pass;
            ExpectSameSettings(settings, read);
        }
    }
}

// One way to spoil a good record: damage edits a freshly encoded copy in place, and may resize or
// replace it, and fault is what decoding must then return.
struct DamageCase {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    RecordFault fault;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DamageCase. Without it a failing case would be printed as raw bytes.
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
    // Differs from Sample() in each field checked below: gain 0.25 against 0.9, method and live
    // mode 0 against 1, pass 30 against 250. A decoder that stored fields before finding the fault
    // further on would be caught.
    MixerSettings untouched;
    untouched.gains[0] = 0.25;
    untouched.passMilliseconds = 30;
    EXPECT_EQ(GetParam().fault, DecodeSettings(bytes.data(), bytes.size(), &untouched));
    EXPECT_EQ(0.25, untouched.gains[0]);
    EXPECT_EQ(0, untouched.method);
    EXPECT_EQ(0, untouched.liveMode);
    EXPECT_EQ(30, untouched.passMilliseconds);
}

// Most cases break one field and leave the rest valid, so the expected fault can have only one
// cause. Signed fields are damaged through their unsigned bits: 0xFFFFFFFF reads as -1 and
// 0xFFFFFFEC as -20.
INSTANTIATE_TEST_SUITE_P(Records, DamagedRecord,
                         testing::
                             Values(
                                 DamageCase{"Empty", [](std::vector<uint8_t>& b) { b.clear(); },
                                            RecordFault::TooShort},
                                 DamageCase{"HeaderOnly",
                                            [](std::vector<uint8_t>& b) {
                                                b.resize(kSettingsHeaderBytes);
                                            },
                                            RecordFault::TooShort},
                                 DamageCase{"OneByteShort",
                                            [](std::vector<uint8_t>& b) { b.pop_back(); },
                                            RecordFault::TooShort},
                                 DamageCase{"SizeSaysLess",
                                            [](std::vector<uint8_t>& b) { PutUint32(b, 0, 40); },
                                            RecordFault::TooShort},
                                 DamageCase{"SizeSaysMore",
                                            [](std::vector<uint8_t>& b) {
                                                // The size field says 60 while only 52 bytes are
                                                // passed. TooLong is expected, so the stated size
                                                // must be judged against the version's size before
                                                // it is compared with the bytes available.
                                                PutUint32(b, 0, kSettingsRecordBytes + 8);
                                            },
                                            RecordFault::TooLong},
                                 DamageCase{"FirstVersionAtTheLaterSize",
                                            [](std::vector<uint8_t>& b) { PutUint32(b, 4, 1); },
                                            RecordFault::TooLong},
                                 DamageCase{"LaterVersionAtTheFirstSize",
                                            [](std::vector<uint8_t>& b) {
                                                b.resize(kSettingsVersion1Bytes);
                                                // Size field and buffer agree on 44 bytes, so only
                                                // version 2, left in the header, makes the record
                                                // too short.
                                                PutUint32(b, 0, kSettingsVersion1Bytes);
                                            },
                                            RecordFault::TooShort},
                                 DamageCase{"VersionZero",
                                            [](std::vector<uint8_t>& b) { PutUint32(b, 4, 0); },
                                            RecordFault::UnknownVersion},
                                 DamageCase{"VersionThree",
                                            [](std::vector<uint8_t>& b) { PutUint32(b, 4, 3); },
                                            RecordFault::UnknownVersion},
                                 DamageCase{"MethodTwo",
                                            [](std::vector<uint8_t>& b) { PutUint32(b, 8, 2); },
                                            RecordFault::UnknownMethod},
                                 DamageCase{
                                     "MethodNegative",
                                     [](std::vector<uint8_t>& b) { PutUint32(b, 8, 0xFFFFFFFF); },
                                     RecordFault::UnknownMethod},
                                 DamageCase{"GainZeroNaN",
                                            [](std::vector<uint8_t>& b) { PutDouble(b, 12, kNaN); },
                                            RecordFault::GainNotFinite},
                                 DamageCase{"GainOneNaN",
                                            [](std::vector<uint8_t>& b) { PutDouble(b, 20, kNaN); },
                                            RecordFault::GainNotFinite},
                                 DamageCase{
                                     "GainOneInfinite",
                                     [](std::vector<uint8_t>& b) { PutDouble(b, 20, -kInfinity); },
                                     RecordFault::GainNotFinite},
                                 DamageCase{
                                     "OffsetZeroInfinite",
                                     [](std::vector<uint8_t>& b) { PutDouble(b, 28, kInfinity); },
                                     RecordFault::OffsetNotFinite},
                                 DamageCase{"OffsetOneNaN",
                                            [](std::vector<uint8_t>& b) { PutDouble(b, 36, kNaN); },
                                            RecordFault::OffsetNotFinite},
                                 DamageCase{"LiveModeThree",
                                            [](std::vector<uint8_t>& b) { PutUint32(b, 44, 3); },
                                            RecordFault::UnknownLiveMode},
                                 DamageCase{
                                     "LiveModeNegative",
                                     [](std::vector<uint8_t>& b) { PutUint32(b, 44, 0xFFFFFFFF); },
                                     RecordFault::UnknownLiveMode},
                                 DamageCase{"PassNine",
                                            [](std::vector<uint8_t>& b) { PutUint32(b, 48, 9); },
                                            RecordFault::PassOutOfRange},
                                 DamageCase{"PassOne",
                                            [](std::vector<uint8_t>& b) { PutUint32(b, 48, 1); },
                                            RecordFault::PassOutOfRange},
                                 DamageCase{"PassOverASecond",
                                            [](std::vector<uint8_t>& b) { PutUint32(b, 48, 1001); },
                                            RecordFault::PassOutOfRange},
                                 DamageCase{
                                     "PassNegative",
                                     [](std::vector<uint8_t>& b) { PutUint32(b, 48, 0xFFFFFFEC); },
                                     RecordFault::PassOutOfRange},
                                 // Version 1's damage is found in a version 1 record too.
                                 DamageCase{"FirstVersionUnknownMethod",
                                            [](std::vector<uint8_t>& b) {
                                                // Replaces the record the test prepared, as the
                                                // damage must start from a valid 44-byte one. The
                                                // method lies at offset 8 in both versions.
                                                b = EncodedVersion1(Sample());
                                                PutUint32(b, 8, 5);
                                            },
                                            RecordFault::UnknownMethod},
                                 DamageCase{"FirstVersionOneByteShort",
                                            [](std::vector<uint8_t>& b) {
                                                b = EncodedVersion1(Sample());
                                                // Leaves 43 bytes under a size field that still says
                                                // 44.
                                                b.pop_back();
                                            },
                                            RecordFault::TooShort}),
                         [](const testing::TestParamInfo<DamageCase>& info) {
                             // The name becomes part of the test's name, so each must be unique
                             // and made of letters, digits or underscores only.
                             return std::string(info.param.name);
                         });

} // namespace
