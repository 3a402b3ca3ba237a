/*
 * Decides whether a media type is 16-bit PCM the mixer can carry: the GUIDs and block pointer are
 * checked first, then ReadWaveFields copies the format out and the limits are judged on that copy,
 * so a short block is refused before its fields count.
 */
#include "PcmTypeRule.h"

#include <uuids.h>

#include <cstring>

#include "RateMath.h"

bool ReadWaveFields(const AM_MEDIA_TYPE& type, WAVEFORMATEX* format)
{
    *format = WAVEFORMATEX{};
    if (type.pbFormat == nullptr || type.cbFormat < kWaveFieldsBytes) {
        return false;
    }
    // The byte copy asks no alignment of the caller's block.
    std::memcpy(format, type.pbFormat, kWaveFieldsBytes);
    return true;
}

bool IsMixablePcmType(const AM_MEDIA_TYPE& type)
{
    if (type.pbFormat == nullptr || !IsEqualGUID(type.majortype, MEDIATYPE_Audio) ||
        !IsEqualGUID(type.formattype, FORMAT_WaveFormatEx)) {
        return false;
    }
    WAVEFORMATEX format;
    if (!ReadWaveFields(type, &format)) {
        return false;
    }
    // 32 times the byte rate sizes the rings and scratch arrays in 32-bit arithmetic.
    return format.wFormatTag == WAVE_FORMAT_PCM && format.wBitsPerSample == 16 &&
           format.nAvgBytesPerSec != 0 && format.nAvgBytesPerSec <= kMaxAvgBytesPerSec &&
           format.nChannels != 0 && format.nBlockAlign != 0;
}
