// The filter names its page, and the page's answers that need no window: its identity, its
// information, the objects it takes and lets go, and bad arguments.
#include <windows.h>
#include <ocidl.h>
#include <olectl.h>

#include <gtest/gtest.h>
#include <wrl/client.h>

#include <functional>
#include <string>
#include <vector>

#include "ComOut.h"
#include "CountingUnknown.h"
#include "CreateMixerPropertyPage.h"
#include "MixerPropertyPage.h"
#include "MixerTestSupport.h"
#include "tarnexmixer.h"

using Microsoft::WRL::ComPtr;

namespace {

// Makes a page without the DLL's class factory and without an outer object. The inner pointer
// holds a reference during the query and drops it at the end of its block, so the page returned
// lives by the caller's reference. If creation fails, the expectation is recorded and the result
// is null, which is why callers assert on it.
ComPtr<IPropertyPage> NewPage()
{
    HRESULT failure = S_OK;
    ObjectCore* const object = CreateMixerPropertyPage(nullptr, &failure);
    EXPECT_NE(nullptr, object);
    ComPtr<IPropertyPage> page;
    if (object != nullptr) {
        const ComPtr<IUnknown> inner(object->InnerUnknownInterface());
        EXPECT_EQ(S_OK, inner->QueryInterface(IID_IPropertyPage, OutPointer(page)));
    }
    return page;
}

// The object's current count, read from what Release returns. With one holder, AddRef makes it 2
// and Release returns 1, so the count is the same afterwards.
long ReferencesOn(IUnknown* object)
{
    object->AddRef();
    return static_cast<long>(object->Release());
}

using PropertyPageTest = MixerTest;

TEST_F(PropertyPageTest, FilterNamesThePageInTaskMemory)
{
    const ComPtr<MixerFilter> mixer = NewMixer();
    ASSERT_TRUE(mixer);
    ComPtr<ISpecifyPropertyPages> specify;
    ASSERT_EQ(S_OK,
              mixer->BaseFilter()->QueryInterface(IID_ISpecifyPropertyPages, OutPointer(specify)));
    // Zeroed, so that the checks below can't pass on leftover values if GetPages fills nothing in.
    CAUUID pages = {};
    ASSERT_EQ(S_OK, specify->GetPages(&pages));
    ASSERT_EQ(1u, pages.cElems);
    ASSERT_NE(nullptr, pages.pElems);
    EXPECT_TRUE(IsEqualCLSID(CLSID_TarnexMixerPage, pages.pElems[0]));
    // The array was allocated for the caller, who frees it with the COM task allocator.
    CoTaskMemFree(pages.pElems);
    EXPECT_EQ(E_POINTER, specify->GetPages(nullptr));

    // Its IUnknown is the filter's.
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(S_OK, specify->QueryInterface(IID_IUnknown, OutPointer(unknown)));
    EXPECT_EQ(mixer->InnerUnknownInterface(), unknown.Get());
    // Both pointers count as references on the filter. They go first, so that the 1 expected below
    // is the test's own mixer pointer and a reference left behind by GetPages or a query would
    // show.
    unknown.Reset();
    specify.Reset();
    EXPECT_EQ(1, mixer->ReferenceCount());
}

TEST_F(PropertyPageTest, AnswersIPropertyPageAndNothingElse)
{
    const ComPtr<IPropertyPage> page = NewPage();
    ASSERT_TRUE(page);
    ComPtr<IUnknown> answer;
    EXPECT_EQ(S_OK, page->QueryInterface(IID_IPropertyPage, OutPointer(answer)));
    // IUnknown is the base of IPropertyPage, so the two pointers can be compared directly.
    EXPECT_EQ(page.Get(), answer.Get());
    EXPECT_EQ(S_OK, page->QueryInterface(IID_IUnknown, OutPointer(answer)));
    for (const IID& foreign : {IID_IPropertyPage2, IID_IBaseFilter, IID_IMixerControl,
                               IID_ISpecifyPropertyPages, IID_IPersistStream}) {
        // Starts as a non-null value that is not dereferenced: the null check below then proves
        // that a refused query clears the output, where a null start would prove nothing.
        void* refused = reinterpret_cast<void*>(1);
        EXPECT_EQ(E_NOINTERFACE, page->QueryInterface(foreign, &refused));
        EXPECT_EQ(nullptr, refused);
    }
    EXPECT_EQ(E_POINTER, page->QueryInterface(IID_IPropertyPage, nullptr));
}

TEST_F(PropertyPageTest, PageInfoHasTheTitleInTaskMemoryAndASize)
{
    const ComPtr<IPropertyPage> page = NewPage();
    ASSERT_TRUE(page);
    PROPPAGEINFO info = {};
    ASSERT_EQ(S_OK, page->GetPageInfo(&info));
    // The page fills in the structure's size itself; info went in with cb at 0.
    EXPECT_EQ(sizeof(PROPPAGEINFO), info.cb);
    ASSERT_NE(nullptr, info.pszTitle);
    EXPECT_STREQ(L"TARNEX Mixer", info.pszTitle);
    EXPECT_GT(info.size.cx, 0);
    EXPECT_GT(info.size.cy, 0);
    EXPECT_EQ(nullptr, info.pszDocString);
    EXPECT_EQ(nullptr, info.pszHelpFile);
    // The title is the caller's to free. The other two strings are null, so there is nothing else
    // to release.
    CoTaskMemFree(info.pszTitle);
}

// What a page owes a frame that calls out of turn or with nothing to point to.
TEST_F(PropertyPageTest, BadArgumentsAndCallsOutOfTurn)
{
    const ComPtr<IPropertyPage> page = NewPage();
    ASSERT_TRUE(page);
    RECT rect = {0, 0, 100, 100};
    MSG message = {};
    struct Case {
        const char* name;
        std::function<HRESULT()> call;
        HRESULT expected;
    };
    // The cases share one page and run in this order. None of them gives it a site, an object or a
    // window, so each finds it as new. A null pointer is reported before the missing window:
    // Move(null) gives E_POINTER, while Move with a real rectangle gives E_UNEXPECTED. SetObjects
    // refuses both a null array and an array whose one entry is null.
    const std::vector<Case> cases = {
        {"GetPageInfo(null)", [&] { return page->GetPageInfo(nullptr); }, E_POINTER},
        {"Activate(null rect)", [&] { return page->Activate(nullptr, nullptr, TRUE); }, E_POINTER},
        {"Move(null)", [&] { return page->Move(nullptr); }, E_POINTER},
        {"TranslateAccelerator(null)", [&] { return page->TranslateAccelerator(nullptr); },
         E_POINTER},
        {"SetObjects(1, null)", [&] { return page->SetObjects(1, nullptr); }, E_POINTER},
        {"SetObjects(1, {null})",
         [&] {
             IUnknown* none[1] = {nullptr};
             return page->SetObjects(1, none);
         },
         E_POINTER},
        {"Move before Activate", [&] { return page->Move(&rect); }, E_UNEXPECTED},
        {"Show before Activate", [&] { return page->Show(SW_SHOW); }, E_UNEXPECTED},
        {"Deactivate before Activate", [&] { return page->Deactivate(); }, E_UNEXPECTED},
        {"Help", [&] { return page->Help(L"C:\\"); }, E_NOTIMPL},
        {"TranslateAccelerator", [&] { return page->TranslateAccelerator(&message); }, S_FALSE},
        {"IsPageDirty before any change", [&] { return page->IsPageDirty(); }, S_FALSE},
        {"Apply without changes", [&] { return page->Apply(); }, S_OK},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(each.expected, each.call()) << each.name;
    }
}

// A site is given once, and taken back with null before another.
TEST_F(PropertyPageTest, SiteIsHeldUntilTakenBack)
{
    const ComPtr<IPropertyPage> page = NewPage();
    ASSERT_TRUE(page);
    // Sites only counted: without a window the page has nothing to tell them.
    CountingUnknown first;
    CountingUnknown second;
    // The cast holds only while the page calls nothing but the IUnknown methods on the site:
    // CountingUnknown is not a full IPropertyPageSite.
    auto* const firstSite = reinterpret_cast<IPropertyPageSite*>(&first);
    ASSERT_EQ(S_OK, page->SetPageSite(firstSite));
    EXPECT_EQ(1, first.References());
    // Refused while the first site is held; the second must not gain a reference from the attempt.
    EXPECT_EQ(E_UNEXPECTED, page->SetPageSite(reinterpret_cast<IPropertyPageSite*>(&second)));
    EXPECT_EQ(0, second.References());
    // Needed before the test ends, too: page is declared before the sites and so destroyed after
    // them, and would otherwise release a site that is already gone.
    ASSERT_EQ(S_OK, page->SetPageSite(nullptr));
    EXPECT_EQ(0, first.References());
}

// The mixer is held from SetObjects until SetObjects with no objects, or the page's end; an
// object that is not a mixer is refused and nothing of it is kept.
TEST_F(PropertyPageTest, ObjectsAreHeldUntilLetGo)
{
    const ComPtr<MixerFilter> mixer = NewMixer();
    ASSERT_TRUE(mixer);
    IUnknown* const filter = mixer->BaseFilter();
    // The baseline: the count before any page exists, which each release below must restore.
    const long alone = ReferencesOn(filter);
    {
        const ComPtr<IPropertyPage> page = NewPage();
        ASSERT_TRUE(page);
        ASSERT_EQ(S_OK, page->SetObjects(1, const_cast<IUnknown**>(&filter)));
        // Greater than the baseline, not a fixed number: how many of the mixer's interfaces the
        // page holds is its own affair.
        EXPECT_LT(alone, ReferencesOn(filter));
        EXPECT_EQ(S_FALSE, page->IsPageDirty());
        ASSERT_EQ(S_OK, page->SetObjects(0, nullptr));
        EXPECT_EQ(alone, ReferencesOn(filter));

        // Declared after page and so destroyed before it, which is why the page may not keep a
        // reference on it.
        CountingUnknown stranger;
        IUnknown* strangers[1] = {&stranger};
        EXPECT_EQ(E_NOINTERFACE, page->SetObjects(1, strangers));
        // Back at zero: whatever the page took while asking the object for its interfaces has been
        // given back.
        EXPECT_EQ(0, stranger.References());

        // Holds the mixer again, so that the refusal that follows has something to let go of.
        ASSERT_EQ(S_OK, page->SetObjects(1, const_cast<IUnknown**>(&filter)));
        // A refused object lets go of the one held before, too.
        EXPECT_EQ(E_NOINTERFACE, page->SetObjects(1, strangers));
        EXPECT_EQ(alone, ReferencesOn(filter));
        // Left held on purpose: the block ends here, and the page's destruction alone must bring
        // the count back to the baseline.
        ASSERT_EQ(S_OK, page->SetObjects(1, const_cast<IUnknown**>(&filter)));
    }
    EXPECT_EQ(alone, ReferencesOn(filter)) << "the page's end lets go of the mixer";
}

} // namespace
