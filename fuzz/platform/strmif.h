// The streaming media type structure.
#ifndef TARNEX_FUZZ_PLATFORM_STRMIF_H
#define TARNEX_FUZZ_PLATFORM_STRMIF_H

#include "windows.h"

// Describes one stream format: GUIDs name its kind, and cbFormat gives the byte length of the
// block at pbFormat.
struct AM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
    GUID formattype;
    IUnknown* pUnk;
    ULONG cbFormat;
    BYTE* pbFormat;
};

#endif
