#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <new>
#include <utility>
#include <vector>

#include "ClassTable.h"
#include "CreateMixerFilter.h"
#include "CreateMixerPropertyPage.h"
#include "ModuleState.h"
#include "ObjectFactory.h"
#include "ServerTestSupport.h"
#include "TestObjects.h"
#include "tarnexmixer.h"

// TearDown and the creation tests read this to learn whether an object outlived its last
// reference.
std::atomic<long> PersistTestObject::liveCount{0};

namespace {

// {0C8E4F27-5A3B-4D19-8E6C-2B7F1A9D3E50}: no row answers it.
constexpr CLSID CLSID_Unknown = {
    0x0c8e4f27, 0x5a3b, 0x4d19, {0x8e, 0x6c, 0x2b, 0x7f, 0x1a, 0x9d, 0x3e, 0x50}};

// A non-null marker that is compared but never dereferenced. It tells an out parameter left alone
// from one set to null: a refused DllGetClassObject leaves 0x1234 in place, while a refused
// QueryInterface writes null.
void* const untouched = reinterpret_cast<void*>(0x1234);

// Shows whether a refusal came before or after the create function ran: 0 means the factory turned
// the request down first.
long createCalls = 0;

// Never writes its failure parameter. With nothrow, a failed allocation returns null, which looks
// to the factory just like CreateNothingSilently and is reported as E_OUTOFMEMORY.
ObjectCore* CreatePersistObject(IUnknown* outer, HRESULT*)
{
    ++createCalls;
    return new (std::nothrow) PersistTestObject(outer);
}

// Null with a reason: the factory must pass on E_ACCESSDENIED and not its own E_OUTOFMEMORY.
ObjectCore* CreateNothingWithReason(IUnknown*, HRESULT* failure)
{
    ++createCalls;
    *failure = E_ACCESSDENIED;
    return nullptr;
}

// Leaves the failure code as the factory set it up, so the reported error has to be the factory's
// own choice.
ObjectCore* CreateNothingSilently(IUnknown*, HRESULT*)
{
    ++createCalls;
    return nullptr;
}

// Returns a live object together with a failure code. The code wins, and the factory has to
// destroy the object, or liveCount would stay at 1.
ObjectCore* CreateObjectButFail(IUnknown* outer, HRESULT* failure)
{
    ++createCalls;
    *failure = E_UNEXPECTED;
    return new (std::nothrow) PersistTestObject(outer);
}

// This class is not in the module's classTable, so DllGetClassObject refuses it; tests reach it by
// passing the row to GetClassObject. The two nulls are moduleInit and setup.
const FactoryEntry persistRow = {L"Test object", &CLSID_ServerTestObject, CreatePersistObject,
                                 nullptr, nullptr};

long ActiveObjects()
{
    return TheModuleState().activeObjectCount.load();
}

long ServerLocks()
{
    return TheModuleState().serverLockCount.load();
}

// Every test leaves the module's counts as it found them: the unload rule reads them.
class ObjectFactoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        createCalls = 0;
        // A fatal failure in SetUp skips the test body. The tests compare with absolute counts,
        // such as 2 for a factory and an object, which mean nothing unless they start from 0.
        ASSERT_EQ(0, ActiveObjects());
        ASSERT_EQ(0, ServerLocks());
    }
    void TearDown() override
    {
        // Runs even when the body stopped at an ASSERT. A factory still held at that point keeps
        // the count up, so later tests of this fixture then stop in SetUp as well.
        EXPECT_EQ(0, ActiveObjects());
        EXPECT_EQ(0, PersistTestObject::liveCount.load());
        EXPECT_EQ(0, ServerLocks());
    }

    // A factory for row, with its one reference.
    static IClassFactory* FactoryFor(const FactoryEntry& row)
    {
        void* out = nullptr;
        // ASSERT cannot be used in a function that returns a value, so a failure here is recorded
        // and the callers check the pointer for null themselves.
        EXPECT_EQ(S_OK, GetClassObject(&row, 1, *row.classId, IID_IClassFactory, &out));
        return static_cast<IClassFactory*>(out);
    }
};

TEST(ClassTable, HoldsTheMixerRowWithItsSetupDataThenThePageRow)
{
    // Fatal because rows 0 and 1 are read below.
    ASSERT_EQ(2, classTableCount);
    const FactoryEntry& row = classTable[0];
    EXPECT_STREQ(L"TARNEX Pellanor Filter", row.name);
    EXPECT_TRUE(IsEqualCLSID(CLSID_TarnexMixer, *row.classId));
    EXPECT_EQ(&CreateMixerFilter, row.create);
    EXPECT_EQ(nullptr, row.moduleInit);
    ASSERT_NE(nullptr, row.setup);
    EXPECT_TRUE(IsEqualCLSID(CLSID_TarnexMixer, *row.setup->classId));
    EXPECT_STREQ(L"TARNEX Pellanor Filter", row.setup->name);
    // RegistrationTest expects the same merit from the registered entry, so the two must change
    // together.
    EXPECT_EQ(0x00200000u, row.setup->merit);
    EXPECT_EQ(0u, row.setup->pinCount);
    EXPECT_EQ(nullptr, row.setup->pins);

    // The page is not a filter: nothing for the filter mapper.
    const FactoryEntry& page = classTable[1];
    EXPECT_STREQ(L"TARNEX Mixer Property Page", page.name);
    EXPECT_TRUE(IsEqualCLSID(CLSID_TarnexMixerPage, *page.classId));
    EXPECT_EQ(&CreateMixerPropertyPage, page.create);
    EXPECT_EQ(&MixerPropertyPageModuleInit, page.moduleInit);
    EXPECT_EQ(nullptr, page.setup);
}

// Keeps the pointer each callback received, so the comparison proves that the row's own classId is
// passed and not merely an equal one.
std::vector<std::pair<BOOL, const CLSID*>> initCalls;

void RecordInit(BOOL loading, const CLSID* classId)
{
    initCalls.emplace_back(loading, classId);
}

TEST(RunModuleInit, CallsEveryPresentCallbackInRowOrderWithTheFlag)
{
    const FactoryEntry rows[] = {
        {L"first", &CLSID_ServerTestObject, CreatePersistObject, RecordInit, nullptr},
        {L"none", &CLSID_Unknown, CreatePersistObject, nullptr, nullptr},
        {L"third", &CLSID_TarnexMixer, CreatePersistObject, RecordInit, nullptr},
    };
    // This test does not use the fixture, so it has to empty the record itself.
    initCalls.clear();
    RunModuleInit(rows, 3, TRUE);
    RunModuleInit(rows, 3, FALSE);
    // Two passes over three rows give four records, not six, because the middle row has no
    // callback. Unloading runs in the same order as loading, not in reverse.
    const std::vector<std::pair<BOOL, const CLSID*>> expected = {
        {TRUE, &CLSID_ServerTestObject},
        {TRUE, &CLSID_TarnexMixer},
        {FALSE, &CLSID_ServerTestObject},
        {FALSE, &CLSID_TarnexMixer},
    };
    EXPECT_EQ(expected, initCalls);

    // The module's own row has no callback.
    RunModuleInit(TRUE);
    RunModuleInit(FALSE);
}

TEST_F(ObjectFactoryTest, ClassObjectIsANewFactoryWithOneReferenceOnEveryCall)
{
    for (const IID* iid : {&IID_IClassFactory, &IID_IUnknown}) {
        SCOPED_TRACE(GuidText(*iid));
        void* first = nullptr;
        ASSERT_EQ(S_OK, DllGetClassObject(CLSID_TarnexMixer, *iid, &first));
        ASSERT_NE(nullptr, first);
        EXPECT_EQ(1, ActiveObjects());
        void* second = nullptr;
        ASSERT_EQ(S_OK, DllGetClassObject(CLSID_TarnexMixer, *iid, &second));
        EXPECT_NE(first, second);
        EXPECT_EQ(2, ActiveObjects());

        // The cast also holds when IUnknown was requested, since the factory returns the same
        // pointer for both interfaces.
        IClassFactory* const factory = static_cast<IClassFactory*>(first);
        EXPECT_EQ(2u, factory->AddRef()); // it came with exactly one reference
        EXPECT_EQ(1u, factory->Release());
        EXPECT_EQ(0u, factory->Release());
        EXPECT_EQ(1, ActiveObjects());
        EXPECT_EQ(0u, static_cast<IClassFactory*>(second)->Release());
        EXPECT_EQ(0, ActiveObjects());
    }
}

// The interface test comes before the class search: an unknown class asked for IPersist is
// E_NOINTERFACE, not CLASS_E_CLASSNOTAVAILABLE.
TEST_F(ObjectFactoryTest, RefusedClassObjectLeavesTheOutParameterAndMakesNothing)
{
    const struct {
        const char* label;
        const CLSID* classId;
        const IID* iid;
        HRESULT expected;
    } requests[] = {
        {"IPersist of the mixer", &CLSID_TarnexMixer, &IID_IPersist, E_NOINTERFACE},
        {"IPersist of an unknown class", &CLSID_Unknown, &IID_IPersist, E_NOINTERFACE},
        {"factory of an unknown class", &CLSID_Unknown, &IID_IClassFactory,
         CLASS_E_CLASSNOTAVAILABLE},
        {"unknown of a class outside the table", &CLSID_ServerTestObject, &IID_IUnknown,
         CLASS_E_CLASSNOTAVAILABLE},
    };
    for (const auto& request : requests) {
        SCOPED_TRACE(request.label);
        // Set again for each request, so that a write by an earlier one cannot affect the check.
        void* out = untouched;
        EXPECT_EQ(request.expected, DllGetClassObject(*request.classId, *request.iid, &out));
        EXPECT_EQ(untouched, out);
        EXPECT_EQ(0, ActiveObjects());
    }
}

TEST_F(ObjectFactoryTest, ClassObjectWithANullOutParameterIsEPointer)
{
    EXPECT_EQ(E_POINTER, DllGetClassObject(CLSID_TarnexMixer, IID_IClassFactory, nullptr));
    // Class and interface are both wrong here, yet the answer is E_POINTER: the null check comes
    // before the other two.
    EXPECT_EQ(E_POINTER, DllGetClassObject(CLSID_Unknown, IID_IPersist, nullptr));
    EXPECT_EQ(0, ActiveObjects());
}

TEST_F(ObjectFactoryTest, QueryInterfaceAnswersUnknownAndClassFactoryOnly)
{
    IClassFactory* const factory = FactoryFor(persistRow);
    ASSERT_NE(nullptr, factory);
    for (const IID* iid : {&IID_IUnknown, &IID_IClassFactory}) {
        void* out = nullptr;
        EXPECT_EQ(S_OK, factory->QueryInterface(*iid, &out));
        EXPECT_EQ(static_cast<void*>(factory), out);
        // The successful query took the count from 1 to 2; this gives that reference back, so the
        // next pass starts from 1 again.
        EXPECT_EQ(1u, factory->Release());
    }
    void* out = untouched;
    EXPECT_EQ(E_NOINTERFACE, factory->QueryInterface(IID_IPersist, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(E_POINTER, factory->QueryInterface(IID_IUnknown, nullptr));
    EXPECT_EQ(0u, factory->Release());
}

TEST_F(ObjectFactoryTest, CreateInstanceGivesTheObjectWithTheCallersOnlyReference)
{
    IClassFactory* const factory = FactoryFor(persistRow);
    ASSERT_NE(nullptr, factory);
    void* out = nullptr;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IPersist, &out));
    IPersist* const persist = static_cast<IPersist*>(out);
    ASSERT_NE(nullptr, persist);
    EXPECT_EQ(1, createCalls);
    EXPECT_EQ(1, PersistTestObject::liveCount.load());
    EXPECT_EQ(2, ActiveObjects()); // the factory and the object
    CLSID classId = {};
    EXPECT_EQ(S_OK, persist->GetClassID(&classId));
    EXPECT_TRUE(IsEqualCLSID(CLSID_ServerTestObject, classId));
    // Reaching 0 on the first Release shows that the factory kept no reference from creating or
    // querying the object.
    EXPECT_EQ(0u, persist->Release());
    EXPECT_EQ(0, PersistTestObject::liveCount.load());
    EXPECT_EQ(0u, factory->Release());
}

TEST_F(ObjectFactoryTest, CreateInstanceWithANullOutParameterMakesNothing)
{
    IClassFactory* const factory = FactoryFor(persistRow);
    ASSERT_NE(nullptr, factory);
    EXPECT_EQ(E_POINTER, factory->CreateInstance(nullptr, IID_IPersist, nullptr));
    // The null check precedes creation; otherwise an object would exist with no way to hand it
    // over.
    EXPECT_EQ(0, createCalls);
    factory->Release();
}

TEST_F(ObjectFactoryTest, FailedQueryDestroysTheNewObject)
{
    IClassFactory* const factory = FactoryFor(persistRow);
    ASSERT_NE(nullptr, factory);
    void* out = untouched;
    // The object has no IClassFactory, but that is known only after it is made and queried. So
    // createCalls is 1, out becomes null through the failed query, and the object must be gone
    // again.
    EXPECT_EQ(E_NOINTERFACE, factory->CreateInstance(nullptr, IID_IClassFactory, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(1, createCalls);
    EXPECT_EQ(0, PersistTestObject::liveCount.load());
    EXPECT_EQ(1, ActiveObjects()); // only the factory
    factory->Release();
}

TEST_F(ObjectFactoryTest, AggregationIsRefusedForAnyInterfaceButUnknown)
{
    IClassFactory* const factory = FactoryFor(persistRow);
    ASSERT_NE(nullptr, factory);
    CountingOuter outer;
    void* out = untouched;
    // An outer object needs the inner's own IUnknown to control its lifetime, so another interface
    // is refused before anything is created, and out keeps its old value.
    EXPECT_EQ(E_NOINTERFACE, factory->CreateInstance(&outer, IID_IPersist, &out));
    EXPECT_EQ(untouched, out);
    EXPECT_EQ(0, createCalls);
    factory->Release();
}

TEST_F(ObjectFactoryTest, AggregationGivesTheInnerUnknownAndForwardsToTheOuter)
{
    IClassFactory* const factory = FactoryFor(persistRow);
    ASSERT_NE(nullptr, factory);
    CountingOuter outer;
    void* out = nullptr;
    ASSERT_EQ(S_OK, factory->CreateInstance(&outer, IID_IUnknown, &out));
    IUnknown* const inner = static_cast<IUnknown*>(out);
    ASSERT_NE(nullptr, inner);
    EXPECT_EQ(1, outer.references); // the inner object gives the outer no reference

    // The inner unknown's table is the object's own; its IPersist counts on the outer.
    void* persist = nullptr;
    // Asked through the inner unknown, the returned IPersist takes its reference on the outer: 1
    // becomes 2, and its Release brings it back to 1.
    ASSERT_EQ(S_OK, inner->QueryInterface(IID_IPersist, &persist));
    EXPECT_EQ(2, outer.references);
    static_cast<IPersist*>(persist)->Release();
    EXPECT_EQ(1, outer.references);

    // The inner unknown counts for itself, so this destroys the object without touching the
    // outer's count.
    EXPECT_EQ(0u, inner->Release());
    EXPECT_EQ(0, PersistTestObject::liveCount.load());
    factory->Release();
}

TEST_F(ObjectFactoryTest, CreationFailureIsReportedAndLeavesNoObject)
{
    const struct {
        const char* label;
        CreateFunction create;
        HRESULT expected;
    } creations[] = {
        {"no object, with a reason", CreateNothingWithReason, E_ACCESSDENIED},
        {"no object, without a reason", CreateNothingSilently, E_OUTOFMEMORY},
        {"an object, with a failure", CreateObjectButFail, E_UNEXPECTED},
    };
    for (const auto& creation : creations) {
        SCOPED_TRACE(creation.label);
        // The row lives for one pass of the loop, and the factory made from it is released within
        // the same pass.
        const FactoryEntry row = {L"Failing", &CLSID_ServerTestObject, creation.create, nullptr,
                                  nullptr};
        IClassFactory* const factory = FactoryFor(row);
        ASSERT_NE(nullptr, factory);
        // SetUp clears this once per test, not once per pass.
        createCalls = 0;
        void* out = untouched;
        EXPECT_EQ(creation.expected, factory->CreateInstance(nullptr, IID_IPersist, &out));
        // Unlike a failed query, a failed creation does not write null to out.
        EXPECT_EQ(untouched, out);
        EXPECT_EQ(1, createCalls);
        // Matters most for the third case, where an object was really made and had to be
        // destroyed.
        EXPECT_EQ(0, PersistTestObject::liveCount.load());
        factory->Release();
    }
}

// Factories, objects and server locks each keep the module loaded.
TEST_F(ObjectFactoryTest, UnloadWaitsForFactoriesObjectsAndLocks)
{
    EXPECT_EQ(S_OK, DllCanUnloadNow());

    IClassFactory* factory = FactoryFor(persistRow);
    ASSERT_NE(nullptr, factory);
    EXPECT_EQ(S_FALSE, DllCanUnloadNow());
    void* object = nullptr;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IUnknown, &object));
    factory->Release();
    EXPECT_EQ(S_FALSE, DllCanUnloadNow()); // the object alone
    static_cast<IUnknown*>(object)->Release();
    EXPECT_EQ(S_OK, DllCanUnloadNow());

    factory = FactoryFor(persistRow);
    // The lock is counted in the module and not in the factory: it outlasts this factory's
    // release, and a different factory can undo it below.
    EXPECT_EQ(S_OK, factory->LockServer(TRUE));
    factory->Release();
    EXPECT_EQ(1, ServerLocks());
    EXPECT_EQ(S_FALSE, DllCanUnloadNow()); // the lock alone
    factory = FactoryFor(persistRow);
    EXPECT_EQ(S_OK, factory->LockServer(FALSE));
    factory->Release();
    EXPECT_EQ(S_OK, DllCanUnloadNow());
}

TEST_F(ObjectFactoryTest, UnmatchedUnlockGoesNegativeAndLeavesTheObjectCountToDecide)
{
    // Restores the count however the test ends: the other tests need it at 0.
    struct LockCountRestorer {
        // Runs as the body returns, also after a failed ASSERT, and so before TearDown expects the
        // lock count to be 0.
        ~LockCountRestorer() { TheModuleState().serverLockCount.store(0); }
    } restorer;
    IClassFactory* const factory = FactoryFor(persistRow);
    ASSERT_NE(nullptr, factory);
    EXPECT_EQ(S_OK, factory->LockServer(FALSE));
    // An unlock without a lock is not clamped: 0 goes to -1.
    EXPECT_EQ(-1, ServerLocks());
    EXPECT_EQ(S_FALSE, DllCanUnloadNow()); // the factory still lives
    factory->Release();
    // The lock count is still -1 here, so a negative count does not hold the module; a rule that
    // tested for nonzero would answer S_FALSE.
    EXPECT_EQ(S_OK, DllCanUnloadNow());
}

} // namespace
