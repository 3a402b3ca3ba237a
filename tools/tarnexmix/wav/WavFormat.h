// The format of a WAV file, how its values are encoded, its WAVEFORMATEX block as a 16-bit PCM
// stream, and how two formats differ.
#ifndef TARNEXMIX_WAVFORMAT_H
#define TARNEXMIX_WAVFORMAT_H

#include <array>
#include <cstdint>
#include <string>

// WAV values are little endian, as on every host this tool is built for: they are then used
// as they lie in the file; elsewhere their bytes are put in order.
constexpr bool kHostIsLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

constexpr std::uint16_t kWaveFormatPcm = 1;
constexpr std::uint16_t kWaveFormatIeeeFloat = 3;
constexpr std::uint16_t kWaveFormatALaw = 6;
constexpr std::uint16_t kWaveFormatMuLaw = 7;
constexpr std::uint16_t kWaveFormatExtensible = 0xFFFE;
// sizeof(WAVEFORMATEX): the 16 bytes of the PCM fields and the 2 of cbSize.
constexpr std::size_t kWaveFormatExSize = 18;

struct WavFormat {
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint32_t avgBytesPerSec = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
};

// How each value of a file is stored: an integer (unsigned in a 1-byte container, else signed two's
// complement), an IEEE float, or a G.711 code. Values are little endian and left-justified in
// their container: validBits counts from the top.
enum class SampleKind { Integer, Float, ALaw, MuLaw };

struct SampleEncoding {
    SampleKind kind = SampleKind::Integer;
    std::uint16_t containerBytes = 2;
    std::uint16_t validBits = 16;

    // 16-bit PCM, what the mixer takes as it is.
    bool IsPcm16() const { return kind == SampleKind::Integer && containerBytes == 2; }
};

// "16-bit PCM", "24-bit PCM in 32 bits", "32-bit float", "A-law": for messages and the summary.
std::string DescribeEncoding(const SampleEncoding& encoding);

bool operator==(const WavFormat& left, const WavFormat& right);
bool operator!=(const WavFormat& left, const WavFormat& right);

// 16-bit PCM with the derived fields filled in. Callers keep channels x sampleRate x 2 within
// 32 bits (WavReader only yields such formats).
WavFormat MakePcm16Format(std::uint16_t channels, std::uint32_t sampleRate);

// The format as a plain PCM WAVEFORMATEX, little endian: wFormatTag 1, the fields above, cbSize 0.
// This is the format block of a DirectShow media type (FORMAT_WaveFormatEx).
std::array<std::uint8_t, kWaveFormatExSize> WaveFormatExBytes(const WavFormat& format);

// Empty when the formats are equal, else every difference, input 1 first, joined by "; ":
// "INPUT1 is 48000 Hz, INPUT0 is 44100 Hz; INPUT1 has 1 channel, INPUT0 has 2 channels".
std::string DescribeFormatDifference(const WavFormat& input0, const WavFormat& input1);

#endif
