// The media type of the audio tarnexmix streams: 16-bit PCM in the inputs' format.
#ifndef TARNEXMIX_STREAMTYPE_H
#define TARNEXMIX_STREAMTYPE_H

#include <windows.h>
#include <strmif.h>

#include "MediaTypeRecord.h"
#include "WavFormat.h"

// MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx with the format as a plain PCM
// WAVEFORMATEX; fixed-size samples of one frame. S_OK or E_OUTOFMEMORY.
HRESULT MakeStreamType(const WavFormat& format, MediaTypeRecord& type);

#endif
