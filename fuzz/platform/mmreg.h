// The wave format, packed as the platform packs it (18 bytes).
#ifndef TARNEX_FUZZ_PLATFORM_MMREG_H
#define TARNEX_FUZZ_PLATFORM_MMREG_H

#include "windows.h"

constexpr WORD WAVE_FORMAT_PCM = 1;
constexpr WORD WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

#pragma pack(push, 1)
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18, "the platform's wave format is 18 bytes");

#endif
