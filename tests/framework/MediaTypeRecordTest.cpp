/*
 * Checks how DirectShow media types are cleared, copied, compared, matched and freed, through
 * MediaTypeRecord and through free functions on plain AM_MEDIA_TYPE structures. FillAudioType
 * gives a record its own copy of waveFormat, and the ownership tests then follow two resources:
 * the format block, by its address and size, and the attached object, by its reference count.
 * Plain structures in the tests have no destructor, so they either borrow pointers from a living
 * owner or must be released by hand. The comparison tests run tables of cases and ask the method
 * and the free function the same question.
 */
#include <windows.h>
#include <objbase.h>
#include <strmif.h>
#include <uuids.h>

#include <gtest/gtest.h>

#include <cstring>

#include "AllocationFailer.h"
#include "CountingUnknown.h"
#include "MediaTypeRecord.h"

namespace {

// The length matters as much as the content: tests expect a cbFormat of 18, and the last test
// makes allocations of exactly this size fail.
const BYTE waveFormat[18] = {1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0, 0, 0};

// A complete audio type with an 18-byte format block of its own.
void FillAudioType(MediaTypeRecord& record, IUnknown* attached = nullptr)
{
    // Only borrows the attached object and the constant block. Nothing is released when it goes
    // out of scope; the record's copy is what owns a block and a reference.
    AM_MEDIA_TYPE source;
    ClearType(&source);
    source.majortype = MEDIATYPE_Audio;
    source.subtype = MEDIASUBTYPE_PCM;
    source.formattype = FORMAT_WaveFormatEx;
    source.lSampleSize = 4;
    source.pUnk = attached;
    source.cbFormat = sizeof(waveFormat);
    source.pbFormat = const_cast<BYTE*>(waveFormat);
    // A fatal assertion in a helper returns from the helper only, so the calling test would still
    // run on with an unfilled record.
    ASSERT_EQ(S_OK, record.AssignType(source));
}

// A cleared type is not all zeros: the fixed-size flag is TRUE and the sample size is 1. Taking
// the base structure lets one check serve records and plain structures.
void ExpectCleared(const AM_MEDIA_TYPE& type)
{
    EXPECT_TRUE(IsEqualGUID(GUID_NULL, type.majortype));
    EXPECT_TRUE(IsEqualGUID(GUID_NULL, type.subtype));
    EXPECT_TRUE(IsEqualGUID(GUID_NULL, type.formattype));
    EXPECT_EQ(TRUE, type.bFixedSizeSamples);
    EXPECT_EQ(FALSE, type.bTemporalCompression);
    EXPECT_EQ(1u, type.lSampleSize);
    EXPECT_EQ(nullptr, type.pUnk);
    EXPECT_EQ(0u, type.cbFormat);
    EXPECT_EQ(nullptr, type.pbFormat);
}

TEST(MediaTypeRecord, NewRecordIsClearedAndIncomplete)
{
    MediaTypeRecord record;
    ExpectCleared(record);
    EXPECT_TRUE(record.IsIncompleteType());

    AM_MEDIA_TYPE scribbled;
    // Filling every byte first exposes a field that ClearType leaves alone. The two pointers are
    // garbage here, so ClearType has to overwrite them without releasing anything.
    std::memset(&scribbled, 0xA5, sizeof(scribbled));
    ClearType(&scribbled);
    ExpectCleared(scribbled);
}

TEST(MediaTypeRecord, CopyIsDeepAndCountsTheAttachedObjectOnce)
{
    CountingUnknown attached;
    // Declared outside the inner block so that it outlives the source record.
    AM_MEDIA_TYPE copy;
    {
        MediaTypeRecord source;
        FillAudioType(source, &attached);
        // The test holds no counted reference itself: this 1 is the source's, and the copy below
        // makes it 2.
        EXPECT_EQ(1, attached.References());
        ClearType(&copy);
        ASSERT_EQ(S_OK, CopyType(&copy, &source));
        EXPECT_EQ(2, attached.References());
        EXPECT_TRUE(source.EqualsType(copy));
        EXPECT_EQ(4u, copy.lSampleSize);
        EXPECT_EQ(&attached, copy.pUnk);
        ASSERT_EQ(18u, copy.cbFormat);
        EXPECT_NE(source.pbFormat, copy.pbFormat);
    }
    // The source is gone; the copy keeps its own block and reference.
    EXPECT_EQ(1, attached.References());
    EXPECT_EQ(0, std::memcmp(waveFormat, copy.pbFormat, sizeof(waveFormat)));
    ReleaseTypeContents(&copy);
    EXPECT_EQ(0, attached.References());
    EXPECT_EQ(nullptr, copy.pUnk);
    EXPECT_EQ(0u, copy.cbFormat);
    EXPECT_EQ(nullptr, copy.pbFormat);
    ReleaseTypeContents(&copy); // an empty structure releases nothing more
    EXPECT_EQ(0, attached.References());
}

TEST(MediaTypeRecord, SelfAssignmentChangesNothing)
{
    CountingUnknown attached;
    MediaTypeRecord record;
    FillAudioType(record, &attached);
    // An unchanged address shows that the block was neither freed nor reallocated.
    BYTE* const block = record.pbFormat;
    EXPECT_EQ(S_OK, record.AssignType(record));
    const MediaTypeRecord& same = record;
    record = same;
    EXPECT_EQ(block, record.pbFormat);
    EXPECT_EQ(18u, record.cbFormat);
    EXPECT_EQ(1, attached.References());
    // A drop to zero followed by a new AddRef would also end at a count of 1, so the final count
    // alone is not enough.
    EXPECT_EQ(0, attached.ReleasesToZero());
}

TEST(MediaTypeRecord, AssignmentReplacesWhatTheRecordHeld)
{
    CountingUnknown first;
    CountingUnknown second;
    MediaTypeRecord record;
    FillAudioType(record, &first);
    MediaTypeRecord other;
    FillAudioType(other, &second);
    // Both records were filled alike with a sample size of 4; the 9 tells the assigned value from
    // the old one.
    other.lSampleSize = 9;

    record = other;
    // The record gives up its only reference on first (1 to 0) and takes one on second beside
    // other's (1 to 2).
    EXPECT_EQ(0, first.References());
    EXPECT_EQ(2, second.References());
    EXPECT_EQ(9u, record.lSampleSize);
    EXPECT_NE(other.pbFormat, record.pbFormat);

    MediaTypeRecord cleared;
    // The static type is the plain structure, so this assignment starts from an AM_MEDIA_TYPE
    // rather than a record.
    const AM_MEDIA_TYPE& plain = cleared;
    record = plain;
    EXPECT_EQ(1, second.References());
    ExpectCleared(record);
}

TEST(MediaTypeRecord, EqualityLooksAtTheGuidsAndTheFormatBlockOnly)
{
    MediaTypeRecord reference;
    FillAudioType(reference);
    CountingUnknown attached;
    // Starts with the same 18 bytes and adds one, so comparing only the shorter length would
    // wrongly call the blocks equal.
    BYTE longer[19] = {};
    std::memcpy(longer, waveFormat, sizeof(waveFormat));
    BYTE oneByteOff[18];
    std::memcpy(oneByteOff, waveFormat, sizeof(waveFormat));
    // The last byte differs, which a comparison stopping early would miss.
    oneByteOff[17] ^= 1;

    struct Case {
        const char* change;
        // Lambdas without captures convert to this function pointer, so the locals they need
        // arrive as arguments: attached object, longer block, block with one byte off.
        void (*apply)(AM_MEDIA_TYPE&, IUnknown*, BYTE*, BYTE*);
        bool equal;
    };
    const Case cases[] = {
        {"sample size", [](AM_MEDIA_TYPE& t, IUnknown*, BYTE*, BYTE*) { t.lSampleSize = 77; },
         true},
        {"fixed size flag",
         [](AM_MEDIA_TYPE& t, IUnknown*, BYTE*, BYTE*) { t.bFixedSizeSamples = FALSE; }, true},
        {"temporal compression",
         [](AM_MEDIA_TYPE& t, IUnknown*, BYTE*, BYTE*) { t.bTemporalCompression = TRUE; }, true},
        {"attached object", [](AM_MEDIA_TYPE& t, IUnknown* u, BYTE*, BYTE*) { t.pUnk = u; }, true},
        {"major type",
         [](AM_MEDIA_TYPE& t, IUnknown*, BYTE*, BYTE*) { t.majortype = MEDIATYPE_Video; }, false},
        {"subtype", [](AM_MEDIA_TYPE& t, IUnknown*, BYTE*, BYTE*) { t.subtype = GUID_NULL; },
         false},
        {"format type",
         [](AM_MEDIA_TYPE& t, IUnknown*, BYTE*, BYTE*) { t.formattype = FORMAT_VideoInfo; }, false},
        {"one format byte", [](AM_MEDIA_TYPE& t, IUnknown*, BYTE*, BYTE* off) { t.pbFormat = off; },
         false},
        {"format size (prefix)",
         [](AM_MEDIA_TYPE& t, IUnknown*, BYTE* l, BYTE*) {
             t.cbFormat = 19;
             t.pbFormat = l;
         },
         false},
    };
    for (const Case& c : cases) {
        AM_MEDIA_TYPE other = reference; // a view on the reference's block, changed in one field
        c.apply(other, &attached, longer, oneByteOff);
        EXPECT_EQ(c.equal, reference.EqualsType(other)) << c.change;
        // Swapping the sides checks that equality is symmetric, unlike pattern matching.
        EXPECT_EQ(c.equal, EqualsType(other, reference)) << c.change;
    }
    EXPECT_EQ(0, attached.References());

    MediaTypeRecord a;
    MediaTypeRecord b;
    a.majortype = b.majortype = MEDIATYPE_Audio;
    EXPECT_TRUE(a.EqualsType(b)); // no format blocks on either side
}

TEST(MediaTypeRecord, PatternWildcardsAreReadOnThePatternSideOnly)
{
    MediaTypeRecord type;
    FillAudioType(type);
    BYTE otherBlock[18];
    std::memcpy(otherBlock, waveFormat, sizeof(waveFormat));
    otherBlock[0] = 3;

    // GUID_NULL in a pattern accepts any value. The block counts only once the pattern names a
    // format type: all wildcards with size 0 match the 18-byte type, while FORMAT_WaveFormatEx
    // with size 0 does not.
    struct Case {
        const char* pattern;
        GUID majortype, subtype, formattype;
        ULONG cbFormat;
        BYTE* pbFormat;
        bool matches;
    };
    BYTE* const same = type.pbFormat;
    const Case cases[] = {
        {"all wildcards", GUID_NULL, GUID_NULL, GUID_NULL, 0, nullptr, true},
        {"major type only", MEDIATYPE_Audio, GUID_NULL, GUID_NULL, 0, nullptr, true},
        {"other major type", MEDIATYPE_Video, GUID_NULL, GUID_NULL, 0, nullptr, false},
        {"major and subtype", MEDIATYPE_Audio, MEDIASUBTYPE_PCM, GUID_NULL, 0, nullptr, true},
        {"other subtype", GUID_NULL, MEDIASUBTYPE_IEEE_FLOAT, GUID_NULL, 0, nullptr, false},
        {"format type, same block", GUID_NULL, GUID_NULL, FORMAT_WaveFormatEx, 18, same, true},
        {"format type, no block", GUID_NULL, GUID_NULL, FORMAT_WaveFormatEx, 0, nullptr, false},
        {"format type, other block", GUID_NULL, GUID_NULL, FORMAT_WaveFormatEx, 18, otherBlock,
         false},
        {"other format type", GUID_NULL, GUID_NULL, FORMAT_VideoInfo, 18, same, false},
    };
    for (const Case& c : cases) {
        MediaTypeRecord pattern;
        pattern.majortype = c.majortype;
        pattern.subtype = c.subtype;
        pattern.formattype = c.formattype;
        // Putting the borrowed pointer into the record itself would make the record an owner of
        // type's block.
        AM_MEDIA_TYPE view = pattern; // borrowed block, not owned by the record
        view.cbFormat = c.cbFormat;
        view.pbFormat = c.pbFormat;
        EXPECT_EQ(c.matches, type.MatchesType(view)) << c.pattern;
        EXPECT_EQ(c.matches, MatchesType(type, view)) << c.pattern;
    }

    // A type that gives a block size without a block matches no pattern, not even all
    // wildcards; nor does any type match such a pattern.
    AM_MEDIA_TYPE malformed = type;
    // cbFormat is still 18 from the copied structure, so size and pointer now disagree.
    malformed.pbFormat = nullptr;
    MediaTypeRecord wildcards;
    EXPECT_FALSE(MatchesType(malformed, wildcards));
    AM_MEDIA_TYPE malformedPattern = wildcards;
    malformedPattern.cbFormat = 18;
    EXPECT_FALSE(type.MatchesType(malformedPattern));

    // A type with a wildcard of its own matches only a wildcard or the same value.
    MediaTypeRecord partial;
    partial.majortype = MEDIATYPE_Audio;
    MediaTypeRecord pattern;
    // The pattern's major type stays GUID_NULL, so the subtype alone decides: PCM against the
    // type's GUID_NULL fails.
    pattern.subtype = MEDIASUBTYPE_PCM;
    EXPECT_FALSE(partial.MatchesType(pattern));
    pattern.subtype = GUID_NULL;
    EXPECT_TRUE(partial.MatchesType(pattern));
}

TEST(MediaTypeRecord, IncompleteWhenMajorOrFormatTypeIsMissing)
{
    // The subtype has no say: audio with a format type but no subtype is complete, while audio
    // with PCM but no format type is not.
    struct Case {
        GUID majortype, subtype, formattype;
        bool incomplete;
    };
    const Case cases[] = {
        {GUID_NULL, GUID_NULL, GUID_NULL, true},
        {MEDIATYPE_Audio, MEDIASUBTYPE_PCM, GUID_NULL, true},
        {GUID_NULL, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, true},
        {MEDIATYPE_Audio, GUID_NULL, FORMAT_WaveFormatEx, false},
        {MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, false},
    };
    for (const Case& c : cases) {
        MediaTypeRecord record;
        record.majortype = c.majortype;
        record.subtype = c.subtype;
        record.formattype = c.formattype;
        EXPECT_EQ(c.incomplete, record.IsIncompleteType());
        EXPECT_EQ(c.incomplete, IsIncompleteType(record));
    }
}

TEST(MediaTypeRecord, FreeAllocatedTypeReleasesEverything)
{
    FreeAllocatedType(nullptr);

    CountingUnknown attached;
    MediaTypeRecord source;
    FillAudioType(source, &attached);
    // The structure itself is allocated too, because FreeAllocatedType takes it over along with
    // its contents; the pointer is dead after that call.
    auto* allocated = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    ASSERT_NE(nullptr, allocated);
    // The target is raw memory that was never cleared, so CopyType must not release what it finds
    // there.
    ASSERT_EQ(S_OK, CopyType(allocated, &source));
    EXPECT_EQ(2, attached.References());
    FreeAllocatedType(allocated);
    EXPECT_EQ(1, attached.References());
}

TEST(MediaTypeRecord, FailedFormatCopyKeepsTheOtherFieldsAndTheReference)
{
    AllocationFailer failer;
    // Without a working failer the copies below would simply succeed, so the test stops here.
    ASSERT_TRUE(failer.Registered());
    CountingUnknown attached;
    MediaTypeRecord source;
    FillAudioType(source, &attached);

    // Armed only after the source is filled, since that also allocates an 18-byte block and would
    // fail too.
    failer.FailAllocationsOfSize(sizeof(waveFormat));
    AM_MEDIA_TYPE copy;
    ClearType(&copy);
    EXPECT_EQ(E_OUTOFMEMORY, CopyType(&copy, &source));
    EXPECT_EQ(1, failer.FailedCount());
    EXPECT_TRUE(IsEqualGUID(MEDIATYPE_Audio, copy.majortype));
    EXPECT_TRUE(IsEqualGUID(FORMAT_WaveFormatEx, copy.formattype));
    EXPECT_EQ(4u, copy.lSampleSize);
    // Size and pointer are both empty after the failure; a size of 18 beside a null block would be
    // a malformed type.
    EXPECT_EQ(0u, copy.cbFormat);
    EXPECT_EQ(nullptr, copy.pbFormat);
    // Source and copy each hold a reference despite the error, so the caller must still release a
    // failed copy.
    EXPECT_EQ(2, attached.References());
    ReleaseTypeContents(&copy);

    failer.FailAllocationsOfSize(sizeof(waveFormat));
    MediaTypeRecord record;
    EXPECT_EQ(E_OUTOFMEMORY, record.AssignType(source));
    EXPECT_EQ(0u, record.cbFormat);
    EXPECT_EQ(nullptr, record.pbFormat);
    // The copy's reference went back above; the two are now the source's and the record's.
    EXPECT_EQ(2, attached.References());
    const MediaTypeRecord empty;
    record = empty;
    EXPECT_EQ(1, attached.References());
}

} // namespace
