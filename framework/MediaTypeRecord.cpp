// Copying, freeing and comparing media types, and the owning record over them.
#include "MediaTypeRecord.h"

#include <objbase.h>

#include <cstring>

namespace {

// A size without a block.
bool IsMalformed(const AM_MEDIA_TYPE& type)
{
    return type.cbFormat != 0 && type.pbFormat == nullptr;
}

// The sizes are compared first, so memcmp never reads past the shorter block. The comparison is
// bytewise: an 18-byte and a 16-byte block differ even if their first 16 bytes agree.
bool SameFormatBlock(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b)
{
    if (a.cbFormat != b.cbFormat) {
        return false;
    }
    if (a.cbFormat == 0) {
        return true;
    }
    // A size without a block is malformed: it equals nothing, and nothing is read through it.
    return a.pbFormat != nullptr && b.pbFormat != nullptr &&
           std::memcmp(a.pbFormat, b.pbFormat, a.cbFormat) == 0;
}

} // namespace

void ClearType(AM_MEDIA_TYPE* type)
{
    // The zeroed GUIDs equal GUID_NULL, so a cleared type counts as incomplete, and as a pattern
    // it matches every well-formed type.
    std::memset(type, 0, sizeof(AM_MEDIA_TYPE));
    type->bFixedSizeSamples = TRUE;
    type->lSampleSize = 1;
}

HRESULT CopyType(AM_MEDIA_TYPE* destination, const AM_MEDIA_TYPE* source)
{
    *destination = *source;
    HRESULT result = S_OK;
    if (source->cbFormat != 0 && source->pbFormat == nullptr) {
        // Malformed: a size without a block; nothing is read through the null pointer.
        destination->cbFormat = 0;
        result = E_INVALIDARG;
    } else if (source->cbFormat != 0) {
        // Until this line the destination holds the source's own block pointer; it must be
        // replaced, or both structures would free the same block. Task memory is needed because
        // ReleaseTypeContents frees with CoTaskMemFree.
        destination->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source->cbFormat));
        if (destination->pbFormat == nullptr) {
            destination->cbFormat = 0;
            result = E_OUTOFMEMORY;
        } else {
            std::memcpy(destination->pbFormat, source->pbFormat, source->cbFormat);
        }
    }
    // Reached after a failed block copy too: the pointer was already copied with the structure,
    // and ReleaseTypeContents will later release it.
    if (destination->pUnk != nullptr) {
        destination->pUnk->AddRef();
    }
    return result;
}

void ReleaseTypeContents(AM_MEDIA_TYPE* type)
{
    // The fields are reset as they are freed, so a second call finds nothing to do.
    if (type->cbFormat != 0) {
        CoTaskMemFree(type->pbFormat);
        type->cbFormat = 0;
        type->pbFormat = nullptr;
    }
    if (type->pUnk != nullptr) {
        type->pUnk->Release();
        type->pUnk = nullptr;
    }
}

void FreeAllocatedType(AM_MEDIA_TYPE* type)
{
    if (type == nullptr) {
        return;
    }
    ReleaseTypeContents(type);
    CoTaskMemFree(type);
}

bool EqualsType(const AM_MEDIA_TYPE& type, const AM_MEDIA_TYPE& other)
{
    // GUID_NULL is no wildcard here and equals only itself.
    return IsEqualGUID(type.majortype, other.majortype) &&
           IsEqualGUID(type.subtype, other.subtype) &&
           IsEqualGUID(type.formattype, other.formattype) && SameFormatBlock(type, other);
}

// The wildcard is read on the pattern's side only.
bool MatchesType(const AM_MEDIA_TYPE& type, const AM_MEDIA_TYPE& pattern)
{
    // A size without a block matches nothing, whatever the pattern's wildcards.
    if (IsMalformed(type) || IsMalformed(pattern)) {
        return false;
    }
    if (!IsEqualGUID(pattern.majortype, GUID_NULL) &&
        !IsEqualGUID(pattern.majortype, type.majortype)) {
        return false;
    }
    if (!IsEqualGUID(pattern.subtype, GUID_NULL) && !IsEqualGUID(pattern.subtype, type.subtype)) {
        return false;
    }
    // The blocks are not compared in this case, so any block the pattern carries is ignored.
    if (IsEqualGUID(pattern.formattype, GUID_NULL)) {
        return true;
    }
    if (!IsEqualGUID(pattern.formattype, type.formattype)) {
        return false;
    }
    // Once the pattern names a format type, its block counts in full: a pattern with an empty
    // block matches only a type whose block is empty too.
    return SameFormatBlock(type, pattern);
}

bool IsIncompleteType(const AM_MEDIA_TYPE& type)
{
    // The subtype is not asked for, so a type with only that GUID missing is complete.
    return IsEqualGUID(type.majortype, GUID_NULL) || IsEqualGUID(type.formattype, GUID_NULL);
}

MediaTypeRecord::MediaTypeRecord() : AM_MEDIA_TYPE()
{
    ClearType(this);
}

MediaTypeRecord::~MediaTypeRecord()
{
    ReleaseTypeContents(this);
}

HRESULT MediaTypeRecord::AssignType(const AM_MEDIA_TYPE& source)
{
    // Releasing first would free the very block that CopyType is to read. Only the address is
    // tested, so a different structure must not borrow this record's block or pUnk.
    if (&source == static_cast<const AM_MEDIA_TYPE*>(this)) {
        return S_OK;
    }
    ReleaseTypeContents(this);
    const HRESULT copied = CopyType(this, &source);
    return FAILED(copied) ? copied : S_OK;
}

MediaTypeRecord& MediaTypeRecord::operator=(const MediaTypeRecord& source)
{
    AssignType(source);
    return *this;
}

MediaTypeRecord& MediaTypeRecord::operator=(const AM_MEDIA_TYPE& source)
{
    AssignType(source);
    return *this;
}

bool MediaTypeRecord::EqualsType(const AM_MEDIA_TYPE& other) const
{
    // The qualifier is needed: inside the class the plain name finds this one-argument member, not
    // the free function.
    return ::EqualsType(*this, other);
}

bool MediaTypeRecord::MatchesType(const AM_MEDIA_TYPE& pattern) const
{
    return ::MatchesType(*this, pattern);
}

bool MediaTypeRecord::IsIncompleteType() const
{
    return ::IsIncompleteType(*this);
}
