/*
 * Tests SetupWithMapper and SetupWithMapper2 against recording mappers, which turn registration
 * calls into lines of text and can fail a chosen one, and SetupWithMapper also against the
 * platform's own legacy mapper, whose registry entries are read back. Comparing whole call lists
 * checks the order, the arguments and the stopping point at once. The tests share one constant
 * setup description with two pins, and the expected lines are derived from the same identifiers.
 * The last test writes to the real registry, so it needs the test class key to be absent at the
 * start and removes it at the end.
 */
#include <windows.h>
#include <strmif.h>
#include <uuids.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClassKeys.h"
#include "ServerRegistration.h"
#include "ServerTestSupport.h"
#include "SetupWithMapper.h"
#include "TestObjects.h"

namespace {

// The one failure that the functions under test are expected to report as S_OK.
const HRESULT fileNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

// Lists every mapper call as text and fails the one at failIndex (counting from 0) on purpose.
class MapperCalls {
public:
    // The index is taken before the call is added, so the first call is 0, and a call that fails
    // on purpose is still in the list. A failure chosen by failIndex takes precedence over
    // unregisterResult.
    HRESULT Record(const std::wstring& call)
    {
        const int index = static_cast<int>(calls.size());
        calls.push_back(call);
        if (index == failIndex) {
            return failure;
        }
        // The ten characters compared are the whole word Unregister, so this covers removing
        // filters, instances and pins alike.
        return call.compare(0, 10, L"Unregister") == 0 ? unregisterResult : S_OK;
    }

    std::vector<std::wstring> calls;
    // -1 matches no call, so by default none fails on purpose.
    int failIndex = -1;
    HRESULT failure = E_FAIL;
    HRESULT unregisterResult = S_OK;
};

// Maps every nonzero BOOL to 1, so the text does not depend on which true value was passed.
std::wstring Flag(BOOL value)
{
    return value ? L"1" : L"0";
}

// Lives on the test's stack, so its reference counts are fixed numbers and Release never deletes
// it. Methods that the expected lists do not contain record just their name, enough to make a
// comparison fail if one is called.
class RecordingMapper : public IFilterMapper, public MapperCalls {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE RegisterFilter(CLSID classId, LPCWSTR name, DWORD merit) override
    {
        return Record(L"RegisterFilter " + GuidText(classId) + L" " + name + L" " +
                      std::to_wstring(merit));
    }
    HRESULT STDMETHODCALLTYPE RegisterFilterInstance(CLSID, LPCWSTR, CLSID*) override
    {
        return Record(L"RegisterFilterInstance");
    }
    HRESULT STDMETHODCALLTYPE RegisterPin(CLSID filter, LPCWSTR name, WINBOOL rendered,
                                          WINBOOL output, WINBOOL zero, WINBOOL many,
                                          CLSID connectsToFilter, LPCWSTR connectsToPin) override
    {
        // The four digits are rendered, output, zero and many, in that order: an input pin that
        // may have zero instances and sets nothing else reads 0010. A null peer pin name is
        // written as (none), since it cannot be appended as text.
        return Record(L"RegisterPin " + GuidText(filter) + L" " + name + L" " + Flag(rendered) +
                      Flag(output) + Flag(zero) + Flag(many) + L" " + GuidText(connectsToFilter) +
                      L" " + (connectsToPin != nullptr ? connectsToPin : L"(none)"));
    }
    HRESULT STDMETHODCALLTYPE RegisterPinType(CLSID filter, LPCWSTR pinName, CLSID majorType,
                                              CLSID subType) override
    {
        return Record(L"RegisterPinType " + GuidText(filter) + L" " + pinName + L" " +
                      GuidText(majorType) + L" " + GuidText(subType));
    }
    HRESULT STDMETHODCALLTYPE UnregisterFilter(CLSID filter) override
    {
        return Record(L"UnregisterFilter " + GuidText(filter));
    }
    HRESULT STDMETHODCALLTYPE UnregisterFilterInstance(CLSID) override
    {
        return Record(L"UnregisterFilterInstance");
    }
    HRESULT STDMETHODCALLTYPE UnregisterPin(CLSID, LPCWSTR) override
    {
        return Record(L"UnregisterPin");
    }
    HRESULT STDMETHODCALLTYPE EnumMatchingFilters(IEnumRegFilters**, DWORD, WINBOOL, CLSID, CLSID,
                                                  WINBOOL, WINBOOL, CLSID, CLSID) override
    {
        return Record(L"EnumMatchingFilters");
    }
};

// The counterpart for the newer interface, where one RegisterFilter call carries the whole
// description, pins included. Optional pointers are recorded only as present or absent.
class RecordingMapper2 : public IFilterMapper2, public MapperCalls {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE CreateCategory(REFCLSID, DWORD, LPCWSTR) override
    {
        return Record(L"CreateCategory");
    }
    HRESULT STDMETHODCALLTYPE UnregisterFilter(const CLSID* category, LPCOLESTR instance,
                                               REFCLSID filter) override
    {
        return Record(L"UnregisterFilter " + Absent(category) + L" " + Absent(instance) + L" " +
                      GuidText(filter));
    }
    HRESULT STDMETHODCALLTYPE RegisterFilter(REFCLSID filter, LPCWSTR name, IMoniker** moniker,
                                             const CLSID* category, LPCOLESTR instance,
                                             const REGFILTER2* description) override
    {
        std::wstring call = L"RegisterFilter " + GuidText(filter) + L" " + name + L" " +
                            Absent(moniker) + L" " + Absent(category) + L" " + Absent(instance);
        if (description != nullptr) {
            call += L" version " + std::to_wstring(description->dwVersion) + L" merit " +
                    std::to_wstring(description->dwMerit) + L" pins " +
                    std::to_wstring(description->cPins);
            // Keeps the caller's pointer, not a copy, so that a test can check by address which
            // array was passed. It must not be followed once that array is gone.
            registeredPins = description->rgPins;
        }
        return Record(call);
    }
    HRESULT STDMETHODCALLTYPE EnumMatchingFilters(IEnumMoniker**, DWORD, WINBOOL, DWORD, WINBOOL,
                                                  DWORD, const GUID*, const REGPINMEDIUM*,
                                                  const CLSID*, WINBOOL, WINBOOL, DWORD,
                                                  const GUID*, const REGPINMEDIUM*,
                                                  const CLSID*) override
    {
        return Record(L"EnumMatchingFilters");
    }

    // Stays null until RegisterFilter is called with a description.
    const REGFILTERPINS* registeredPins = nullptr;

private:
    static std::wstring Absent(const void* pointer) { return pointer == nullptr ? L"-" : L"set"; }
};

// {9B4E2C71-0D3A-4F85-B6E2-7A1C5D8E3F29}
constexpr CLSID CLSID_ConnectsTo = {
    0x9b4e2c71, 0x0d3a, 0x4f85, {0xb6, 0xe2, 0x7a, 0x1c, 0x5d, 0x8e, 0x3f, 0x29}};

// Writable arrays, because the pin name member of REGFILTERPINS is a pointer to non-const
// characters.
wchar_t inputName[] = L"In";
wchar_t outputName[] = L"Out";
// The second type leaves its subtype null; the legacy mapper, which takes identifiers by value, is
// expected to receive GUID_NULL for it.
const REGPINTYPES inputTypes[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM},
                                  {&MEDIATYPE_Audio, nullptr}};
// The two pins are opposite in all four flags, so each flag is passed on once as 0 and once as 1.
// The second also covers a pin without a peer and without types.
const REGFILTERPINS twoPins[] = {
    {inputName, FALSE, FALSE, TRUE, FALSE, &CLSID_ConnectsTo, L"Peer", 2, inputTypes},
    {outputName, TRUE, TRUE, FALSE, TRUE, nullptr, nullptr, 0, nullptr},
};
// The merit 0x00600000 shows up as decimal 6291456 in the recorded calls.
const FilterSetupData setupWithPins = {&CLSID_ServerTestObject, L"Test filter", 0x00600000, 2,
                                       twoPins};

// These two strings are built at start-up in order of declaration, so they must stay above
// pinRegistration, which is put together from them.
const std::wstring testId = GuidText(CLSID_ServerTestObject);
const std::wstring nullId = GuidText(GUID_NULL);

// Every call of a registration with two pins, in order.
const std::vector<std::wstring> pinRegistration = {
    L"UnregisterFilter " + testId,
    L"RegisterFilter " + testId + L" Test filter 6291456",
    L"RegisterPin " + testId + L" In 0010 " + GuidText(CLSID_ConnectsTo) + L" Peer",
    L"RegisterPinType " + testId + L" In " + GuidText(MEDIATYPE_Audio) + L" " +
        GuidText(MEDIASUBTYPE_PCM),
    L"RegisterPinType " + testId + L" In " + GuidText(MEDIATYPE_Audio) + L" " + nullId,
    L"RegisterPin " + testId + L" Out 1101 " + nullId + L" (none)",
};

TEST(SetupWithMapper, AbsentSetupDataIsSFalseWithoutACall)
{
    RecordingMapper mapper;
    RecordingMapper2 mapper2;
    // The mappers are valid here, so the empty lists at the end show that the missing description
    // alone stops the work, in both directions.
    for (const BOOL registering : {TRUE, FALSE}) {
        EXPECT_EQ(S_FALSE, SetupWithMapper(nullptr, &mapper, registering));
        EXPECT_EQ(S_FALSE, SetupWithMapper2(nullptr, &mapper2, registering));
    }
    EXPECT_TRUE(mapper.calls.empty());
    EXPECT_TRUE(mapper2.calls.empty());
}

TEST(SetupWithMapper, RegistrationReplacesTheOldEntryAndPassesEveryPinAndType)
{
    // The removal answers E_FAIL and not "file not found", which would count as success anyway;
    // S_OK therefore proves that its result is ignored.
    RecordingMapper mapper;
    mapper.unregisterResult = E_FAIL; // nothing to replace: dropped
    EXPECT_EQ(S_OK, SetupWithMapper(&setupWithPins, &mapper, TRUE));
    EXPECT_EQ(pinRegistration, mapper.calls);
}

TEST(SetupWithMapper, FirstFailingCallEndsTheRegistration)
{
    // Starts at 1 because call 0 is the removal, whose failure does not end the work. The list has
    // six calls, so positions 1 to 5 are tried with both failures.
    for (int failIndex = 1; failIndex < static_cast<int>(pinRegistration.size()); ++failIndex) {
        for (const HRESULT failure : {E_ACCESSDENIED, fileNotFound}) {
            SCOPED_TRACE("call " + std::to_string(failIndex) + ", failure " +
                         std::to_string(failure));
            RecordingMapper mapper;
            mapper.failIndex = failIndex;
            mapper.failure = failure;
            // "File not found" still ends the work, but counts as success.
            EXPECT_EQ(failure == fileNotFound ? S_OK : failure,
                      SetupWithMapper(&setupWithPins, &mapper, TRUE));
            // The failing call is recorded too, hence the + 1: failIndex 2 expects the removal,
            // the filter and the first pin, and nothing after them.
            const std::vector<std::wstring> expected(pinRegistration.begin(),
                                                     pinRegistration.begin() + failIndex + 1);
            EXPECT_EQ(expected, mapper.calls);
        }
    }
}

TEST(SetupWithMapper, UnregistrationOnlyRemovesAndFileNotFoundIsSuccess)
{
    for (const HRESULT answer : {S_OK, fileNotFound, E_ACCESSDENIED}) {
        SCOPED_TRACE(answer);
        RecordingMapper mapper;
        mapper.unregisterResult = answer;
        EXPECT_EQ(answer == fileNotFound ? S_OK : answer,
                  SetupWithMapper(&setupWithPins, &mapper, FALSE));
        // A single call: pins and types are not taken out one by one.
        EXPECT_EQ(std::vector<std::wstring>{L"UnregisterFilter " + testId}, mapper.calls);
    }
}

TEST(SetupWithMapper2, RegistrationPassesAVersion1DescriptionAfterRemovingTheOldEntry)
{
    RecordingMapper2 mapper;
    mapper.unregisterResult = fileNotFound;
    EXPECT_EQ(S_OK, SetupWithMapper2(&setupWithPins, &mapper, TRUE));
    // The dashes are null pointers: no moniker is asked for, and neither a category nor an
    // instance name is given.
    const std::vector<std::wstring> expected = {
        L"UnregisterFilter - - " + testId,
        L"RegisterFilter " + testId + L" Test filter - - - version 1 merit 6291456 pins 2",
    };
    EXPECT_EQ(expected, mapper.calls);
    // Compares addresses, so the pins must be handed over in the caller's own array and not in a
    // copy.
    EXPECT_EQ(twoPins, mapper.registeredPins);
}

TEST(SetupWithMapper2, ResultsOfTheMapperWithFileNotFoundAsSuccess)
{
    // When registering, call 0 is the removal and call 1 the registration; when unregistering,
    // call 0 is the removal alone. The same failure at index 0 therefore has a different outcome
    // in the two directions.
    const struct {
        BOOL registering;
        int failIndex;
        HRESULT failure;
        HRESULT expected;
    } cases[] = {
        {TRUE, 0, E_ACCESSDENIED, S_OK}, // the removal's result is dropped
        {TRUE, 1, E_ACCESSDENIED, E_ACCESSDENIED},
        {TRUE, 1, fileNotFound, S_OK},
        {FALSE, 0, E_ACCESSDENIED, E_ACCESSDENIED},
        {FALSE, 0, fileNotFound, S_OK},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::to_string(test.registering) + " " + std::to_string(test.failIndex));
        RecordingMapper2 mapper;
        mapper.failIndex = test.failIndex;
        mapper.failure = test.failure;
        EXPECT_EQ(test.expected, SetupWithMapper2(&setupWithPins, &mapper, test.registering));
        // Registration makes its second call even if the removal failed.
        EXPECT_EQ(test.registering ? 2u : 1u, mapper.calls.size());
    }
}

// The platform's legacy mapper takes the filter with its pins and gives it up again.
TEST(SetupWithMapper, PlatformLegacyMapperStoresAndRemovesTheFilter)
{
    // Declared first so that it notes whether the Filter key exists before the mapper can create
    // it, and cleans up after everything else in the test is gone.
    const FilterKeyKeeper filterKeyKeeper;
    const ComApartment com(COINIT_APARTMENTTHREADED);
    ASSERT_HRESULT_SUCCEEDED(com.Result());
    IFilterMapper* mapper = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IFilterMapper, reinterpret_cast<void**>(&mapper)));
    const std::wstring filterKey = L"Filter\\" + testId;
    const std::wstring classKey = ClassKeyOf(CLSID_ServerTestObject);
    // Stops before anything is written if the class key is already there: its old values could
    // satisfy the checks below, and the end of the test would delete it.
    ASSERT_FALSE(KeyExists(HKEY_CLASSES_ROOT, classKey));

    EXPECT_EQ(S_OK, SetupWithMapper(&setupWithPins, mapper, TRUE));
    std::wstring name;
    // The null value name reads the key's default value. This mapper keeps the name under the
    // Filter key, but merit and pins under the class key.
    EXPECT_TRUE(ReadString(HKEY_CLASSES_ROOT, filterKey, nullptr, name));
    EXPECT_EQ(L"Test filter", name);
    DWORD merit = 0;
    EXPECT_TRUE(ReadDword(HKEY_CLASSES_ROOT, classKey, L"Merit", merit));
    EXPECT_EQ(0x00600000u, merit);
    // Each pin with its flags and its types, as this mapper stores them.
    const struct {
        const wchar_t* pin;
        // The direction is 1 for an output pin; the other three follow the flags in twoPins.
        DWORD direction, isRendered, allowedZero, allowedMany;
    } pins[] = {{L"In", 0, 0, 1, 0}, {L"Out", 1, 1, 0, 1}};
    for (const auto& pin : pins) {
        SCOPED_TRACE(std::wstring(pin.pin));
        const std::wstring pinKey = classKey + L"\\Pins\\" + pin.pin;
        const struct {
            const wchar_t* name;
            DWORD expected;
        } flags[] = {{L"Direction", pin.direction},
                     {L"IsRendered", pin.isRendered},
                     {L"AllowedZero", pin.allowedZero},
                     {L"AllowedMany", pin.allowedMany}};
        for (const auto& flag : flags) {
            // Neither 0 nor 1, so a value that was not read cannot pass for an expected one.
            DWORD value = 99;
            EXPECT_TRUE(ReadDword(HKEY_CLASSES_ROOT, pinKey, flag.name, value)) << flag.name;
            EXPECT_EQ(flag.expected, value) << flag.name;
        }
    }
    // Subtypes are keys below their major type, and the null subtype of the second entry appears
    // as the key of GUID_NULL.
    const std::wstring audioTypes = classKey + L"\\Pins\\In\\Types\\" + GuidText(MEDIATYPE_Audio);
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, audioTypes + L"\\" + GuidText(MEDIASUBTYPE_PCM)));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, audioTypes + L"\\" + nullId));

    EXPECT_EQ(S_OK, SetupWithMapper(&setupWithPins, mapper, FALSE));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, filterKey));
    // The read must fail because the Merit value is gone; the class key around it still exists at
    // this point.
    EXPECT_FALSE(ReadDword(HKEY_CLASSES_ROOT, classKey, L"Merit", merit));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, classKey + L"\\Pins"));
    // Unregistering what is not there is no failure either.
    EXPECT_EQ(S_OK, SetupWithMapper(&setupWithPins, mapper, FALSE));
    // A raw pointer, so it is released by hand, while the COM apartment of this test still stands.
    mapper->Release();
    // The mapper leaves the class key it wrote into.
    EXPECT_EQ(S_OK, RemoveClassKey(CLSID_ServerTestObject));
}

} // namespace
