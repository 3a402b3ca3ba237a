/*
 * Checks the 18-byte PCM format block byte by byte and the wording that tells two formats apart.
 * Each case builds formats with MakePcm16Format, in places alters one field by hand, and compares
 * the result of WaveFormatExBytes or DescribeFormatDifference with fixed values.
 */
#include "WavFormat.h"

#include <gtest/gtest.h>

namespace {

TEST(WavFormat, WaveFormatExIsPlainPcmLittleEndianWithZeroCbSize)
{
    const WavFormat format = MakePcm16Format(2, 44100);
    EXPECT_EQ(format.blockAlign, 4);
    EXPECT_EQ(format.avgBytesPerSec, 176400u);
    // Low bytes come first: 44100 is 0xAC44, stored 44 AC 00 00, and 176400 is 0x0002B110, stored
    // 10 B1 02 00.
    const std::array<std::uint8_t, kWaveFormatExSize> expected = {
        0x01, 0x00, 0x02, 0x00, 0x44, 0xAC, 0x00, 0x00, 0x10,
        0xB1, 0x02, 0x00, 0x04, 0x00, 0x10, 0x00, 0x00, 0x00};
    EXPECT_EQ(WaveFormatExBytes(format), expected);
}

struct Difference {
    WavFormat input0;
    WavFormat input1;
    const char* message;
};

TEST(WavFormat, DescribesHowInputsDiffer)
{
    WavFormat oddBlock = MakePcm16Format(2, 44100);
    // One field alone is changed, so the message must name that field and nothing that usually
    // follows from it.
    oddBlock.blockAlign = 6;
    WavFormat oddRate = MakePcm16Format(2, 44100);
    oddRate.avgBytesPerSec = 1000;
    WavFormat eightBit = MakePcm16Format(2, 44100);
    eightBit.bitsPerSample = 8;
    const Difference cases[] = {
        {MakePcm16Format(2, 44100), MakePcm16Format(2, 44100), ""},
        {MakePcm16Format(2, 44100), MakePcm16Format(2, 48000),
         "INPUT1 is 48000 Hz, INPUT0 is 44100 Hz"},
        {MakePcm16Format(2, 44100), MakePcm16Format(1, 44100),
         "INPUT1 has 1 channel, INPUT0 has 2 channels"},
        {MakePcm16Format(1, 44100), MakePcm16Format(6, 44100),
         "INPUT1 has 6 channels, INPUT0 has 1 channel"},
        {MakePcm16Format(2, 44100), MakePcm16Format(1, 22050),
         "INPUT1 is 22050 Hz, INPUT0 is 44100 Hz; INPUT1 has 1 channel, INPUT0 has 2 channels"},
        {MakePcm16Format(2, 44100), eightBit, "INPUT1 has 8 bits per sample, INPUT0 has 16"},
        {MakePcm16Format(2, 44100), oddBlock, "INPUT1 has 6 bytes per frame, INPUT0 has 4"},
        {MakePcm16Format(2, 44100), oddRate, "INPUT1 has 1000 bytes per second, INPUT0 has 176400"},
    };
    for (const Difference& difference : cases) {
        EXPECT_EQ(DescribeFormatDifference(difference.input0, difference.input1),
                  difference.message);
        // Equality and text must agree: an empty message goes with equal formats only.
        EXPECT_EQ(difference.input0 == difference.input1, *difference.message == '\0');
    }
}

} // namespace
