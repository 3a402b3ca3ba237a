// AM_MEDIA_TYPE handling: the free functions for any structure, and an owning record.
#ifndef TARNEX_FRAMEWORK_MEDIATYPERECORD_H
#define TARNEX_FRAMEWORK_MEDIATYPERECORD_H

#include <windows.h>
#include <strmif.h>

// Operations on any AM_MEDIA_TYPE. A structure owns its format block (task memory, null exactly
// when cbFormat is 0) and one reference on a non-null pUnk.

// Zeroes every field, then bFixedSizeSamples = 1 and lSampleSize = 1. Frees nothing.
void ClearType(AM_MEDIA_TYPE* type);

// Deep copy into a destination that holds nothing. On E_OUTOFMEMORY the destination has every
// other field of the source, no format block, and its own reference on pUnk; so it has on
// E_INVALIDARG, for a malformed source that gives a block size without a block.
HRESULT CopyType(AM_MEDIA_TYPE* destination, const AM_MEDIA_TYPE* source);

// Frees the format block and releases pUnk; the structure stays valid and empty.
void ReleaseTypeContents(AM_MEDIA_TYPE* type);

// For a structure allocated with CoTaskMemAlloc (as enumerators return them); null is allowed.
void FreeAllocatedType(AM_MEDIA_TYPE* type);

// The comparisons, also for plain structures that a caller or a peer hands in. The record's
// members of the same names call these. A type that gives a block size without a block equals
// and matches nothing, and its block is never read.
bool EqualsType(const AM_MEDIA_TYPE& type, const AM_MEDIA_TYPE& other);
bool MatchesType(const AM_MEDIA_TYPE& type, const AM_MEDIA_TYPE& pattern);
bool IsIncompleteType(const AM_MEDIA_TYPE& type);

// The owning value type over AM_MEDIA_TYPE: no fields of its own, so it passes wherever the
// platform structure is expected.
class MediaTypeRecord : public AM_MEDIA_TYPE {
public:
    MediaTypeRecord();
    ~MediaTypeRecord();
    // Copies go through AssignType, which reports a failed format copy.
    MediaTypeRecord(const MediaTypeRecord&) = delete;

    // Replaces the contents by a deep copy; S_OK, or E_OUTOFMEMORY or E_INVALIDARG as CopyType
    // gives them (no format block then).
    HRESULT AssignType(const AM_MEDIA_TYPE& source);
    // As AssignType, dropping the result.
    MediaTypeRecord& operator=(const MediaTypeRecord& source);
    MediaTypeRecord& operator=(const AM_MEDIA_TYPE& source);

    // Same GUIDs and the same format block; the sample fields and pUnk play no part.
    bool EqualsType(const AM_MEDIA_TYPE& other) const;
    // This complete type against a pattern whose GUID_NULL GUIDs stand for any value.
    bool MatchesType(const AM_MEDIA_TYPE& pattern) const;
    // Major type or format type not given.
    bool IsIncompleteType() const;
};

#endif
