#include "StreamType.h"

#include <uuids.h>

HRESULT MakeStreamType(const WavFormat& format, MediaTypeRecord& type)
{
    // Byte for byte what the mixer compares its two inputs' types by.
    std::array<std::uint8_t, kWaveFormatExSize> block = WaveFormatExBytes(format);
    AM_MEDIA_TYPE source;
    ClearType(&source);
    source.majortype = MEDIATYPE_Audio;
    source.subtype = MEDIASUBTYPE_PCM;
    source.formattype = FORMAT_WaveFormatEx;
    source.bFixedSizeSamples = TRUE;
    source.lSampleSize = format.blockAlign;
    source.cbFormat = static_cast<ULONG>(block.size());
    source.pbFormat = block.data();
    return type.AssignType(source);
}
