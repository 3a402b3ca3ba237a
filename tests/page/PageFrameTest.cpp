// The page for real, on a mixer of the built DLL, driven with the trackbar's and the buttons' own
// messages, on a display of its own (scripts/with-display): in the platform's property frame,
// and, for Apply, which Wine's frame never calls, in a frame of the test's own (HostFrame.h).
#include <windows.h>
#include <commctrl.h>
#include <objidl.h>
#include <strmif.h>

#include <gtest/gtest.h>
#include <wrl/client.h>

#include <cmath>
#include <cwchar>
#include <string>
#include <vector>

#include "ComOut.h"
#include "ComApartment.h"
#include "DriftingGraph.h"
#include "HostFrame.h"
#include "MixerSettingsAccess.h"
#include "PageControls.h"
#include "PageFrame.h"
#include "PageText.h"
#include "PageWindow.h"
#include "ServerTestSupport.h"
#include "SettingsRecord.h"
#include "tarnexmixer.h"

using Microsoft::WRL::ComPtr;

namespace {

// Generous: the first window of a fresh prefix starts the Wine desktop.
constexpr DWORD kFrameTimeout = 60000;
// The drift figures of a mixer that has measured nothing yet: no rates, ratio 1, no frames.
const std::vector<std::wstring> kUnmeasured = {L"\u2014", L"\u2014", L"1.000000", L"0", L"0"};

// The settings the mixer would save now.
MixerSettings Saved(IUnknown* mixer)
{
    MixerSettings settings;
    EXPECT_EQ(S_OK, SavedSettings(mixer, &settings));
    return settings;
}

// The user drags a trackbar to position: the trackbar moves, and its parent hears of it as of
// a drag that ended there.
void MoveSlider(HWND slider, int position)
{
    SendMessageW(slider, TBM_SETPOS, TRUE, position);
    SendMessageW(GetParent(slider), WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, position),
                 reinterpret_cast<LPARAM>(slider));
    SendMessageW(GetParent(slider), WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0),
                 reinterpret_cast<LPARAM>(slider));
}

// The user selects all of an edit field's text and types over it, key by key.
void TypeInto(HWND edit, const std::wstring& text)
{
    SendMessageW(edit, EM_SETSEL, 0, -1);
    if (text.empty()) {
        SendMessageW(edit, WM_CHAR, VK_BACK, 0);
    }
    for (const wchar_t character : text) {
        SendMessageW(edit, WM_CHAR, character, 0);
    }
}

// 100 ns units as milliseconds with one decimal, as a person reads a latency.
std::wstring Milliseconds(LONGLONG units)
{
    wchar_t text[32] = {};
    std::swprintf(text, 32, L"%.1f ms", static_cast<double>(units) / 10000.0);
    return text;
}

// A mixer of the built DLL, and the DLL's class object for the page.
class PageFrameTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_HRESULT_SUCCEEDED(com.Result());
        ASSERT_NE(nullptr, dll.Get()) << "cannot load the built DLL";
        const auto getClassObject = dll.Export<ExportedGetClassObject>("DllGetClassObject");
        ASSERT_NE(nullptr, getClassObject);
        ComPtr<IClassFactory> mixerFactory;
        ASSERT_EQ(S_OK,
                  getClassObject(CLSID_TarnexMixer, IID_IClassFactory, OutPointer(mixerFactory)));
        ASSERT_EQ(S_OK, mixerFactory->CreateInstance(nullptr, IID_IUnknown, OutPointer(mixer)));
        ASSERT_EQ(S_OK, getClassObject(CLSID_TarnexMixerPage, IID_IClassFactory,
                                       OutPointer(pageFactory)));
    }
    void TearDown() override
    {
        if (!mixer) {
            return;
        }
        // The frame has let go of the page, and the page of the mixer.
        mixer->AddRef();
        EXPECT_EQ(1u, mixer->Release()) << "references on the mixer left behind";
        mixer.Reset();
        pageFactory.Reset();
        const auto canUnloadNow = dll.Export<ExportedCall>("DllCanUnloadNow");
        EXPECT_EQ(S_OK, canUnloadNow()) << "objects of the DLL left alive";
    }

    ComPtr<IPropertyPage> NewPage()
    {
        ComPtr<IPropertyPage> page;
        EXPECT_EQ(S_OK, pageFactory->CreateInstance(nullptr, IID_IPropertyPage, OutPointer(page)));
        return page;
    }

    // The mixer's own apartment; the platform frame's thread has one of its own.
    const ComApartment com{COINIT_APARTMENTTHREADED};
    const LoadedModule dll{BuiltDllPath()};
    ComPtr<IUnknown> mixer;
    ComPtr<IClassFactory> pageFactory;
};

template <class Frame> HWND Control(const Frame& frame, int id)
{
    const HWND control = frame.PageControl(id);
    EXPECT_NE(nullptr, control) << "no control " << id;
    return control;
}

template <class Frame> std::wstring ControlText(const Frame& frame, int id)
{
    return WindowText(Control(frame, id));
}

template <class Frame> LRESULT SliderPosition(const Frame& frame, int input)
{
    return SendMessageW(Control(frame, kGainSliderIds[input]), TBM_GETPOS, 0, 0);
}

template <class Frame> LRESULT MethodCheck(const Frame& frame, LONG method)
{
    const int id = method == TARNEX_RESAMPLE_BANDLIMITED ? kMethodBandLimitedId : kMethodFramesId;
    return SendMessageW(Control(frame, id), BM_GETCHECK, 0, 0);
}

// The drift figures as shown: both rates, the ratio, the repeated and the dropped frames.
template <class Frame> std::vector<std::wstring> ShownFigures(const Frame& frame)
{
    std::vector<std::wstring> texts;
    for (const int id :
         {kRateTextIds[0], kRateTextIds[1], kRatioTextId, kRepeatedTextId, kDroppedTextId}) {
        texts.push_back(ControlText(frame, id));
    }
    return texts;
}

std::wstring Joined(const std::vector<std::wstring>& texts)
{
    std::wstring joined;
    for (const std::wstring& text : texts) {
        joined += (joined.empty() ? L"" : L" | ") + text;
    }
    return joined;
}

LONG Method(IUnknown* mixer)
{
    ComPtr<IMixerDrift> drift;
    LONG method = -1;
    EXPECT_EQ(S_OK, mixer->QueryInterface(IID_IMixerDrift, OutPointer(drift)));
    if (drift) {
        EXPECT_EQ(S_OK, drift->GetResampling(&method));
    }
    return method;
}

ComPtr<IMixerLive> LiveOf(IUnknown* mixer)
{
    ComPtr<IMixerLive> live;
    EXPECT_EQ(S_OK, mixer->QueryInterface(IID_IMixerLive, OutPointer(live)));
    return live;
}

// Everything the page writes, as the mixer has it.
struct MixerState {
    double gains[2] = {-1, -1};
    double offsets[2] = {-99, -99};
    LONG method = -1;
    LONG liveMode = -1;
    LONG passSetting = -1;
};

MixerState StateOf(IUnknown* mixer)
{
    const MixerSettings saved = Saved(mixer);
    MixerState state;
    for (int k = 0; k < 2; ++k) {
        state.gains[k] = saved.gains[k];
        state.offsets[k] = saved.offsetSeconds[k];
    }
    state.method = Method(mixer);
    const ComPtr<IMixerLive> live = LiveOf(mixer);
    LONG inForce = 0;
    if (live) {
        EXPECT_EQ(S_OK, live->GetLiveMode(&state.liveMode));
        EXPECT_EQ(S_OK, live->GetPassDuration(&state.passSetting, &inForce));
    }
    return state;
}

void ExpectSameState(const MixerState& expected, const MixerState& actual)
{
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(expected.gains[k], actual.gains[k]) << "gain " << k;
        EXPECT_NEAR(expected.offsets[k], actual.offsets[k], 1e-9) << "offset " << k;
    }
    EXPECT_EQ(expected.method, actual.method) << "method";
    EXPECT_EQ(expected.liveMode, actual.liveMode) << "live mode";
    EXPECT_EQ(expected.passSetting, actual.passSetting) << "pass duration";
}

template <class Frame> LRESULT Checked(const Frame& frame, int id)
{
    return SendMessageW(Control(frame, id), BM_GETCHECK, 0, 0);
}

// The live figures as shown: live now, the latency, then each input's gap and late frames.
template <class Frame> std::vector<std::wstring> ShownLiveFigures(const Frame& frame)
{
    std::vector<std::wstring> texts;
    for (const int id : {kLiveNowTextId, kLatencyTextId, kGapTextIds[0], kLateTextIds[0],
                         kGapTextIds[1], kLateTextIds[1]}) {
        texts.push_back(ControlText(frame, id));
    }
    return texts;
}

// The same, as the mixer's IMixerLive gives them.
std::vector<std::wstring> LiveFiguresOf(IMixerLive* live)
{
    BOOL isLive = TRUE;
    LONGLONG latency = -1;
    EXPECT_EQ(S_OK, live->IsLive(&isLive));
    EXPECT_EQ(S_OK, live->GetLatency(&latency));
    std::vector<std::wstring> texts = {isLive ? L"Yes" : L"No", Milliseconds(latency)};
    for (LONG k = 0; k < 2; ++k) {
        LONGLONG gap = -1;
        LONGLONG late = -1;
        EXPECT_EQ(S_OK, live->GetInputCounts(k, &gap, &late));
        texts.push_back(std::to_wstring(gap));
        texts.push_back(std::to_wstring(late));
    }
    return texts;
}

void ClosePlatformFrame(PageFrame& frame, const wchar_t* buttonText)
{
    const HWND button = frame.FrameButton(buttonText);
    ASSERT_NE(nullptr, button) << "no button " << buttonText;
    SendMessageW(button, BM_CLICK, 0, 0);
    HRESULT result = E_FAIL;
    ASSERT_TRUE(frame.WaitForEnd(kFrameTimeout, &result)) << "the frame did not close";
    EXPECT_EQ(S_OK, result);
}

// As a graph editor opens it: the frame makes the page from its class and shows it.
TEST_F(PageFrameTest, PlatformFrameShowsANewMixerAndFollowsTheSlider)
{
    PageFrame frame(mixer.Get(), pageFactory.Get());
    ASSERT_TRUE(frame.Start());
    ASSERT_NE(nullptr, frame.WaitForPage(kFrameTimeout)) << "the property frame showed no page";

    // Its gains, no offsets, the frame method to be chosen, and nothing measured yet.
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(50, SliderPosition(frame, k));
        EXPECT_EQ(L"0.50", ControlText(frame, kGainTextIds[k]));
        EXPECT_EQ(L"0.000 s", ControlText(frame, kOffsetTextIds[k]));
    }
    EXPECT_EQ(BST_CHECKED, MethodCheck(frame, TARNEX_RESAMPLE_FRAMES));
    EXPECT_EQ(BST_UNCHECKED, MethodCheck(frame, TARNEX_RESAMPLE_BANDLIMITED));
    EXPECT_TRUE(IsWindowEnabled(Control(frame, kMethodBandLimitedId)));
    EXPECT_EQ(kUnmeasured, ShownFigures(frame)) << Joined(ShownFigures(frame));

    MoveSlider(Control(frame, kGainSliderIds[0]), 73);
    EXPECT_EQ(L"0.73", ControlText(frame, kGainTextIds[0]));
    EXPECT_EQ(L"0.50", ControlText(frame, kGainTextIds[1]));
    ClosePlatformFrame(frame, L"OK");
}

// Settings loaded from a saved graph, before the mixer is connected, are what the page shows.
TEST_F(PageFrameTest, PlatformFrameShowsTheSettingsTheMixerWouldSave)
{
    ASSERT_EQ(S_OK, LoadSettings(mixer.Get(), ExampleSettings()));

    PageFrame frame(mixer.Get(), pageFactory.Get());
    ASSERT_TRUE(frame.Start());
    ASSERT_NE(nullptr, frame.WaitForPage(kFrameTimeout)) << "the property frame showed no page";
    EXPECT_EQ(80, SliderPosition(frame, 0));
    EXPECT_EQ(35, SliderPosition(frame, 1));
    EXPECT_EQ(L"0.80", ControlText(frame, kGainTextIds[0]));
    EXPECT_EQ(L"0.35", ControlText(frame, kGainTextIds[1]));
    EXPECT_EQ(L"+0.250 s", ControlText(frame, kOffsetTextIds[0]));
    EXPECT_EQ(L"-1.500 s", ControlText(frame, kOffsetTextIds[1]));
    EXPECT_EQ(BST_CHECKED, MethodCheck(frame, TARNEX_RESAMPLE_BANDLIMITED));
    EXPECT_EQ(BST_UNCHECKED, MethodCheck(frame, TARNEX_RESAMPLE_FRAMES));
    ClosePlatformFrame(frame, L"Cancel");
}

// A moved slider or another method makes the page dirty (a slider once, though the drag's end
// comes too; a click on the method already checked not at all); Apply writes the moved gain
// alone through IMixerControl and the method through IMixerDrift, and makes the page clean;
// closing without Apply writes nothing.
TEST_F(PageFrameTest, ApplyWritesTheMovedSliderAndTheChosenMethod)
{
    const ComPtr<IPropertyPage> page = NewPage();
    ASSERT_TRUE(page);
    {
        HostFrame frame;
        ASSERT_EQ(S_OK, frame.Open(page.Get(), mixer.Get()));
        EXPECT_EQ(S_FALSE, page->IsPageDirty());
        EXPECT_FALSE(IsWindowEnabled(frame.ApplyButton()));
        SendMessageW(Control(frame, kMethodFramesId), BM_CLICK, 0, 0);
        EXPECT_EQ(0, frame.DirtyReports());
        EXPECT_EQ(S_FALSE, page->IsPageDirty());

        MoveSlider(Control(frame, kGainSliderIds[0]), 73);
        EXPECT_EQ(1, frame.DirtyReports());
        SendMessageW(Control(frame, kMethodBandLimitedId), BM_CLICK, 0, 0);
        EXPECT_EQ(BST_CHECKED, MethodCheck(frame, TARNEX_RESAMPLE_BANDLIMITED));
        EXPECT_EQ(2, frame.DirtyReports());
        EXPECT_EQ(S_OK, page->IsPageDirty());
        ASSERT_TRUE(IsWindowEnabled(frame.ApplyButton()));
        EXPECT_EQ(0.5, Saved(mixer.Get()).gains[0]) << "nothing written before Apply";
        EXPECT_EQ(TARNEX_RESAMPLE_FRAMES, Method(mixer.Get())) << "nothing written before Apply";

        SendMessageW(frame.ApplyButton(), BM_CLICK, 0, 0);
        const MixerSettings applied = Saved(mixer.Get());
        EXPECT_EQ(0.73, applied.gains[0]);
        EXPECT_EQ(0.5, applied.gains[1]) << "an untouched slider writes nothing";
        EXPECT_EQ(TARNEX_RESAMPLE_BANDLIMITED, Method(mixer.Get()));
        EXPECT_EQ(TARNEX_RESAMPLE_BANDLIMITED, applied.method) << "saved with the graph";
        EXPECT_EQ(S_FALSE, page->IsPageDirty());

        MoveSlider(Control(frame, kGainSliderIds[1]), 20);
        SendMessageW(Control(frame, kMethodFramesId), BM_CLICK, 0, 0);
        EXPECT_EQ(4, frame.DirtyReports());
        frame.Close();
        EXPECT_EQ(0, frame.PageReferences()) << "the page let go of its site";
    }
    EXPECT_EQ(0.5, Saved(mixer.Get()).gains[1]);
    EXPECT_EQ(TARNEX_RESAMPLE_BANDLIMITED, Method(mixer.Get()));
}

// Gains and a method set through the interfaces before the page opens, one field edited on the
// page, and others changed through the interfaces while it is shown: Apply writes the edited
// field alone, so each other one stays as the mixer has it, a change made after the page read
// it included.
TEST_F(PageFrameTest, ApplyLeavesEveryFieldNotEditedAsTheMixerHasIt)
{
    enum class Edit { Gain0, Gain1, Method };
    struct Case {
        const char* name;
        Edit edit;
        // Through the interfaces once the page shows 0.30, 0.80 and band-limited; a gain below
        // 0 is left alone, as is the method without changeMethod.
        double laterGains[2];
        bool changeMethod;
        MixerSettings expected;
    };
    const auto settings = [](double gain0, double gain1, int32_t method) {
        MixerSettings each;
        each.gains[0] = gain0;
        each.gains[1] = gain1;
        each.method = method;
        return each;
    };
    const Case cases[] = {
        {"slider 0 to 0.20",
         Edit::Gain0,
         {-1, 0.65},
         false,
         settings(0.2, 0.65, TARNEX_RESAMPLE_BANDLIMITED)},
        {"slider 1 to 0.90",
         Edit::Gain1,
         {0.45, -1},
         true,
         settings(0.45, 0.9, TARNEX_RESAMPLE_FRAMES)},
        {"method to frames",
         Edit::Method,
         {0.45, 0.65},
         false,
         settings(0.45, 0.65, TARNEX_RESAMPLE_FRAMES)},
    };
    ComPtr<IMixerControl> control;
    ComPtr<IMixerDrift> drift;
    ASSERT_EQ(S_OK, mixer->QueryInterface(IID_IMixerControl, OutPointer(control)));
    ASSERT_EQ(S_OK, mixer->QueryInterface(IID_IMixerDrift, OutPointer(drift)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(S_OK, control->SetInputGain(0, 0.3));
        ASSERT_EQ(S_OK, control->SetInputGain(1, 0.8));
        ASSERT_EQ(S_OK, drift->SetResampling(TARNEX_RESAMPLE_BANDLIMITED));
        const ComPtr<IPropertyPage> page = NewPage();
        ASSERT_TRUE(page);
        HostFrame frame;
        ASSERT_EQ(S_OK, frame.Open(page.Get(), mixer.Get()));
        ASSERT_EQ(30, SliderPosition(frame, 0));
        ASSERT_EQ(80, SliderPosition(frame, 1));
        ASSERT_EQ(BST_CHECKED, MethodCheck(frame, TARNEX_RESAMPLE_BANDLIMITED));

        for (int k = 0; k < 2; ++k) {
            if (c.laterGains[k] >= 0) {
                ASSERT_EQ(S_OK, control->SetInputGain(k, c.laterGains[k]));
            }
        }
        if (c.changeMethod) {
            ASSERT_EQ(S_OK, drift->SetResampling(TARNEX_RESAMPLE_FRAMES));
        }
        if (c.edit == Edit::Method) {
            SendMessageW(Control(frame, kMethodFramesId), BM_CLICK, 0, 0);
        } else {
            const int input = c.edit == Edit::Gain0 ? 0 : 1;
            MoveSlider(Control(frame, kGainSliderIds[input]),
                       static_cast<int>(std::lround(c.expected.gains[input] * 100)));
        }
        ASSERT_EQ(S_OK, page->IsPageDirty());
        SendMessageW(frame.ApplyButton(), BM_CLICK, 0, 0);
        EXPECT_EQ(S_FALSE, page->IsPageDirty()) << "Apply failed or left edits";
        const MixerSettings applied = Saved(mixer.Get());
        EXPECT_EQ(c.expected.gains[0], applied.gains[0]);
        EXPECT_EQ(c.expected.gains[1], applied.gains[1]);
        EXPECT_EQ(c.expected.method, Method(mixer.Get()));
        frame.Close();
    }
}

// While shown, the page follows the mixer's offsets on its own.
TEST_F(PageFrameTest, OffsetsAreRefreshedWhileShown)
{
    MixerSettings settings;
    settings.offsetSeconds[0] = 0.25;
    ASSERT_EQ(S_OK, LoadSettings(mixer.Get(), settings));
    const ComPtr<IPropertyPage> page = NewPage();
    ASSERT_TRUE(page);
    HostFrame frame;
    ASSERT_EQ(S_OK, frame.Open(page.Get(), mixer.Get()));
    EXPECT_EQ(L"+0.250 s", ControlText(frame, kOffsetTextIds[0]));

    settings.offsetSeconds[0] = 0.0;
    settings.offsetSeconds[1] = 2.0;
    ASSERT_EQ(S_OK, LoadSettings(mixer.Get(), settings));
    EXPECT_TRUE(frame.PumpUntil(
        [&] {
            return ControlText(frame, kOffsetTextIds[0]) == L"0.000 s" &&
                   ControlText(frame, kOffsetTextIds[1]) == L"+2.000 s";
        },
        10000))
        << "offsets still shown as " << ControlText(frame, kOffsetTextIds[0]) << " and "
        << ControlText(frame, kOffsetTextIds[1]);
    frame.Close();
}

// While the graph runs, the page follows the mixer's drift figures on its own: both rates as
// measured, their ratio, and the frames that the frame method dropped to keep input 1 in step.
TEST_F(PageFrameTest, DriftFiguresFollowTheRunningGraph)
{
    DriftingGraph graph;
    ASSERT_EQ(S_OK, graph.Build(mixer.Get()));
    ComPtr<IMixerDrift> drift;
    ASSERT_EQ(S_OK, mixer->QueryInterface(IID_IMixerDrift, OutPointer(drift)));
    const ComPtr<IPropertyPage> page = NewPage();
    ASSERT_TRUE(page);
    HostFrame frame;
    ASSERT_EQ(S_OK, frame.Open(page.Get(), mixer.Get()));
    EXPECT_EQ(kUnmeasured, ShownFigures(frame)) << Joined(ShownFigures(frame));

    // S_FALSE: the renderer is still on its way to running.
    ASSERT_HRESULT_SUCCEEDED(graph.Run());
    // Once the stream has ended the figures hold still, and the page shows them.
    std::vector<std::wstring> expected;
    LONGLONG repeated = -1;
    LONGLONG dropped = -1;
    const bool shown = frame.PumpUntil(
        [&] {
            if (!graph.Completed() || FAILED(drift->GetFrameCounts(&repeated, &dropped))) {
                return false;
            }
            expected = {L"48000.0 Hz", L"48480.0 Hz", L"0.990099", std::to_wstring(repeated),
                        std::to_wstring(dropped)};
            return ShownFigures(frame) == expected;
        },
        30000);
    EXPECT_TRUE(shown) << "shown: " << Joined(ShownFigures(frame))
                       << "\nexpected: " << Joined(expected);
    EXPECT_EQ(0, repeated);
    EXPECT_GT(dropped, 0) << "input 1 is 1 % fast: the frame method drops frames";
    frame.Close();
}

// Live settings loaded from a saved graph, and the live figures, are what the platform's frame
// shows; a new mixer's pass is automatic, its field showing the duration in force.
TEST_F(PageFrameTest, PlatformFrameShowsTheLiveSettingsAndFigures)
{
    MixerSettings settings;
    settings.liveMode = TARNEX_LIVE_OFF;
    settings.passMilliseconds = 250;
    ASSERT_EQ(S_OK, LoadSettings(mixer.Get(), settings));
    const ComPtr<IMixerLive> live = LiveOf(mixer.Get());
    ASSERT_TRUE(live);

    PageFrame frame(mixer.Get(), pageFactory.Get());
    ASSERT_TRUE(frame.Start());
    ASSERT_NE(nullptr, frame.WaitForPage(kFrameTimeout)) << "the property frame showed no page";
    EXPECT_EQ(BST_UNCHECKED, Checked(frame, kLiveAutomaticId));
    EXPECT_EQ(BST_UNCHECKED, Checked(frame, kLiveOnId));
    EXPECT_EQ(BST_CHECKED, Checked(frame, kLiveOffId));
    EXPECT_EQ(BST_UNCHECKED, Checked(frame, kPassAutomaticId));
    EXPECT_EQ(L"250", ControlText(frame, kPassEditId));
    EXPECT_TRUE(IsWindowEnabled(Control(frame, kPassEditId)));
    EXPECT_TRUE(IsWindowEnabled(Control(frame, kLiveOnId)));
    const std::vector<std::wstring> expected = LiveFiguresOf(live.Get());
    EXPECT_EQ(expected, ShownLiveFigures(frame)) << Joined(ShownLiveFigures(frame));
    EXPECT_EQ(L"No", expected[0]);
    EXPECT_EQ(L"", ControlText(frame, kMessageTextId));
    ClosePlatformFrame(frame, L"Cancel");

    ASSERT_EQ(S_OK, LoadSettings(mixer.Get(), MixerSettings()));
    PageFrame again(mixer.Get(), pageFactory.Get());
    ASSERT_TRUE(again.Start());
    ASSERT_NE(nullptr, again.WaitForPage(kFrameTimeout)) << "the property frame showed no page";
    EXPECT_EQ(BST_CHECKED, Checked(again, kLiveAutomaticId));
    EXPECT_EQ(BST_CHECKED, Checked(again, kPassAutomaticId));
    LONG setting = -1;
    LONG inForce = -1;
    ASSERT_EQ(S_OK, live->GetPassDuration(&setting, &inForce));
    EXPECT_EQ(std::to_wstring(inForce), ControlText(again, kPassEditId));
    EXPECT_FALSE(IsWindowEnabled(Control(again, kPassEditId))) << "automatic: shown, not typed";
    ClosePlatformFrame(again, L"Cancel");
}

// Another live mode, the pass's check box and its field make the page dirty (a click on the
// mode already checked does not); Apply writes them through IMixerLive, and nothing before.
TEST_F(PageFrameTest, ApplyWritesTheLiveModeAndThePassDuration)
{
    const ComPtr<IMixerLive> live = LiveOf(mixer.Get());
    ASSERT_TRUE(live);
    const ComPtr<IPropertyPage> page = NewPage();
    ASSERT_TRUE(page);
    HostFrame frame;
    ASSERT_EQ(S_OK, frame.Open(page.Get(), mixer.Get()));
    const auto pass = [&] {
        LONG setting = -1;
        LONG inForce = -1;
        EXPECT_EQ(S_OK, live->GetPassDuration(&setting, &inForce));
        return setting;
    };
    const auto mode = [&] {
        LONG value = -1;
        EXPECT_EQ(S_OK, live->GetLiveMode(&value));
        return value;
    };

    SendMessageW(Control(frame, kLiveAutomaticId), BM_CLICK, 0, 0);
    EXPECT_EQ(0, frame.DirtyReports());
    SendMessageW(Control(frame, kLiveOnId), BM_CLICK, 0, 0);
    EXPECT_EQ(BST_CHECKED, Checked(frame, kLiveOnId));
    EXPECT_EQ(BST_UNCHECKED, Checked(frame, kLiveAutomaticId));
    EXPECT_EQ(BST_CHECKED, MethodCheck(frame, TARNEX_RESAMPLE_FRAMES))
        << "the live mode's buttons are a group of their own";
    EXPECT_EQ(1, frame.DirtyReports());
    // Not automatic: the field takes the duration in force, to be typed over.
    SendMessageW(Control(frame, kPassAutomaticId), BM_CLICK, 0, 0);
    EXPECT_EQ(2, frame.DirtyReports());
    EXPECT_TRUE(IsWindowEnabled(Control(frame, kPassEditId)));
    TypeInto(Control(frame, kPassEditId), L"40");
    EXPECT_EQ(L"40", ControlText(frame, kPassEditId));
    EXPECT_LT(2, frame.DirtyReports());
    EXPECT_EQ(TARNEX_LIVE_AUTOMATIC, mode()) << "nothing written before Apply";
    EXPECT_EQ(TARNEX_PASS_AUTOMATIC, pass()) << "nothing written before Apply";

    SendMessageW(frame.ApplyButton(), BM_CLICK, 0, 0);
    EXPECT_EQ(S_FALSE, page->IsPageDirty());
    EXPECT_EQ(TARNEX_LIVE_ON, mode());
    EXPECT_EQ(40, pass());
    const MixerSettings saved = Saved(mixer.Get());
    EXPECT_EQ(TARNEX_LIVE_ON, saved.liveMode) << "saved with the graph";
    EXPECT_EQ(40, saved.passMilliseconds) << "saved with the graph";
    EXPECT_EQ(LiveFiguresOf(live.Get()), ShownLiveFigures(frame)) << "the new latency at once";

    // Automatic again: the field shows the duration in force, and takes no typing.
    SendMessageW(Control(frame, kPassAutomaticId), BM_CLICK, 0, 0);
    EXPECT_FALSE(IsWindowEnabled(Control(frame, kPassEditId)));
    SendMessageW(frame.ApplyButton(), BM_CLICK, 0, 0);
    EXPECT_EQ(S_FALSE, page->IsPageDirty());
    EXPECT_EQ(TARNEX_PASS_AUTOMATIC, pass());
    EXPECT_EQ(L"1000", ControlText(frame, kPassEditId));
    EXPECT_EQ(TARNEX_LIVE_ON, mode()) << "an unedited mode is not written again";
    frame.Close();
}

// A pass duration the mixer cannot take is not written: Apply fails, the page says why and
// stays dirty, and the next sound duration is applied and clears the message.
TEST_F(PageFrameTest, ApplyRefusesAPassDurationOutsideTheRange)
{
    const ComPtr<IMixerLive> live = LiveOf(mixer.Get());
    ASSERT_TRUE(live);
    ASSERT_EQ(S_OK, live->SetPassDuration(200));
    const ComPtr<IPropertyPage> page = NewPage();
    ASSERT_TRUE(page);
    HostFrame frame;
    ASSERT_EQ(S_OK, frame.Open(page.Get(), mixer.Get()));
    ASSERT_EQ(BST_UNCHECKED, Checked(frame, kPassAutomaticId));
    for (const wchar_t* typed : {L"5", L"9", L"1001", L"0", L"", L"20.5", L"fast"}) {
        SCOPED_TRACE(testing::Message() << "typed \"" << typed << "\"");
        TypeInto(Control(frame, kPassEditId), typed);
        ASSERT_EQ(S_OK, page->IsPageDirty());
        EXPECT_EQ(E_INVALIDARG, page->Apply());
        EXPECT_EQ(S_OK, page->IsPageDirty());
        EXPECT_EQ(kPassNotValidText, ControlText(frame, kMessageTextId));
        EXPECT_EQ(typed, ControlText(frame, kPassEditId)) << "the user's text stays";
        LONG setting = -1;
        LONG inForce = -1;
        ASSERT_EQ(S_OK, live->GetPassDuration(&setting, &inForce));
        EXPECT_EQ(200, setting);
    }
    TypeInto(Control(frame, kPassEditId), L"1000 ms");
    EXPECT_EQ(S_OK, page->Apply());
    EXPECT_EQ(L"", ControlText(frame, kMessageTextId));
    LONG setting = -1;
    LONG inForce = -1;
    ASSERT_EQ(S_OK, live->GetPassDuration(&setting, &inForce));
    EXPECT_EQ(1000, setting);
    frame.Close();
}

// An offset typed in seconds is the input's new offset: Apply moves the input by the difference
// from where it stands then (a move made through IMixerControl meanwhile included). Before the
// output is connected, and when a negative move asks for more than the input holds, nothing
// moves and the page says why, keeping the user's text. The other input is not moved.
TEST_F(PageFrameTest, ApplyMovesAnEditedOffsetByTheDifference)
{
    ComPtr<IMixerControl> control;
    ASSERT_EQ(S_OK, mixer->QueryInterface(IID_IMixerControl, OutPointer(control)));
    const ComPtr<IPropertyPage> page = NewPage();
    ASSERT_TRUE(page);
    HostFrame frame;
    ASSERT_EQ(S_OK, frame.Open(page.Get(), mixer.Get()));
    const HWND offset0 = Control(frame, kOffsetTextIds[0]);
    ASSERT_EQ(L"0.000 s", WindowText(offset0));

    TypeInto(offset0, L"+1.5");
    EXPECT_LT(0, frame.DirtyReports());
    ASSERT_EQ(S_OK, page->IsPageDirty());
    EXPECT_EQ(VFW_E_NOT_CONNECTED, page->Apply());
    EXPECT_EQ(kOffsetsNeedConnectionText, ControlText(frame, kMessageTextId));
    EXPECT_EQ(S_OK, page->IsPageDirty());
    EXPECT_EQ(0.0, Saved(mixer.Get()).offsetSeconds[0]);

    // Connected (48 kHz stereo), not running. The refresh leaves the typed text alone.
    DriftingGraph graph;
    ASSERT_EQ(S_OK, graph.Build(mixer.Get()));
    frame.PumpUntil([] { return false; }, 3 * PageWindow::kRefreshMilliseconds);
    EXPECT_EQ(L"+1.5", WindowText(offset0));
    EXPECT_EQ(S_OK, page->Apply());
    EXPECT_EQ(S_FALSE, page->IsPageDirty());
    EXPECT_EQ(L"", ControlText(frame, kMessageTextId));
    EXPECT_EQ(L"+1.500 s", WindowText(offset0)) << "the offset as moved, at once";
    MixerSettings saved = Saved(mixer.Get());
    EXPECT_DOUBLE_EQ(1.5, saved.offsetSeconds[0]);
    EXPECT_EQ(0.0, saved.offsetSeconds[1]) << "an unedited offset is not moved";

    // 0.25 s more through the interface: the page follows, and the next edit is reckoned
    // from there.
    ASSERT_EQ(S_OK, control->AdjustInputOffset(0, 0.25 / TARNEX_OFFSET_SECONDS_PER_UNIT));
    EXPECT_TRUE(frame.PumpUntil([&] { return WindowText(offset0) == L"+1.750 s"; }, 10000))
        << WindowText(offset0);
    TypeInto(offset0, L"0.1 s");
    EXPECT_EQ(S_OK, page->Apply());
    saved = Saved(mixer.Get());
    EXPECT_DOUBLE_EQ(0.1, saved.offsetSeconds[0]) << "moved by the difference, in whole frames";
    EXPECT_EQ(0.0, saved.offsetSeconds[1]);

    // Input 0 holds 0.1 s (of silence): dropping 1.1 s more is too much.
    TypeInto(offset0, L"-1");
    EXPECT_EQ(E_INVALIDARG, page->Apply());
    EXPECT_EQ(OffsetTooLargeText(0, 1.1, 0.1), ControlText(frame, kMessageTextId));
    EXPECT_EQ(L"Input 0 holds less than the 1.100 s its new offset drops: it stays at +0.100 s.",
              ControlText(frame, kMessageTextId));
    EXPECT_EQ(S_OK, page->IsPageDirty());
    EXPECT_EQ(L"-1", WindowText(offset0));
    EXPECT_DOUBLE_EQ(0.1, Saved(mixer.Get()).offsetSeconds[0]);

    // What it holds can be dropped; text that is no offset is refused.
    TypeInto(offset0, L"0");
    TypeInto(Control(frame, kOffsetTextIds[1]), L"soon");
    EXPECT_EQ(E_INVALIDARG, page->Apply());
    EXPECT_EQ(OffsetNotValidText(1), ControlText(frame, kMessageTextId));
    saved = Saved(mixer.Get());
    EXPECT_EQ(0.0, saved.offsetSeconds[0]);
    EXPECT_EQ(0.0, saved.offsetSeconds[1]);
    // Whole frames typed in seconds land exactly, however the subtraction rounds (0.29 s from
    // 0 comes to 27,839.99... values).
    for (const double seconds : {0.29, 1.16, 0.58}) {
        SCOPED_TRACE(seconds);
        TypeInto(Control(frame, kOffsetTextIds[1]), std::to_wstring(seconds));
        EXPECT_EQ(S_OK, page->Apply());
        EXPECT_DOUBLE_EQ(seconds, Saved(mixer.Get()).offsetSeconds[1]);
    }
    frame.Close();
}

// The live settings, both offsets and a gain set through the interfaces before the page opens
// and changed again while it is shown, one field edited on the page: Apply writes that field
// alone, and everything else stays as the mixer has it.
TEST_F(PageFrameTest, ApplyLeavesTheLiveSettingsAndOffsetsNotEditedAsTheMixerHasIt)
{
    enum class Edit { Gain0, LiveMode, Pass, Offset0 };
    struct Case {
        const char* name;
        Edit edit;
    };
    const Case cases[] = {
        {"slider 0 to 0.20", Edit::Gain0},
        {"live mode to automatic", Edit::LiveMode},
        {"pass to 50 ms", Edit::Pass},
        {"input 0's offset to +0.750 s", Edit::Offset0},
    };
    ComPtr<IMixerControl> control;
    ASSERT_EQ(S_OK, mixer->QueryInterface(IID_IMixerControl, OutPointer(control)));
    const ComPtr<IMixerLive> live = LiveOf(mixer.Get());
    ASSERT_TRUE(live);
    DriftingGraph graph; // the offsets move only once the output is connected
    ASSERT_EQ(S_OK, graph.Build(mixer.Get()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(S_OK, control->SetInputGain(0, 0.3));
        ASSERT_EQ(S_OK, live->SetLiveMode(TARNEX_LIVE_OFF));
        ASSERT_EQ(S_OK, live->SetPassDuration(200));
        const ComPtr<IPropertyPage> page = NewPage();
        ASSERT_TRUE(page);
        HostFrame frame;
        ASSERT_EQ(S_OK, frame.Open(page.Get(), mixer.Get()));
        ASSERT_EQ(BST_CHECKED, Checked(frame, kLiveOffId));
        ASSERT_EQ(L"200", ControlText(frame, kPassEditId));

        // Through the interfaces while the page is shown.
        ASSERT_EQ(S_OK, control->SetInputGain(1, 0.65));
        ASSERT_EQ(S_OK, live->SetLiveMode(TARNEX_LIVE_ON));
        ASSERT_EQ(S_OK, live->SetPassDuration(300));
        ASSERT_EQ(S_OK, control->AdjustInputOffset(0, 0.1 / TARNEX_OFFSET_SECONDS_PER_UNIT));
        ASSERT_EQ(S_OK, control->AdjustInputOffset(1, 0.25 / TARNEX_OFFSET_SECONDS_PER_UNIT));
        MixerState expected = StateOf(mixer.Get());
        switch (c.edit) {
        case Edit::Gain0:
            MoveSlider(Control(frame, kGainSliderIds[0]), 20);
            expected.gains[0] = 0.2;
            break;
        case Edit::LiveMode:
            SendMessageW(Control(frame, kLiveAutomaticId), BM_CLICK, 0, 0);
            expected.liveMode = TARNEX_LIVE_AUTOMATIC;
            break;
        case Edit::Pass:
            TypeInto(Control(frame, kPassEditId), L"50");
            expected.passSetting = 50;
            break;
        case Edit::Offset0:
            TypeInto(Control(frame, kOffsetTextIds[0]), L"+0.750 s");
            expected.offsets[0] = 0.75;
            break;
        }
        ASSERT_EQ(S_OK, page->IsPageDirty());
        SendMessageW(frame.ApplyButton(), BM_CLICK, 0, 0);
        EXPECT_EQ(S_FALSE, page->IsPageDirty()) << "Apply failed or left edits";
        ExpectSameState(expected, StateOf(mixer.Get()));
        frame.Close();
    }
}

// While shown, the page follows the live figures on its own, and the pass setting and the
// duration in force when they are not being edited.
TEST_F(PageFrameTest, LiveFiguresAreRefreshedWhileShown)
{
    const ComPtr<IMixerLive> live = LiveOf(mixer.Get());
    ASSERT_TRUE(live);
    const ComPtr<IPropertyPage> page = NewPage();
    ASSERT_TRUE(page);
    HostFrame frame;
    ASSERT_EQ(S_OK, frame.Open(page.Get(), mixer.Get()));
    EXPECT_EQ(LiveFiguresOf(live.Get()), ShownLiveFigures(frame))
        << Joined(ShownLiveFigures(frame));

    ASSERT_EQ(S_OK, live->SetPassDuration(50));
    std::vector<std::wstring> expected = LiveFiguresOf(live.Get());
    EXPECT_TRUE(frame.PumpUntil(
        [&] {
            return ShownLiveFigures(frame) == expected &&
                   ControlText(frame, kPassEditId) == L"50" &&
                   Checked(frame, kPassAutomaticId) == BST_UNCHECKED;
        },
        10000))
        << "shown: " << Joined(ShownLiveFigures(frame)) << ", pass "
        << ControlText(frame, kPassEditId) << "\nexpected: " << Joined(expected);

    ASSERT_EQ(S_OK, live->SetPassDuration(TARNEX_PASS_AUTOMATIC));
    expected = LiveFiguresOf(live.Get());
    EXPECT_TRUE(frame.PumpUntil(
        [&] {
            return ShownLiveFigures(frame) == expected &&
                   ControlText(frame, kPassEditId) == L"1000" &&
                   Checked(frame, kPassAutomaticId) == BST_CHECKED;
        },
        10000))
        << "shown: " << Joined(ShownLiveFigures(frame)) << ", pass "
        << ControlText(frame, kPassEditId) << "\nexpected: " << Joined(expected);
    EXPECT_EQ(S_FALSE, page->IsPageDirty()) << "a refresh is no edit";
    frame.Close();
}

} // namespace
