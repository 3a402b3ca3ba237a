/*
 * Checks deletion of registry trees, writing and removal of class keys, and reading of a module's
 * path. The tree tests build small hierarchies under a per-process root and look at what survives
 * a deletion. One of them shuts a subkey by its access list and runs the deletion on a second
 * thread with a time limit. The class key test works under HKEY_CLASSES_ROOT instead, so it has to
 * start without its key and remove it itself.
 */
#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>

#include "ClassKeys.h"
#include "ServerRegistration.h"
#include "ServerTestSupport.h"
#include "TestObjects.h"
#include "UniqueResource.h"
#include "tarnexmixer.h"

namespace {

// A key tree of this process's own under HKEY_CURRENT_USER, removed again after each test.
class KeyTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        rootName = L"Software\\TarnexServerTests-" + std::to_wstring(GetCurrentProcessId());
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, rootName.c_str(), 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, root.Receive(), nullptr));
    }
    void TearDown() override
    {
        // The registry removes a deleted key only once its last handle is closed, so root is
        // released first.
        root.Reset();
        RegDeleteTreeW(HKEY_CURRENT_USER, rootName.c_str());
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, rootName));
    }

    // Missing parents are created along the way, so one path builds a whole chain, but only the
    // last key gets the value. A failed assertion here leaves this helper, not the calling test.
    void Create(const std::wstring& path)
    {
        RegistryKey key;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(root.Get(), path.c_str(), 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, key.Receive(), nullptr));
        const wchar_t data[] = L"value";
        RegSetValueExW(key.Get(), L"Data", 0, REG_SZ, reinterpret_cast<const BYTE*>(data),
                       sizeof(data));
    }
    bool Exists(const std::wstring& path) const { return KeyExists(root.Get(), path); }

    std::wstring rootName;
    RegistryKey root;
};

TEST_F(KeyTreeTest, EmptyNameDeletesNothing)
{
    Create(L"Child\\Grandchild");
    // To registry calls such as RegOpenKeyExW an empty or null subkey name means the parent
    // itself, so a deletion that went ahead would reach everything under root.
    EXPECT_EQ(E_FAIL, DeleteKeyTree(root.Get(), L""));
    EXPECT_EQ(E_FAIL, DeleteKeyTree(root.Get(), nullptr));
    EXPECT_TRUE(Exists(L"Child\\Grandchild"));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, rootName));
}

TEST_F(KeyTreeTest, DeletesNestedSubkeysAndLeavesSiblings)
{
    // "TreeSibling" shares its first letters with "Tree", which would expose a match by prefix;
    // the other paths give both depth and several children per key.
    for (const wchar_t* path : {L"Tree\\a\\b\\c", L"Tree\\a\\b2", L"Tree\\x", L"Tree\\y\\z",
                                L"Keep\\Inner", L"TreeSibling"}) {
        Create(path);
    }
    EXPECT_EQ(S_OK, DeleteKeyTree(root.Get(), L"Tree"));
    EXPECT_FALSE(Exists(L"Tree"));
    EXPECT_TRUE(Exists(L"Keep\\Inner"));
    EXPECT_TRUE(Exists(L"TreeSibling"));
}

TEST_F(KeyTreeTest, MissingKeyIsNothingToDelete)
{
    // Absence counts as success whether just the last part of the path is missing or its parent is
    // too.
    EXPECT_EQ(S_OK, DeleteKeyTree(root.Get(), L"Absent"));
    EXPECT_EQ(S_OK, DeleteKeyTree(root.Get(), L"Absent\\Deeper"));
}

// Runs DeleteKeyTree on a thread of its own, so a loop that never ends fails the test instead of
// hanging it.
struct BoundedDeletion {
    // The parent handle and the name are borrowed from the test, which has to keep them valid
    // until the thread ends; result may be read only after that.
    HKEY parent;
    const wchar_t* name;
    HRESULT result;
};

DWORD WINAPI RunDeletion(void* context)
{
    BoundedDeletion* const deletion = static_cast<BoundedDeletion*>(context);
    deletion->result = DeleteKeyTree(deletion->parent, deletion->name);
    return 0;
}

// Keeps a key closed to everyone for its lifetime, through a handle that may open it again.
class ClosedKey {
public:
    ClosedKey(HKEY parent, const wchar_t* name)
    {
        // Access is checked when a key is opened, so this handle keeps its full rights after the
        // list shuts out everyone, this process included. If the open or the change fails, closed
        // stays false and the test must check it.
        if (RegOpenKeyExW(parent, name, 0, KEY_ALL_ACCESS, key.Receive()) == ERROR_SUCCESS) {
            closed = SetAccessList(L"D:(D;;KA;;;WD)") == ERROR_SUCCESS;
        }
    }
    ~ClosedKey()
    {
        if (key) {
            // This grants everyone full access and does not bring back the earlier list; it is
            // enough for the fixture to delete the tree afterwards.
            SetAccessList(L"D:(A;;KA;;;WD)");
        }
    }
    ClosedKey(const ClosedKey&) = delete;
    ClosedKey& operator=(const ClosedKey&) = delete;
    bool Closed() const { return closed; }

private:
    LONG SetAccessList(const wchar_t* text)
    {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        // The conversion reports failure through GetLastError, while RegSetKeySecurity returns its
        // error directly. The descriptor is allocated by the call and has to be freed with
        // LocalFree.
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text, SDDL_REVISION_1,
                                                                  &descriptor, nullptr)) {
            return static_cast<LONG>(GetLastError());
        }
        const LONG error = RegSetKeySecurity(key.Get(), DACL_SECURITY_INFORMATION, descriptor);
        LocalFree(descriptor);
        return error;
    }

    RegistryKey key;
    bool closed = false;
};

TEST_F(KeyTreeTest, SubkeyThatCannotBeRemovedEndsTheWorkAndIsReported)
{
    Create(L"Tree\\After");
    Create(L"Tree\\Locked\\Inner");
    Create(L"Tree\\Before");
    {
        // Nobody may list or change "Locked" now, so neither its subkey nor the key itself can go:
        // asking for the first subkey of "Tree" would find it again and again.
        const ClosedKey locked(root.Get(), L"Tree\\Locked");
        ASSERT_TRUE(locked.Closed());
        // Shows that the denial really applies to this process; otherwise the deletion below could
        // succeed and prove nothing.
        RegistryKey probe;
        EXPECT_EQ(ERROR_ACCESS_DENIED,
                  RegOpenKeyExW(root.Get(), L"Tree\\Locked", 0, KEY_READ, probe.Receive()));

        // The result starts as S_OK, so a deletion that never stored its answer would fail the
        // comparison below.
        BoundedDeletion deletion = {root.Get(), L"Tree", S_OK};
        const UniqueHandle thread(CreateThread(nullptr, 0, RunDeletion, &deletion, 0, nullptr));
        ASSERT_TRUE(thread);
        const DWORD waited = WaitForSingleObject(thread.Get(), 20000);
        // The thread writes into a local of this test, and the assertion that follows returns from
        // it, so a stuck thread is ended first.
        if (waited != WAIT_OBJECT_0) {
            TerminateThread(thread.Get(), 1);
        }
        ASSERT_EQ(WAIT_OBJECT_0, waited) << "DeleteKeyTree did not end";
        EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), deletion.result);
    }
    // The lock has gone out of scope here, so the key can be opened again to look inside.
    EXPECT_TRUE(Exists(L"Tree\\Locked\\Inner"));
    EXPECT_TRUE(Exists(L"Tree"));
}

TEST(ClassKeys, KeyNameIsClsidAndTheBracedIdentifier)
{
    // The full name takes 6 characters for the prefix and 38 for the braced identifier, 45 with
    // the terminator.
    wchar_t keyName[kClassKeyNameCapacity];
    ASSERT_EQ(S_OK, ClassKeyName(CLSID_TarnexMixer, keyName));
    EXPECT_STREQ(L"CLSID\\{5B0C7A31-2E44-4F9D-9A61-3C7E0D2B8F14}", keyName);
}

// A path outside any ANSI code page (Greek and Japanese) survives exactly.
const wchar_t widePath[] = L"C:\\\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac\\\u65e5\u672c"
                           L"\\tarnexmixer.dll";

TEST(ClassKeys, WriteStoresWideValuesAndRemoveTakesEverything)
{
    const std::wstring classKey = ClassKeyOf(CLSID_ServerTestObject);
    ASSERT_FALSE(KeyExists(HKEY_CLASSES_ROOT, classKey));
    // Name, path and threading model all differ from the second write, so a value left over from
    // this one would show up below.
    ASSERT_EQ(S_OK, WriteClassKey(CLSID_ServerTestObject, L"First name", L"C:\\first.dll",
                                  L"Apartment", L"InprocServer32"));
    // Something else adds to the class key; writing again overwrites only our values.
    RegistryKey classHandle;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExW(HKEY_CLASSES_ROOT, (classKey + L"\\Added\\Deeper").c_str(), 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, classHandle.Receive(), nullptr));
    classHandle.Reset();
    ASSERT_EQ(S_OK, WriteClassKey(CLSID_ServerTestObject, L"Test object", widePath, L"Both",
                                  L"InprocServer32"));

    std::wstring value;
    EXPECT_TRUE(ReadString(HKEY_CLASSES_ROOT, classKey, nullptr, value));
    EXPECT_EQ(L"Test object", value);
    EXPECT_TRUE(ReadString(HKEY_CLASSES_ROOT, classKey + L"\\InprocServer32", nullptr, value));
    EXPECT_EQ(widePath, value);
    EXPECT_TRUE(
        ReadString(HKEY_CLASSES_ROOT, classKey + L"\\InprocServer32", L"ThreadingModel", value));
    EXPECT_EQ(L"Both", value);
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, classKey + L"\\Added\\Deeper"));

    EXPECT_EQ(S_OK, RemoveClassKey(CLSID_ServerTestObject));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, classKey));
    // Removing a class that is no longer registered succeeds, so unregistering can be repeated.
    EXPECT_EQ(S_OK, RemoveClassKey(CLSID_ServerTestObject));
}

TEST(ModulePath, PathThatDoesNotFitIsRefusedNotCut)
{
    wchar_t full[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, full, MAX_PATH);
    ASSERT_GT(length, 8u);
    // GetModuleFileNameW returns the buffer size when it cuts a path, so a smaller length proves
    // that full holds all of it.
    ASSERT_LT(length, static_cast<DWORD>(MAX_PATH));

    wchar_t path[MAX_PATH];
    // The length leaves out the terminator: a path of 40 characters fits in 41, while 40 is one
    // short and 8 is far too small. The check for more than 8 above keeps that last case valid.
    EXPECT_EQ(S_OK, ReadModulePath(nullptr, path, length + 1));
    EXPECT_STREQ(full, path);
    for (const DWORD capacity : {length, DWORD{8}}) {
        EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER),
                  ReadModulePath(nullptr, path, capacity))
            << "capacity " << capacity;
    }
}

} // namespace
