// Which media types the mixer carries, and reading their wave format safely.
#ifndef TARNEX_FILTER_PCMTYPERULE_H
#define TARNEX_FILTER_PCMTYPERULE_H

#include <windows.h>
#include <mmreg.h>
#include <strmif.h>

// The wave format's fields up to wBitsPerSample (16 bytes), the part every PCM format block
// has; cbSize and anything after it are not read.
constexpr ULONG kWaveFieldsBytes = 16;

// Copies the first kWaveFieldsBytes of the type's format block into *format (cbSize 0). False,
// with *format all zero, when the block is absent or shorter: nothing past cbFormat is read.
bool ReadWaveFields(const AM_MEDIA_TYPE& type, WAVEFORMATEX* format);

// What the mixer can carry: audio with a wave format block of 16-bit PCM whose byte rate the
// engine can size buffers from (1 to 134,217,727 bytes a second), with channels and a block size.
bool IsMixablePcmType(const AM_MEDIA_TYPE& type);

#endif
