/*
 * Builds 16-bit PCM formats, media types and byte streams for tests, and computes the stream time
 * a byte offset should have. The functions share no state.
 */
#include "PcmType.h"

#include <uuids.h>

WAVEFORMATEX PcmFormat(WORD channels, DWORD samplesPerSec)
{
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = channels;
    format.nSamplesPerSec = samplesPerSec;
    format.wBitsPerSample = 16;
    format.nBlockAlign = static_cast<WORD>(channels * 2);
    // For example, 2 channels at 44100 give a block align of 4 and 176400 bytes per second.
    format.nAvgBytesPerSec = samplesPerSec * format.nBlockAlign;
    format.cbSize = 0;
    return format;
}

HRESULT MakePcmType(const WAVEFORMATEX& format, MediaTypeRecord* type)
{
    AM_MEDIA_TYPE source;
    ClearType(&source);
    source.majortype = MEDIATYPE_Audio;
    source.subtype = MEDIASUBTYPE_PCM;
    source.formattype = FORMAT_WaveFormatEx;
    source.bFixedSizeSamples = TRUE;
    source.lSampleSize = format.nBlockAlign;
    source.cbFormat = sizeof(WAVEFORMATEX);
    // The cast only satisfies the non-const pbFormat field; source borrows the caller's format and
    // does not own it.
    source.pbFormat = reinterpret_cast<BYTE*>(const_cast<WAVEFORMATEX*>(&format));
    return type->AssignType(source);
}

std::vector<BYTE> PcmBytes(const std::vector<int16_t>& values)
{
    std::vector<BYTE> bytes;
    bytes.reserve(values.size() * 2);
    for (const int16_t value : values) {
        const auto bits = static_cast<uint16_t>(value);
        bytes.push_back(static_cast<BYTE>(bits & 0xFF));
        bytes.push_back(static_cast<BYTE>(bits >> 8));
    }
    return bytes;
}

REFERENCE_TIME TimeOfByte(REFERENCE_TIME first, unsigned long long offset, DWORD avgBytesPerSec)
{
    // Whole seconds are split off so that only the remainder, which is below the byte rate, is
    // multiplied before dividing. At 176400 bytes per second, offset 264600 gives 1 second and
    // rest 88200, so 15,000,000 units.
    const unsigned long long seconds = offset / avgBytesPerSec;
    const unsigned long long rest = offset % avgBytesPerSec;
    return first + static_cast<REFERENCE_TIME>(seconds * 10'000'000ULL +
                                               rest * 10'000'000ULL / avgBytesPerSec);
}
