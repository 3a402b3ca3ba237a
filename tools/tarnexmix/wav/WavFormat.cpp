/*
 * Computes the dependent fields of a PCM format, lays a format out as WAVEFORMATEX bytes, and
 * words encodings and format differences for messages. WavFormat holds sizes and rates but not the
 * kind of encoding, so comparison and serialization work on those numbers alone, while
 * DescribeEncoding takes the kind from a separate SampleEncoding. The functions keep no state and
 * may be called in any order.
 */
#include "WavFormat.h"

namespace {

// Shifting the value makes the result independent of the host's byte order: 0x1234 with a
// byteCount of 2 is stored as 34 12. The count must not exceed 4, because shifting a 32-bit value
// by 32 or more is undefined.
void PutLittleEndian(std::uint8_t* bytes, std::uint32_t value, int byteCount)
{
    for (int i = 0; i < byteCount; ++i) {
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::string Plural(std::uint32_t count, const char* singular, const char* plural)
{
    return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

void AppendDifference(std::string& text, const std::string& difference)
{
    // The separator goes in front of the second and later entries, so the text neither begins nor
    // ends with one.
    if (!text.empty()) {
        text += "; ";
    }
    text += difference;
}

} // namespace

std::string DescribeEncoding(const SampleEncoding& encoding)
{
    const std::string container = std::to_string(encoding.containerBytes * 8);
    switch (encoding.kind) {
    case SampleKind::Integer: {
        std::string text = std::to_string(encoding.validBits) + "-bit PCM";
        // The container is mentioned when padding bits exist: 12 valid bits in 2 bytes give
        // "12-bit PCM in 16 bits", while 16 in 2 bytes give just "16-bit PCM".
        if (encoding.validBits != encoding.containerBytes * 8) {
            text += " in " + container + " bits";
        }
        return text;
    }
    case SampleKind::Float:
        return container + "-bit float";
    case SampleKind::ALaw:
        return "A-law";
    case SampleKind::MuLaw:
        return "mu-law";
    }
    // Reached only when kind holds a value outside the enumerators; the switch has no default.
    return "unknown";
}

// Integer and float files with the same sizes and rates compare equal here, since the kind of
// encoding is no part of WavFormat. A new field must be added both here and in
// DescribeFormatDifference, whose text is empty exactly when this is true.
bool operator==(const WavFormat& left, const WavFormat& right)
{
    return left.channels == right.channels && left.sampleRate == right.sampleRate &&
           left.avgBytesPerSec == right.avgBytesPerSec && left.blockAlign == right.blockAlign &&
           left.bitsPerSample == right.bitsPerSample;
}

bool operator!=(const WavFormat& left, const WavFormat& right)
{
    return !(left == right);
}

WavFormat MakePcm16Format(std::uint16_t channels, std::uint32_t sampleRate)
{
    WavFormat format;
    format.channels = channels;
    format.sampleRate = sampleRate;
    format.bitsPerSample = 16;
    // The derived fields build on each other, so the block size comes first: 2 channels at 44100
    // Hz give 4 bytes per frame and then 176400 bytes per second.
    format.blockAlign = static_cast<std::uint16_t>(channels * 2u);
    format.avgBytesPerSec = sampleRate * format.blockAlign;
    return format;
}

std::array<std::uint8_t, kWaveFormatExSize> WaveFormatExBytes(const WavFormat& format)
{
    std::array<std::uint8_t, kWaveFormatExSize> bytes{};
    // The tag is PCM whatever the samples were in their file, because the format passed in does
    // not say. The offsets are those of the packed structure, written byte by byte so that
    // compiler padding plays no part.
    PutLittleEndian(&bytes[0], kWaveFormatPcm, 2);
    PutLittleEndian(&bytes[2], format.channels, 2);
    PutLittleEndian(&bytes[4], format.sampleRate, 4);
    PutLittleEndian(&bytes[8], format.avgBytesPerSec, 4);
    PutLittleEndian(&bytes[12], format.blockAlign, 2);
    PutLittleEndian(&bytes[14], format.bitsPerSample, 2);
    PutLittleEndian(&bytes[16], 0, 2);
    return bytes;
}

std::string DescribeFormatDifference(const WavFormat& input0, const WavFormat& input1)
{
    std::string text;
    if (input1.sampleRate != input0.sampleRate) {
        AppendDifference(text, "INPUT1 is " + std::to_string(input1.sampleRate) +
                                   " Hz, INPUT0 is " + std::to_string(input0.sampleRate) + " Hz");
    }
    if (input1.channels != input0.channels) {
        AppendDifference(text, "INPUT1 has " + Plural(input1.channels, "channel", "channels") +
                                   ", INPUT0 has " +
                                   Plural(input0.channels, "channel", "channels"));
    }
    if (input1.bitsPerSample != input0.bitsPerSample) {
        AppendDifference(text, "INPUT1 has " + std::to_string(input1.bitsPerSample) +
                                   " bits per sample, INPUT0 has " +
                                   std::to_string(input0.bitsPerSample));
    }
    // Block size and data rate follow from the fields above in every format WavReader gives;
    // they are reported only when they differ on their own.
    if (text.empty() && input1.blockAlign != input0.blockAlign) {
        AppendDifference(text, "INPUT1 has " + Plural(input1.blockAlign, "byte", "bytes") +
                                   " per frame, INPUT0 has " + std::to_string(input0.blockAlign));
    }
    // For inputs of equal rate where one is mono and the other stereo, only the channel count is
    // reported; the data rate that differs with it would be noise.
    if (text.empty() && input1.avgBytesPerSec != input0.avgBytesPerSec) {
        AppendDifference(text, "INPUT1 has " + std::to_string(input1.avgBytesPerSec) +
                                   " bytes per second, INPUT0 has " +
                                   std::to_string(input0.avgBytesPerSec));
    }
    return text;
}
