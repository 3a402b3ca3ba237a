#ifndef TARNEX_TESTS_DOUBLES_PCMTYPE_H
#define TARNEX_TESTS_DOUBLES_PCMTYPE_H

#include <windows.h>
#include <mmreg.h>
#include <strmif.h>

#include <cstdint>
#include <vector>

#include "MediaTypeRecord.h"

// A 16-bit PCM wave format: block align and byte rate follow from channels and rate.
WAVEFORMATEX PcmFormat(WORD channels, DWORD samplesPerSec);

// The media type that carries the format: MEDIATYPE_Audio, MEDIASUBTYPE_PCM,
// FORMAT_WaveFormatEx, fixed-size samples of one block, the whole WAVEFORMATEX as format block.
HRESULT MakePcmType(const WAVEFORMATEX& format, MediaTypeRecord* type);

// The 16-bit values as the little-endian bytes that samples carry.
std::vector<BYTE> PcmBytes(const std::vector<int16_t>& values);

// The time of a byte offset in a stream that starts at `first`: offset / nAvgBytesPerSec
// seconds in 100 ns units, rounded down, without overflow for any 32-bit byte rate.
REFERENCE_TIME TimeOfByte(REFERENCE_TIME first, unsigned long long offset, DWORD avgBytesPerSec);

#endif
