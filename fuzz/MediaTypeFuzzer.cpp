// The media types a peer can hand the mixer: any GUIDs, sample fields and references, format
// blocks of any length (each allocated to exactly its length, so a read past cbFormat is caught),
// absent blocks, and malformed ones that give a size without a block. Checked: the mixer's rule
// takes exactly the 16-bit PCM wave formats whose byte rate the engine can size buffers from, with
// channels and a block size, and refuses short or absent blocks; comparisons are exact on the GUIDs
// and the block and never read a missing block; a copy equals its source, owns its block and its
// reference, and fails cleanly for a malformed source or when memory is short; every block and
// reference taken is given back.
#include "MediaTypeRecord.h"
#include "PcmTypeRule.h"
#include "RateMath.h"

#include <mmreg.h>
#include <uuids.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <vector>

#include "FuzzCheck.h"
#include "TaskMemory.h"

namespace {

// Upper bound for freely chosen block lengths, well past the 18 bytes of a WAVEFORMATEX and the 40
// of its extensible form.
constexpr size_t kMostBlockBytes = 80;

// A reference target that only counts. The entry point owns it on the stack, so it never deletes
// itself, and its count starts at 1 for that owner. The checks read the count before and after an
// operation to see which references were taken and given back.
class CountedUnknown final : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++count; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The fuzzer holds the first reference itself: a release of it is one too many.
        FUZZ_CHECK(count > 1, "a reference released that was never taken");
        return --count;
    }
    ULONG Count() const { return count; }

private:
    ULONG count = 1;
};

// A media type as a peer hands it in, with its block held here.
struct TypeUnderTest {
    // Zeroed, so a type that gets no block has size 0 and a null pointer.
    AM_MEDIA_TYPE type{};
    // Owns what type.pbFormat points to. It comes from new[], not from task memory, so type must
    // not be passed to ReleaseTypeContents.
    std::unique_ptr<uint8_t[]> block;
};

// Selector values 4 to 7 give the usual GUID, so that enough types get past the GUID tests and
// reach the checks on the block.
GUID PickGuid(FuzzedDataProvider& provider, const GUID& usual, const GUID& other)
{
    switch (provider.ConsumeIntegralInRange<int>(0, 7)) {
    case 0:
        return GUID_NULL;
    case 1:
        return other;
    case 2: {
        // A single flipped bit in the last eight bytes shows up a comparison that looks only at
        // the front of a GUID.
        GUID near = usual;
        near.Data4[provider.ConsumeIntegralInRange<int>(0, 7)] ^= 1;
        return near;
    }
    case 3: {
        GUID any{};
        // ConsumeBytes returns fewer bytes when the input runs short; the rest of the GUID then
        // stays zero. With none left, the vector's pointer may be null and must not reach memcpy.
        const std::vector<uint8_t> bytes = provider.ConsumeBytes<uint8_t>(sizeof any);
        if (!bytes.empty()) {
            std::memcpy(&any, bytes.data(), bytes.size());
        }
        return any;
    }
    default:
        return usual;
    }
}

// One selector value in four gives any value of the type, the others one of the notable values; a
// value listed twice is picked more often. Callers spell out Value, since a list of int literals
// would not give WORD or DWORD.
template <class Value>
Value PickField(FuzzedDataProvider& provider, std::initializer_list<const Value> notable)
{
    if (provider.ConsumeIntegralInRange<int>(0, 3) == 0) {
        return provider.ConsumeIntegral<Value>();
    }
    return provider.PickValueInArray(notable);
}

// Builds a whole WAVEFORMATEX first and then cuts or extends it to the chosen size. The fields are
// picked independently, so the byte rate need not agree with the sample rate, channels and bits.
std::vector<uint8_t> PickBlockBytes(FuzzedDataProvider& provider)
{
    WAVEFORMATEX format{};
    format.wFormatTag =
        PickField<WORD>(provider, {WAVE_FORMAT_PCM, WAVE_FORMAT_PCM, WAVE_FORMAT_EXTENSIBLE, 3});
    format.nChannels = PickField<WORD>(provider, {1, 2, 2, 0, 6, 0xFFFF});
    format.nSamplesPerSec = PickField<DWORD>(provider, {44100, 48000, 1, 0});
    // The limit and the value just above it test both sides of the rule's upper bound.
    format.nAvgBytesPerSec =
        PickField<DWORD>(provider, {176400, 192000, 1, 2, 0, kMaxAvgBytesPerSec,
                                    kMaxAvgBytesPerSec + 1, std::numeric_limits<DWORD>::max()});
    format.nBlockAlign = PickField<WORD>(provider, {4, 2, 0, 1, 0xFFFF});
    format.wBitsPerSample = PickField<WORD>(provider, {16, 16, 8, 24, 0});
    format.cbSize = PickField<WORD>(provider, {0, 22});
    std::vector<uint8_t> bytes(sizeof format);
    std::memcpy(bytes.data(), &format, sizeof format);
    // A size of 14 ends before wBitsPerSample, 15 splits it, 16 leaves out only cbSize, 18 is the
    // whole structure and 40 adds 22 bytes behind it.
    const size_t size =
        provider.ConsumeBool()
            ? provider.PickValueInArray<size_t>({0, 1, 14, 15, 16, 16, 17, 18, 18, 40})
            : provider.ConsumeIntegralInRange<size_t>(0, kMostBlockBytes);
    bytes.resize(size);
    // Runs only for sizes above 18; shorter blocks have just been cut.
    for (size_t i = sizeof format; i < size; ++i) {
        bytes[i] = provider.ConsumeIntegral<uint8_t>();
    }
    return bytes;
}

// The bytes arrive in a vector of their own, so a caller may build them from the block that is
// replaced here. Empty input still gets a one-byte allocation and a non-null pointer with size 0,
// which PickType takes back.
void SetBlock(TypeUnderTest& under, const std::vector<uint8_t>& bytes)
{
    // Exactly its length: a read past cbFormat leaves the allocation.
    under.block.reset(new uint8_t[bytes.empty() ? 1 : bytes.size()]);
    std::memcpy(under.block.get(), bytes.data(), bytes.size());
    under.type.pbFormat = under.block.get();
    under.type.cbFormat = static_cast<ULONG>(bytes.size());
}

// Expects a fresh, zeroed type: the case without a block writes neither the size nor the pointer,
// and the malformed case relies on the pointer being null.
void PickType(FuzzedDataProvider& provider, TypeUnderTest& under, CountedUnknown* unknowns)
{
    AM_MEDIA_TYPE& type = under.type;
    type.majortype = PickGuid(provider, MEDIATYPE_Audio, MEDIATYPE_Video);
    type.subtype = PickGuid(provider, MEDIASUBTYPE_PCM, MEDIASUBTYPE_IEEE_FLOAT);
    type.formattype = PickGuid(provider, FORMAT_WaveFormatEx, FORMAT_None);
    type.bFixedSizeSamples = provider.ConsumeBool() ? TRUE : FALSE;
    type.bTemporalCompression = provider.ConsumeBool() ? TRUE : FALSE;
    type.lSampleSize = PickField<ULONG>(provider, {0, 1, 4});
    const int unknown = provider.ConsumeIntegralInRange<int>(0, 2);
    // Stored without AddRef: the types under test borrow the reference, so both counts stay at 1
    // until the code under test takes one.
    type.pUnk = unknown < 2 ? &unknowns[unknown] : nullptr;
    switch (provider.ConsumeIntegralInRange<int>(0, 7)) {
    case 0:
        break; // no block
    case 1:
        // Malformed: a size without a block.
        type.cbFormat = PickField<ULONG>(provider, {16, 18, 1});
        // PickField can also return 0, which would make this a well-formed type without a block.
        if (type.cbFormat == 0) {
            type.cbFormat = 18;
        }
        break;
    default:
        SetBlock(under, PickBlockBytes(provider));
        if (type.cbFormat == 0) {
            // A block pointer without a size is outside what a structure may hold.
            under.block.reset();
            type.pbFormat = nullptr;
        }
        break;
    }
}

// The other type: a separate copy of the first with at most one change, or a type of its own.
void PickSecondType(FuzzedDataProvider& provider, const TypeUnderTest& first, TypeUnderTest& second,
                    CountedUnknown* unknowns)
{
    // Two unrelated types seldom compare equal, so the other branch starts from the first type and
    // gives the comparisons equal and nearly equal pairs.
    if (provider.ConsumeBool()) {
        PickType(provider, second, unknowns);
        return;
    }
    // This also copies the first type's block pointer; SetBlock replaces it with a block of the
    // second's own. Without a block the pointer is null, and a malformed type stays malformed.
    second.type = first.type;
    if (first.block) {
        SetBlock(second,
                 std::vector<uint8_t>(first.block.get(), first.block.get() + first.type.cbFormat));
    }
    AM_MEDIA_TYPE& type = second.type;
    switch (provider.ConsumeIntegralInRange<int>(0, 9)) {
    case 0:
        type.majortype.Data1 ^= 1;
        break;
    case 1:
        type.subtype.Data3 ^= 0x100;
        break;
    case 2:
        type.formattype.Data4[7] ^= 0x80;
        break;
    case 3:
        // A block held here has at least one byte, because PickType drops empty ones, so cbFormat
        // - 1 cannot wrap.
        if (second.block) {
            const size_t at = provider.ConsumeIntegralInRange<size_t>(0, type.cbFormat - 1);
            second.block[at] ^= static_cast<uint8_t>(1u << provider.ConsumeIntegralInRange(0, 7));
        }
        break;
    case 4:
        // A one-byte block is left alone: shortening it would leave a pointer with size 0.
        if (second.block && type.cbFormat > 1) {
            // One byte shorter, in an allocation of its own length.
            SetBlock(second, std::vector<uint8_t>(second.block.get(),
                                                  second.block.get() + type.cbFormat - 1));
        }
        break;
    case 5:
        // Fields that play no part in a comparison.
        type.bFixedSizeSamples = !type.bFixedSizeSamples;
        type.bTemporalCompression = !type.bTemporalCompression;
        type.lSampleSize += 1;
        type.pUnk = type.pUnk == &unknowns[0] ? &unknowns[1] : &unknowns[0];
        break;
    default:
        break; // equal
    }
}

// Only a size without a pointer counts. Such a type is refused by copies and equals nothing, not
// even itself.
bool Malformed(const AM_MEDIA_TYPE& type)
{
    return type.cbFormat != 0 && type.pbFormat == nullptr;
}

// The size is tested before memcmp because two types without a block have null pointers.
bool SameBlock(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b)
{
    if (Malformed(a) || Malformed(b) || a.cbFormat != b.cbFormat) {
        return false;
    }
    return a.cbFormat == 0 || std::memcmp(a.pbFormat, b.pbFormat, a.cbFormat) == 0;
}

// The expected result, worked out apart from the code under test. The sample fields and the
// reference are left out on purpose, so types that differ only there are equal.
bool ExpectedEqual(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b)
{
    return IsEqualGUID(a.majortype, b.majortype) && IsEqualGUID(a.subtype, b.subtype) &&
           IsEqualGUID(a.formattype, b.formattype) && SameBlock(a, b);
}

// A GUID_NULL GUID of the pattern stands for any value; the block counts with the format type.
// A malformed type matches nothing, as either side.
bool ExpectedMatch(const AM_MEDIA_TYPE& type, const AM_MEDIA_TYPE& pattern)
{
    // Comes first because even a pattern of nothing but wildcards must refuse a malformed type.
    if (Malformed(type) || Malformed(pattern)) {
        return false;
    }
    // The wildcard works one way only: GUID_NULL in the type itself does not fit a pattern that
    // names a GUID.
    const auto fits = [](const GUID& wanted, const GUID& given) {
        return IsEqualGUID(wanted, GUID_NULL) || IsEqualGUID(wanted, given);
    };
    if (!fits(pattern.majortype, type.majortype) || !fits(pattern.subtype, type.subtype)) {
        return false;
    }
    // With the format type open the blocks are not compared: a pattern with only MEDIATYPE_Audio
    // set fits any well-formed audio type, whatever its block holds.
    if (IsEqualGUID(pattern.formattype, GUID_NULL)) {
        return true;
    }
    return IsEqualGUID(pattern.formattype, type.formattype) && SameBlock(type, pattern);
}

// Checks the field reader first and then the acceptance rule, whose expected result is computed
// from the fields just read.
void CheckRule(const AM_MEDIA_TYPE& type)
{
    WAVEFORMATEX fields;
    // Filled with a pattern so that a field the reader leaves untouched shows up in the
    // comparisons below.
    std::memset(&fields, 0xA5, sizeof fields);
    const bool read = ReadWaveFields(type, &fields);
    const bool hasFields = type.pbFormat != nullptr && type.cbFormat >= kWaveFieldsBytes;
    FUZZ_CHECK(read == hasFields, "wave fields read %d from a block of %u bytes (present %d)", read,
               type.cbFormat, type.pbFormat != nullptr);
    if (read) {
        // cbSize must come out as 0 even when the block itself holds 22 there.
        FUZZ_CHECK(std::memcmp(&fields, type.pbFormat, kWaveFieldsBytes) == 0 && fields.cbSize == 0,
                   "the wave fields differ from the block's");
    } else {
        const WAVEFORMATEX zero{};
        FUZZ_CHECK(std::memcmp(&fields, &zero, sizeof zero) == 0,
                   "the wave fields are not all zero after a refusal");
    }

    const bool accepted = IsMixablePcmType(type);
    // Without readable fields there is nothing to judge, and refusal is the only right answer.
    if (!hasFields) {
        FUZZ_CHECK(!accepted, "a type with a block of %u bytes (present %d) is accepted",
                   type.cbFormat, type.pbFormat != nullptr);
        return;
    }
    // Neither the subtype nor nSamplesPerSec takes part: a type with the float subtype but a PCM
    // format tag is accepted if the rest fits, and so is a sample rate of 0.
    const bool expected = IsEqualGUID(type.majortype, MEDIATYPE_Audio) &&
                          IsEqualGUID(type.formattype, FORMAT_WaveFormatEx) &&
                          fields.wFormatTag == WAVE_FORMAT_PCM && fields.wBitsPerSample == 16 &&
                          fields.nAvgBytesPerSec >= 1 &&
                          fields.nAvgBytesPerSec <= kMaxAvgBytesPerSec && fields.nChannels != 0 &&
                          fields.nBlockAlign != 0;
    FUZZ_CHECK(accepted == expected,
               "accepted %d: tag %u, %u bits, %u channels, block %u, %u bytes/s, audio %d, wave "
               "format %d",
               accepted, fields.wFormatTag, fields.wBitsPerSample, fields.nChannels,
               fields.nBlockAlign, fields.nAvgBytesPerSec,
               IsEqualGUID(type.majortype, MEDIATYPE_Audio),
               IsEqualGUID(type.formattype, FORMAT_WaveFormatEx));
    // The product is formed in 64 bits so that the check itself cannot wrap. A rate of 134217727
    // still passes; 134217728 * 32 is 2^32, one too many.
    if (accepted) {
        // What the engine sizes its rings and scratch from in 32-bit arithmetic.
        FUZZ_CHECK(uint64_t{fields.nAvgBytesPerSec} * 32 <= std::numeric_limits<uint32_t>::max(),
                   "an accepted byte rate of %u overflows 32 bits", fields.nAvgBytesPerSec);
    }
}

// Equality is tried in both directions here, but matching only with b as the pattern, so the entry
// point calls this twice with the types swapped.
void CheckComparisons(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b)
{
    const bool equal = EqualsType(a, b);
    FUZZ_CHECK(equal == ExpectedEqual(a, b), "equal %d, expected otherwise", equal);
    FUZZ_CHECK(EqualsType(b, a) == equal, "equality is not symmetric");
    // A malformed type must differ even from itself, so a shortcut that compares addresses would
    // fail here.
    FUZZ_CHECK(EqualsType(a, a) == !Malformed(a), "a type equals itself: %d (malformed %d)",
               EqualsType(a, a), Malformed(a));
    const bool matches = MatchesType(a, b);
    FUZZ_CHECK(matches == ExpectedMatch(a, b), "match %d, expected otherwise", matches);
    FUZZ_CHECK(!equal || matches, "equal types that do not match");
    // All three GUIDs are GUID_NULL, so this pattern must fit everything but a malformed type.
    AM_MEDIA_TYPE wildcard{};
    FUZZ_CHECK(MatchesType(a, wildcard) == ExpectedMatch(a, wildcard),
               "against an empty pattern: %d", MatchesType(a, wildcard));
    // A missing subtype alone does not make a type incomplete.
    FUZZ_CHECK(IsIncompleteType(a) ==
                   (IsEqualGUID(a.majortype, GUID_NULL) || IsEqualGUID(a.formattype, GUID_NULL)),
               "incomplete %d", IsIncompleteType(a));
}

// The copy has every field of the source but its own block (none when it failed).
void CheckCopyFields(const AM_MEDIA_TYPE& copy, const AM_MEDIA_TYPE& source, bool withBlock)
{
    // Holds after a failed copy too: everything but the block is carried over.
    FUZZ_CHECK(IsEqualGUID(copy.majortype, source.majortype) &&
                   IsEqualGUID(copy.subtype, source.subtype) &&
                   IsEqualGUID(copy.formattype, source.formattype),
               "a copy's GUIDs differ");
    FUZZ_CHECK(copy.bFixedSizeSamples == source.bFixedSizeSamples &&
                   copy.bTemporalCompression == source.bTemporalCompression &&
                   copy.lSampleSize == source.lSampleSize && copy.pUnk == source.pUnk,
               "a copy's sample fields or reference differ");
    // A failed copy must have size 0 as well as a null pointer. Keeping the source's size would
    // make the copy malformed.
    if (!withBlock || source.cbFormat == 0) {
        FUZZ_CHECK(copy.cbFormat == 0 && copy.pbFormat == nullptr,
                   "a copy without a block has %u bytes at %p", copy.cbFormat,
                   static_cast<void*>(copy.pbFormat));
        return;
    }
    // A shared pointer would have equal contents too, but releasing the copy would then free the
    // source's block, so the addresses must differ.
    FUZZ_CHECK(copy.cbFormat == source.cbFormat && copy.pbFormat != nullptr &&
                   copy.pbFormat != source.pbFormat &&
                   std::memcmp(copy.pbFormat, source.pbFormat, source.cbFormat) == 0,
               "a copy's block is not its own copy of the source's");
    FUZZ_CHECK(EqualsType(copy, source) && EqualsType(source, copy), "a copy differs");
}

// The cast holds because PickType puts nothing but a CountedUnknown into pUnk. A type without a
// reference gives 0 both before and after, so the comparisons still work.
ULONG CountOf(const AM_MEDIA_TYPE& type)
{
    return type.pUnk != nullptr ? static_cast<CountedUnknown*>(type.pUnk)->Count() : 0;
}

// Copies the source twice, into a structure on the stack and into one in task memory, and wants
// the block and reference counts back at their starting values after each release.
void CheckCopy(FuzzedDataProvider& provider, const AM_MEDIA_TYPE& source)
{
    const size_t blocksBefore = TaskBlocksHeld();
    const ULONG countBefore = CountOf(source);
    // A failure is armed only when the copy will need a block. Otherwise it would stay pending and
    // hit a later, unrelated allocation.
    const bool starved = source.cbFormat != 0 && source.pbFormat != nullptr &&
                         provider.ConsumeIntegralInRange<int>(0, 3) == 0;
    if (starved) {
        FailNextTaskAllocation();
    }
    AM_MEDIA_TYPE copy;
    // The target holds garbage on purpose: CopyType must treat it as uninitialized and not release
    // what its pointers seem to hold.
    std::memset(&copy, 0xA5, sizeof copy);
    const HRESULT result = CopyType(&copy, &source);
    const HRESULT expected = Malformed(source) ? E_INVALIDARG : starved ? E_OUTOFMEMORY : S_OK;
    FUZZ_CHECK(result == expected, "copy gave 0x%08x, expected 0x%08x",
               static_cast<unsigned>(result), static_cast<unsigned>(expected));
    CheckCopyFields(copy, source, result == S_OK);
    // Does not depend on the result: a failed copy holds a reference as well, so its caller has to
    // release it like a good one.
    if (source.pUnk != nullptr) {
        FUZZ_CHECK(CountOf(source) == countBefore + 1, "a copy holds %u more references",
                   CountOf(source) - countBefore);
    }
    ReleaseTypeContents(&copy);
    // The fields must be reset too, so that a second release would find nothing to free.
    FUZZ_CHECK(copy.cbFormat == 0 && copy.pbFormat == nullptr && copy.pUnk == nullptr,
               "a released type still holds something");
    FUZZ_CHECK(CountOf(source) == countBefore && TaskBlocksHeld() == blocksBefore,
               "a released copy kept a block or a reference");

    // As enumerators hand types out: the structure itself in task memory too.
    auto* const allocated = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    FUZZ_CHECK(allocated != nullptr, "no task memory");
    // The result is not needed. A malformed source fails here, yet must leave a structure that
    // FreeAllocatedType can take apart.
    CopyType(allocated, &source);
    FreeAllocatedType(allocated);
    // A null pointer must be accepted and change nothing.
    FreeAllocatedType(nullptr);
    FUZZ_CHECK(CountOf(source) == countBefore && TaskBlocksHeld() == blocksBefore,
               "a freed type kept a block or a reference");
}

// Runs one record through several assignments, so each must give up the block and reference of the
// one before. The references are counted at the end of the entry point, the blocks here.
void CheckRecord(FuzzedDataProvider& provider, const AM_MEDIA_TYPE& first,
                 const AM_MEDIA_TYPE& second)
{
    const size_t blocksBefore = TaskBlocksHeld();
    {
        // The inner scope destroys both records before the blocks are counted.
        MediaTypeRecord record;
        FUZZ_CHECK(IsEqualGUID(record.majortype, GUID_NULL) && record.cbFormat == 0 &&
                       record.pbFormat == nullptr && record.pUnk == nullptr &&
                       record.bFixedSizeSamples == TRUE && record.lSampleSize == 1,
                   "a new record is not empty");
        // The first type comes back at the end, so the record also has to replace what the second
        // one left in it.
        for (const AM_MEDIA_TYPE* source : {&first, &second, &first}) {
            const bool starved = source->cbFormat != 0 && source->pbFormat != nullptr &&
                                 provider.ConsumeIntegralInRange<int>(0, 7) == 0;
            if (starved) {
                FailNextTaskAllocation();
            }
            const HRESULT result = record.AssignType(*source);
            const HRESULT expected = Malformed(*source) ? E_INVALIDARG
                                     : starved          ? E_OUTOFMEMORY
                                                        : S_OK;
            FUZZ_CHECK(result == expected, "assignment gave 0x%08x, expected 0x%08x",
                       static_cast<unsigned>(result), static_cast<unsigned>(expected));
            // After a failure the block from the previous assignment must be gone as well, not
            // kept beside the new GUIDs.
            CheckCopyFields(record, *source, result == S_OK);
            // Not simply true: after a failed allocation the record has no block and so differs
            // from its source, and a malformed source equals nothing.
            FUZZ_CHECK(record.EqualsType(*source) == ExpectedEqual(record, *source),
                       "a record after assignment compares otherwise");
            FUZZ_CHECK(record.MatchesType(*source) == ExpectedMatch(record, *source) &&
                           record.IsIncompleteType() == IsIncompleteType(*source),
                       "a record's comparisons differ from the structure's");
            // Assigned to itself it stays as it is.
            const AM_MEDIA_TYPE before = record;
            // The bytes include the block pointer, so a self-assignment that frees the block and
            // copies it again fails unless it gets the same address.
            FUZZ_CHECK(
                record.AssignType(record) == S_OK &&
                    std::memcmp(&before, static_cast<AM_MEDIA_TYPE*>(&record), sizeof before) == 0,
                "a record assigned to itself changed");
        }
        MediaTypeRecord other;
        // Holds even when the last assignment failed, since the record is then well-formed without
        // a block.
        other = record;
        FUZZ_CHECK(other.EqualsType(record), "a copied record differs");
    }
    FUZZ_CHECK(TaskBlocksHeld() == blocksBefore, "records left %zu blocks behind",
               TaskBlocksHeld() - blocksBefore);
}

} // namespace

// Builds two related types that borrow their references from two counters on the stack, then runs
// the rule, the comparisons, the copies and the record over them. The later checks rely on the
// earlier ones giving back what they took.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider provider(data, size);
    CountedUnknown unknowns[2];
    TypeUnderTest first;
    TypeUnderTest second;
    PickType(provider, first, unknowns);
    PickSecondType(provider, first, second, unknowns);
    // Taken after both types are built, so only what the checks allocate can make a difference.
    const size_t blocksBefore = TaskBlocksHeld();

    for (const AM_MEDIA_TYPE* type : {&first.type, &second.type}) {
        CheckRule(*type);
    }
    CheckComparisons(first.type, second.type);
    CheckComparisons(second.type, first.type);
    CheckCopy(provider, first.type);
    CheckCopy(provider, second.type);
    CheckRecord(provider, first.type, second.type);

    FUZZ_CHECK(TaskBlocksHeld() == blocksBefore, "%zu task blocks left behind",
               TaskBlocksHeld() - blocksBefore);
    // Back to the one reference held here. This also covers the records, whose own check counts
    // only blocks.
    FUZZ_CHECK(unknowns[0].Count() == 1 && unknowns[1].Count() == 1,
               "references left behind: %u and %u", unknowns[0].Count() - 1,
               unknowns[1].Count() - 1);
    return 0;
}
