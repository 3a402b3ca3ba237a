#include <windows.h>
#include <objbase.h>
#include <ocidl.h>
#include <strmif.h>
#include <uuids.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ComOut.h"
#include "FactoryEntry.h"
#include "ObjectFactory.h"
#include "ServerTestSupport.h"
#include "UniqueResource.h"
#include "tarnexmixer.h"

using Microsoft::WRL::ComPtr;

namespace {

const wchar_t mixerName[] = L"TARNEX Pellanor Filter";
const std::wstring mixerId = GuidText(CLSID_TarnexMixer);
const std::wstring classKey = ClassKeyOf(CLSID_TarnexMixer);
const std::wstring serverKey = classKey + L"\\InprocServer32";
// The property page: class keys as the filter's, and nothing for the filter mapper.
const wchar_t pageName[] = L"TARNEX Mixer Property Page";
const std::wstring pageKey = ClassKeyOf(CLSID_TarnexMixerPage);
// Where the platform's IFilterMapper2 keeps the entry (the device enumerator's legacy category).
const std::wstring mapperKey = ClassKeyOf(CLSID_LegacyAmFilterCategory) + L"\\Instance\\" + mixerId;
// Where the platform's legacy IFilterMapper keeps it.
const std::wstring legacyFilterKey = L"Filter\\" + mixerId;

// Real registration in the build's prefix. Each test starts unregistered and leaves the prefix as
// it found it; the tests of this program never run at the same time (one resource lock).
class RegistrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dllPath = BuiltDllPath();
        loadedPath = LoadedPath(dllPath);
        ASSERT_FALSE(loadedPath.empty()) << "cannot load the built DLL";
        wasRegistered = KeyExists(HKEY_CLASSES_ROOT, classKey);
        if (wasRegistered || KeyExists(HKEY_CLASSES_ROOT, pageKey)) {
            ASSERT_EQ(0u, RunRegsvr32(L"/u /s " + Quoted(dllPath)));
        }
        ASSERT_FALSE(KeyExists(HKEY_CLASSES_ROOT, classKey));
        ASSERT_FALSE(KeyExists(HKEY_CLASSES_ROOT, pageKey));
    }
    void TearDown() override
    {
        RunRegsvr32(L"/u /s " + Quoted(dllPath));
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, classKey));
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, pageKey));
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, mapperKey));
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, legacyFilterKey));
        if (wasRegistered) {
            RunRegsvr32(L"/s " + Quoted(dllPath));
        }
    }

    // Everything registration writes, as text.
    static std::wstring RegistrationContent()
    {
        return DumpKeyTree(HKEY_CLASSES_ROOT, classKey) +
               DumpKeyTree(HKEY_CLASSES_ROOT, mapperKey) + DumpKeyTree(HKEY_CLASSES_ROOT, pageKey);
    }

    // A row's class keys: its name, the module's own full path (not regsvr32's) and "Both", and
    // nothing else under them.
    void ExpectClassKeys(const std::wstring& key, const wchar_t* name) const
    {
        const std::wstring server = key + L"\\InprocServer32";
        std::wstring value;
        EXPECT_TRUE(ReadString(HKEY_CLASSES_ROOT, key, nullptr, value)) << key;
        EXPECT_EQ(name, value);
        EXPECT_TRUE(ReadString(HKEY_CLASSES_ROOT, server, nullptr, value)) << key;
        EXPECT_EQ(loadedPath, value);
        EXPECT_TRUE(ReadString(HKEY_CLASSES_ROOT, server, L"ThreadingModel", value)) << key;
        EXPECT_EQ(L"Both", value);
        using Names = std::vector<std::wstring>;
        EXPECT_EQ(Names{L""}, ValueNames(HKEY_CLASSES_ROOT, key)) << key;
        EXPECT_EQ(Names{L"InprocServer32"}, SubkeyNames(HKEY_CLASSES_ROOT, key)) << key;
        EXPECT_EQ((Names{L"", L"ThreadingModel"}), ValueNames(HKEY_CLASSES_ROOT, server)) << key;
        EXPECT_EQ(Names{}, SubkeyNames(HKEY_CLASSES_ROOT, server)) << key;
    }

    // The filters the system device enumerator lists for the mixer, read in a COM apartment of
    // the test's own.
    static std::vector<ListedFilter> ListedMixers()
    {
        const ComApartment com(COINIT_APARTMENTTHREADED);
        return ListedFilters(CLSID_TarnexMixer);
    }

    std::wstring dllPath;
    std::wstring loadedPath;
    bool wasRegistered = false;
};

// The filter's keys are exactly what they were before the module served a page; the page's
// are written the same way, and only the filter goes to the filter mapper.
TEST_F(RegistrationTest, Regsvr32WritesTheClassKeysAndTheMapperEntry)
{
    ASSERT_EQ(0u, RunRegsvr32(L"/s " + Quoted(dllPath)));

    ExpectClassKeys(classKey, mixerName);
    ExpectClassKeys(pageKey, pageName);
    {
        const ComApartment com(COINIT_APARTMENTTHREADED);
        EXPECT_TRUE(ListedFilters(CLSID_TarnexMixerPage).empty());
    }

    const std::vector<ListedFilter> listed = ListedMixers();
    ASSERT_EQ(1u, listed.size());
    EXPECT_EQ(mixerName, listed[0].friendlyName);
    EXPECT_EQ(0x00200000u, MeritOf(listed[0].filterData));
    ASSERT_GE(listed[0].filterData.size(), 12u);
    EXPECT_EQ(0, listed[0].filterData[8]) << "no pins";
}

TEST_F(RegistrationTest, RegisteringTwiceGivesTheSameContentAndOneMapperEntry)
{
    ASSERT_EQ(0u, RunRegsvr32(L"/s " + Quoted(dllPath)));
    const std::wstring first = RegistrationContent();

    // The same DLL in this process reports its exact results.
    const LoadedModule module(dllPath);
    const ExportedCall registerServer = module.Export<ExportedCall>("DllRegisterServer");
    ASSERT_NE(nullptr, registerServer);
    EXPECT_EQ(S_OK, registerServer());
    EXPECT_EQ(S_OK, registerServer());
    EXPECT_EQ(first, RegistrationContent());
    EXPECT_EQ(0u, RunRegsvr32(L"/s " + Quoted(dllPath)));
    EXPECT_EQ(first, RegistrationContent());
    EXPECT_EQ(1u, ListedMixers().size());
}

TEST_F(RegistrationTest, UnregisteringRemovesTheWholeClassKeyAndTheMapperEntry)
{
    ASSERT_EQ(0u, RunRegsvr32(L"/s " + Quoted(dllPath)));
    {
        RegistryKey added;
        ASSERT_EQ(ERROR_SUCCESS,
                  RegCreateKeyExW(HKEY_CLASSES_ROOT,
                                  (classKey + L"\\AddedByOthers\\Deeper").c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, added.Receive(), nullptr));
        const wchar_t data[] = L"kept until unregistration";
        RegSetValueExW(added.Get(), L"Note", 0, REG_SZ, reinterpret_cast<const BYTE*>(data),
                       sizeof(data));
    }

    EXPECT_EQ(0u, RunRegsvr32(L"/u /s " + Quoted(dllPath)));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, classKey));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, pageKey));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, mapperKey));
    EXPECT_TRUE(ListedMixers().empty());

    // Nothing left to remove is no failure.
    EXPECT_EQ(0u, RunRegsvr32(L"/u /s " + Quoted(dllPath)));
    const LoadedModule module(dllPath);
    const ExportedCall unregisterServer = module.Export<ExportedCall>("DllUnregisterServer");
    ASSERT_NE(nullptr, unregisterServer);
    EXPECT_EQ(S_OK, unregisterServer());
}

// Stands in for the platform's IFilterMapper2 in this process: a class that cannot be made.
long mapper2Requests = 0;

ObjectCore* RefuseMapper2(IUnknown*, HRESULT* failure)
{
    ++mapper2Requests;
    *failure = REGDB_E_CLASSNOTREG;
    return nullptr;
}

const FactoryEntry unavailableMapper2 = {L"Unavailable mapper", &CLSID_FilterMapper2, RefuseMapper2,
                                         nullptr, nullptr};

// Without IFilterMapper2 registration goes through the legacy mapper, with the same identifier,
// name and merit. The class is made unavailable for this process only, so the other programs
// sharing the prefix keep the platform's mapper.
TEST_F(RegistrationTest, WithoutFilterMapper2TheLegacyMapperRegisters)
{
    const FilterKeyKeeper filterKeyKeeper;
    const ComApartment com(COINIT_APARTMENTTHREADED);
    ASSERT_HRESULT_SUCCEEDED(com.Result());
    void* factory = nullptr;
    ASSERT_EQ(S_OK,
              GetClassObject(&unavailableMapper2, 1, CLSID_FilterMapper2, IID_IUnknown, &factory));
    DWORD cookie = 0;
    const HRESULT registeredClass =
        CoRegisterClassObject(CLSID_FilterMapper2, static_cast<IUnknown*>(factory),
                              CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    static_cast<IUnknown*>(factory)->Release();
    ASSERT_EQ(S_OK, registeredClass);
    IUnknown* probe = nullptr;
    EXPECT_EQ(REGDB_E_CLASSNOTREG,
              CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IFilterMapper2, reinterpret_cast<void**>(&probe)));
    mapper2Requests = 0;

    {
        const LoadedModule module(dllPath);
        const ExportedCall registerServer = module.Export<ExportedCall>("DllRegisterServer");
        const ExportedCall unregisterServer = module.Export<ExportedCall>("DllUnregisterServer");
        ASSERT_NE(nullptr, registerServer);
        ASSERT_NE(nullptr, unregisterServer);
        EXPECT_EQ(S_OK, registerServer());
        EXPECT_EQ(1, mapper2Requests) << "IFilterMapper2 is asked for first";

        std::wstring value;
        EXPECT_TRUE(ReadString(HKEY_CLASSES_ROOT, legacyFilterKey, nullptr, value));
        EXPECT_EQ(mixerName, value);
        DWORD merit = 0;
        EXPECT_TRUE(ReadDword(HKEY_CLASSES_ROOT, classKey, L"Merit", merit));
        EXPECT_EQ(0x00200000u, merit);
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, classKey + L"\\Pins"));
        {
            const std::vector<ListedFilter> l = ListedFilters(CLSID_TarnexMixer);
            printf("listed %u\n", (unsigned)l.size());
            for (auto& f : l)
                printf("%ls merit %lx size %u\n", f.friendlyName.c_str(),
                       (unsigned long)MeritOf(f.filterData), (unsigned)f.filterData.size());
        }
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, mapperKey));
        EXPECT_TRUE(ReadString(HKEY_CLASSES_ROOT, serverKey, nullptr, value));
        EXPECT_EQ(loadedPath, value);
        // The device enumerator lists the legacy entry too, by name (it has no FilterData).
        const std::vector<ListedFilter> listed = ListedFilters(CLSID_TarnexMixer);
        ASSERT_EQ(1u, listed.size());
        EXPECT_EQ(mixerName, listed[0].friendlyName);

        mapper2Requests = 0;
        EXPECT_EQ(S_OK, unregisterServer());
        EXPECT_EQ(1, mapper2Requests);
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, legacyFilterKey));
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, classKey));
    }
    EXPECT_EQ(S_OK, CoRevokeClassObject(cookie));
}

// A folder of this process's own under the prefix's temporary folder, removed with the module
// copied into it.
class ModuleCopy {
public:
    ModuleCopy(const std::wstring& source, const std::vector<std::wstring>& folderNames)
    {
        wchar_t temporary[MAX_PATH];
        const DWORD length = GetTempPathW(MAX_PATH, temporary);
        if (length == 0 || length >= MAX_PATH) {
            return;
        }
        std::wstring folder(temporary, length);
        for (const std::wstring& name : folderNames) {
            folder += name;
            // The long form lets a folder path exceed MAX_PATH.
            if (!CreateDirectoryW((L"\\\\?\\" + folder).c_str(), nullptr)) {
                return;
            }
            folders.push_back(folder);
            folder += L"\\";
        }
        const std::wstring target = folder + L"tarnexmixer.dll";
        if (CopyFileW(source.c_str(), (L"\\\\?\\" + target).c_str(), TRUE)) {
            path = target;
        }
    }
    ~ModuleCopy()
    {
        if (!path.empty()) {
            DeleteFileW((L"\\\\?\\" + path).c_str());
        }
        for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
            RemoveDirectoryW((L"\\\\?\\" + *folder).c_str());
        }
    }
    ModuleCopy(const ModuleCopy&) = delete;
    ModuleCopy& operator=(const ModuleCopy&) = delete;

    std::wstring path; // empty when the copy could not be made

private:
    std::vector<std::wstring> folders;
};

const std::wstring processTag = std::to_wstring(GetCurrentProcessId());

TEST_F(RegistrationTest, ModuleInAFolderOutsideTheAnsiCodePageIsRegisteredUnderItsTruePath)
{
    // Greek and Japanese: no ANSI code page holds both.
    const std::wstring folderName =
        L"tarnex-\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac-\u65e5\u672c-" + processTag;
    if (GetACP() != CP_UTF8) {
        BOOL lossy = FALSE;
        WideCharToMultiByte(CP_ACP, 0, folderName.c_str(), -1, nullptr, 0, nullptr, &lossy);
        EXPECT_TRUE(lossy) << "code page " << GetACP() << " holds the folder name";
    }
    const ModuleCopy copy(dllPath, {folderName});
    ASSERT_FALSE(copy.path.empty());
    const std::wstring copyLoadedPath = LoadedPath(copy.path);
    ASSERT_FALSE(copyLoadedPath.empty());

    ASSERT_EQ(0u, RunRegsvr32(L"/s " + Quoted(copy.path)));
    std::wstring value;
    EXPECT_TRUE(ReadString(HKEY_CLASSES_ROOT, serverKey, nullptr, value));
    EXPECT_EQ(copyLoadedPath, value);
    EXPECT_NE(std::wstring::npos, value.find(folderName));
    EXPECT_EQ(0u, RunRegsvr32(L"/u /s " + Quoted(copy.path)));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, classKey));
}

TEST_F(RegistrationTest, ModulePathLongerThanItsBufferIsRefusedAndNothingIsWritten)
{
    const std::wstring segment(60, L'x');
    const ModuleCopy copy(dllPath,
                          {L"tarnex-long-" + processTag, segment, segment, segment, segment});
    ASSERT_FALSE(copy.path.empty());
    ASSERT_GT(copy.path.size(), static_cast<size_t>(MAX_PATH));
    const LoadedModule module(copy.path);
    ASSERT_NE(nullptr, module.Get()) << "cannot load a DLL from a path beyond MAX_PATH";
    const ExportedCall registerServer = module.Export<ExportedCall>("DllRegisterServer");
    ASSERT_NE(nullptr, registerServer);
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER), registerServer());
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, classKey));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, mapperKey));
}

// A caller already in the multithreaded apartment keeps it: registration undoes only a COM
// initialisation of its own, and here its own attempt fails (the thread has another model).
TEST_F(RegistrationTest, RegistrationLeavesTheCallersApartmentAlone)
{
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    {
        const LoadedModule module(dllPath);
        const ExportedCall registerServer = module.Export<ExportedCall>("DllRegisterServer");
        const ExportedCall unregisterServer = module.Export<ExportedCall>("DllUnregisterServer");
        ASSERT_NE(nullptr, registerServer);
        ASSERT_NE(nullptr, unregisterServer);
        for (const ExportedCall call : {registerServer, unregisterServer}) {
            EXPECT_EQ(S_OK, call());
            ComPtr<IFilterMapper2> mapper;
            EXPECT_EQ(S_OK, CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                             IID_IFilterMapper2, OutPointer(mapper)))
                << "the thread lost its apartment";
        }
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, classKey));
    }
    CoUninitialize();
}

// Activation through the registry, in a process other than the one that registered.
TEST_F(RegistrationTest, RegisteredClassIsCreatedThroughTheRegistry)
{
    ASSERT_EQ(0u, RunRegsvr32(L"/s " + Quoted(dllPath)));
    const ComApartment com(COINIT_APARTMENTTHREADED);
    ASSERT_HRESULT_SUCCEEDED(com.Result());

    ComPtr<IClassFactory> factory;
    ASSERT_EQ(S_OK, CoGetClassObject(CLSID_TarnexMixer, CLSCTX_INPROC_SERVER, nullptr,
                                     IID_IClassFactory, OutPointer(factory)));
    EXPECT_NE(nullptr, GetModuleHandleW(loadedPath.c_str())) << "loaded from the registered path";
    factory.Reset();

    ComPtr<IBaseFilter> filter;
    const HRESULT created = CoCreateInstance(CLSID_TarnexMixer, nullptr, CLSCTX_INPROC_SERVER,
                                             IID_IBaseFilter, OutPointer(filter));
    ASSERT_EQ(S_OK, created);
    CLSID classId = {};
    EXPECT_EQ(S_OK, filter->GetClassID(&classId));
    EXPECT_TRUE(IsEqualCLSID(CLSID_TarnexMixer, classId));
    ComPtr<IMixerControl> control;
    EXPECT_EQ(S_OK, filter.As(&control));

    // What a graph editor does with the filter's page.
    ComPtr<IPropertyPage> page;
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_TarnexMixerPage, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IPropertyPage, OutPointer(page)));
}

// The DLL's own exports, called in this process: the class table and the unload rule of the
// module itself.
TEST_F(RegistrationTest, ExportsServeTheMixerAndTellWhenTheModuleMayGo)
{
    // The filter makes its private clock through COM.
    const ComApartment com(COINIT_APARTMENTTHREADED);
    ASSERT_HRESULT_SUCCEEDED(com.Result());
    const LoadedModule module(dllPath);
    const auto getClassObject = module.Export<ExportedGetClassObject>("DllGetClassObject");
    const auto canUnloadNow = module.Export<ExportedCall>("DllCanUnloadNow");
    ASSERT_NE(nullptr, getClassObject);
    ASSERT_NE(nullptr, canUnloadNow);
    EXPECT_EQ(S_OK, canUnloadNow());

    IClassFactory* factory = nullptr;
    ASSERT_EQ(S_OK, getClassObject(CLSID_TarnexMixer, IID_IClassFactory,
                                   reinterpret_cast<void**>(&factory)));
    EXPECT_EQ(S_FALSE, canUnloadNow());
    EXPECT_EQ(E_POINTER, getClassObject(CLSID_TarnexMixer, IID_IClassFactory, nullptr));
    IBaseFilter* filter = nullptr;
    const HRESULT created =
        factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    EXPECT_EQ(S_OK, factory->LockServer(TRUE));
    EXPECT_EQ(0u, factory->Release());
    EXPECT_EQ(S_FALSE, canUnloadNow()); // locked
    ASSERT_EQ(S_OK, created);
    filter->Release();
    ASSERT_EQ(S_OK,
              getClassObject(CLSID_TarnexMixer, IID_IUnknown, reinterpret_cast<void**>(&factory)));
    EXPECT_EQ(S_OK, factory->LockServer(FALSE));
    factory->Release();
    EXPECT_EQ(S_OK, canUnloadNow());
}

} // namespace
