// The filter's IMixerLive: its answers before and after connection, what it refuses, how long
// its settings hold, and its place among the filter's interfaces.
#include <windows.h>
#include <objidl.h>
#include <strmif.h>

#include <gtest/gtest.h>
#include <wrl/client.h>

#include <functional>

#include "ComOut.h"
#include "CountingUnknown.h"
#include "CreateMixerFilter.h"
#include "MixerTestSupport.h"

using Microsoft::WRL::ComPtr;

namespace {

using MixerLiveTest = MixerTest;

// REFERENCE_TIME counts in units of 100 ns, so a pass of 40 ms is 40 * 10000 = 400000 units.
constexpr LONGLONG kUnitsPerMillisecond = 10000;

// Uses EXPECT because ASSERT can't be used in a function that returns a value; a failed query
// doesn't end the test here, so callers check the pointer before they use it.
ComPtr<IMixerLive> LiveOf(const ComPtr<MixerFilter>& mixer)
{
    ComPtr<IMixerLive> live;
    EXPECT_EQ(S_OK, mixer->BaseFilter()->QueryInterface(IID_IMixerLive, OutPointer(live)));
    return live;
}

// The fields start at -1, which is neither a mode SetLiveMode takes nor a possible duration in
// force, so a getter that reports S_OK without writing shows up in the comparisons.
struct LiveSettings {
    LONG mode = -1;
    LONG setting = -1;
    LONG inForce = -1;
};

// Makes two separate calls, so the mode and the pass duration aren't one atomic snapshot. That is
// enough here, as each test changes the settings from its own thread.
LiveSettings SettingsOf(IMixerLive* live)
{
    LiveSettings settings;
    EXPECT_EQ(S_OK, live->GetLiveMode(&settings.mode));
    EXPECT_EQ(S_OK, live->GetPassDuration(&settings.setting, &settings.inForce));
    return settings;
}

// Before any connection: the defaults, and every bad argument refused with nothing written or
// stored.
TEST_F(MixerLiveTest, AnswersBadArgumentsAndGivesTheDefaultsBeforeConnection)
{
    const ComPtr<MixerFilter> mixer = NewMixer();
    ASSERT_TRUE(mixer);
    const ComPtr<IMixerLive> live = LiveOf(mixer);
    ASSERT_TRUE(live);

    // -7 marks the outputs as untouched. Zero wouldn't do, since it is a valid count and a write
    // of it would go unnoticed.
    LONG first = -7;
    LONG second = -7;
    LONGLONG firstCount = -7;
    LONGLONG secondCount = -7;
    BOOL isLive = -7;
    // Each call is stored and made only in the loop below. The lambdas capture by reference, so
    // the outputs and the interface pointer must outlive the table.
    struct Case {
        const char* name;
        std::function<HRESULT()> call;
        HRESULT expected;
    };
    // Where one of two pointers is null, the other is valid and still holds -7. This catches a
    // getter that fills the good output before it refuses the bad one.
    const Case cases[] = {
        {"SetLiveMode(3)", [&] { return live->SetLiveMode(3); }, E_INVALIDARG},
        {"SetLiveMode(-1)", [&] { return live->SetLiveMode(-1); }, E_INVALIDARG},
        {"SetLiveMode(MAXLONG)", [&] { return live->SetLiveMode(MAXLONG); }, E_INVALIDARG},
        {"SetPassDuration(9)", [&] { return live->SetPassDuration(9); }, E_INVALIDARG},
        {"SetPassDuration(1001)", [&] { return live->SetPassDuration(1001); }, E_INVALIDARG},
        {"SetPassDuration(-10)", [&] { return live->SetPassDuration(-10); }, E_INVALIDARG},
        {"SetPassDuration(MINLONG)", [&] { return live->SetPassDuration(MINLONG); }, E_INVALIDARG},
        {"GetLiveMode(null)", [&] { return live->GetLiveMode(nullptr); }, E_POINTER},
        {"IsLive(null)", [&] { return live->IsLive(nullptr); }, E_POINTER},
        {"GetPassDuration(null, inForce)", [&] { return live->GetPassDuration(nullptr, &second); },
         E_POINTER},
        {"GetPassDuration(setting, null)", [&] { return live->GetPassDuration(&first, nullptr); },
         E_POINTER},
        {"GetLatency(null)", [&] { return live->GetLatency(nullptr); }, E_POINTER},
        {"GetInputCounts(2)", [&] { return live->GetInputCounts(2, &firstCount, &secondCount); },
         E_INVALIDARG},
        {"GetInputCounts(-1)", [&] { return live->GetInputCounts(-1, &firstCount, &secondCount); },
         E_INVALIDARG},
        {"GetInputCounts(0, null, late)",
         [&] { return live->GetInputCounts(0, nullptr, &secondCount); }, E_POINTER},
        {"GetInputCounts(1, gap, null)",
         [&] { return live->GetInputCounts(1, &firstCount, nullptr); }, E_POINTER},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, c.call()) << c.name;
    }
    // Must come before the successful GetInputCounts calls below, which overwrite the two counts.
    EXPECT_EQ(-7, first);
    EXPECT_EQ(-7, second);
    EXPECT_EQ(-7, firstCount);
    EXPECT_EQ(-7, secondCount);

    // Read after the refused calls, so one comparison checks both the defaults and that no refused
    // value replaced them.
    const LiveSettings defaults = SettingsOf(live.Get());
    EXPECT_EQ(TARNEX_LIVE_AUTOMATIC, defaults.mode) << "nothing refused was stored";
    EXPECT_EQ(TARNEX_PASS_AUTOMATIC, defaults.setting);
    EXPECT_EQ(1000, defaults.inForce) << "automatic and not live: one second";
    ASSERT_EQ(S_OK, live->IsLive(&isLive));
    EXPECT_EQ(FALSE, isLive);
    for (LONG k = 0; k < 2; ++k) {
        ASSERT_EQ(S_OK, live->GetInputCounts(k, &firstCount, &secondCount));
        EXPECT_EQ(0, firstCount);
        EXPECT_EQ(0, secondCount);
    }
}

// Every mode and both ends of the pass durations are taken, and the latency runs with the pass
// in force: the pass duration and at least nothing more.
TEST_F(MixerLiveTest, TakesEveryModeAndTheBoundsOfThePassAndTheLatencyFollows)
{
    const ComPtr<MixerFilter> mixer = NewMixer();
    ASSERT_TRUE(mixer);
    const ComPtr<IMixerLive> live = LiveOf(mixer);
    ASSERT_TRUE(live);
    // Automatic comes last on purpose: the first step then leaves the default, and the mode that
    // remains is the one under which the final check expects 1000 ms.
    for (const LONG mode : {TARNEX_LIVE_ON, TARNEX_LIVE_OFF, TARNEX_LIVE_AUTOMATIC}) {
        ASSERT_EQ(S_OK, live->SetLiveMode(mode));
        EXPECT_EQ(mode, SettingsOf(live.Get()).mode);
    }
    LONGLONG latencyAt[2] = {};
    const LONG passes[] = {TARNEX_PASS_SHORTEST_MS, TARNEX_PASS_LONGEST_MS};
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(S_OK, live->SetPassDuration(passes[i]));
        const LiveSettings settings = SettingsOf(live.Get());
        EXPECT_EQ(passes[i], settings.setting);
        EXPECT_EQ(passes[i], settings.inForce);
        ASSERT_EQ(S_OK, live->GetLatency(&latencyAt[i]));
        // Only a lower bound, because the latency may hold more than the pass duration.
        EXPECT_GE(latencyAt[i], passes[i] * kUnitsPerMillisecond);
    }
    // The subtraction cancels whatever part of the latency doesn't depend on the pass. Passes of
    // 40 and 250 ms, for example, would have to differ by 210 * 10000 = 2100000 units.
    EXPECT_EQ((TARNEX_PASS_LONGEST_MS - TARNEX_PASS_SHORTEST_MS) * kUnitsPerMillisecond,
              latencyAt[1] - latencyAt[0]);
    // The setting and the duration in force part here: the setter stores the automatic value,
    // while the getter reports the milliseconds it resolves to.
    ASSERT_EQ(S_OK, live->SetPassDuration(TARNEX_PASS_AUTOMATIC));
    EXPECT_EQ(TARNEX_PASS_AUTOMATIC, SettingsOf(live.Get()).setting);
    EXPECT_EQ(1000, SettingsOf(live.Get()).inForce);
}

// Set before connection, the settings hold through the connections, a run, a stop and a
// reconnection of the output.
TEST_F(MixerLiveTest, SettingsHoldThroughConnectionsRunsAndReconnections)
{
    DirectRig rig;
    const ComPtr<IMixerLive> live = LiveOf(rig.mixer);
    ASSERT_TRUE(live);
    // Off and 250 ms both differ from the defaults, automatic and 1000 ms, so a reset at any later
    // stage would be seen.
    ASSERT_EQ(S_OK, live->SetLiveMode(TARNEX_LIVE_OFF));
    ASSERT_EQ(S_OK, live->SetPassDuration(250));
    const auto expectHeld = [&](const char* when) {
        const LiveSettings settings = SettingsOf(live.Get());
        EXPECT_EQ(TARNEX_LIVE_OFF, settings.mode) << when;
        EXPECT_EQ(250, settings.setting) << when;
        EXPECT_EQ(250, settings.inForce) << when;
    };
    ASSERT_EQ(S_OK, rig.ConnectAll());
    expectHeld("connected");
    ASSERT_EQ(S_OK, rig.RunAll());
    // 8820 values are 4410 stereo frames, a tenth of a second at 44100 Hz, which matches the
    // 1'000'000 units of the time stamps.
    ASSERT_EQ(S_OK, Deliver(rig.mixer.Get(), 0, Ramp(8820, 1), 0, 1'000'000));
    expectHeld("running");
    ASSERT_EQ(S_OK, rig.StopAll());
    expectHeld("stopped");
    // Reconnecting negotiates the buffers again, which puts the input gains back to 0.5; the live
    // settings must not be reset along with them.
    rig.DisconnectOutput();
    ASSERT_EQ(S_OK, rig.ConnectOutput());
    expectHeld("reconnected");
}

// Each accepted setting makes the filter dirty, the same value again too (as IMixerDrift's
// method does); a refused one leaves it clean. The figures never do.
TEST_F(MixerLiveTest, AcceptedSettingsMakeTheFilterDirty)
{
    const ComPtr<MixerFilter> mixer = NewMixer();
    ASSERT_TRUE(mixer);
    const ComPtr<IMixerLive> live = LiveOf(mixer);
    ASSERT_TRUE(live);
    ComPtr<IPersistStream> persist;
    ASSERT_EQ(S_OK, mixer->BaseFilter()->QueryInterface(IID_IPersistStream, OutPointer(persist)));
    ComPtr<IStream> stream;
    // TRUE lets the stream free its memory block on its last release.
    ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, stream.GetAddressOf()));
    struct Case {
        const char* name;
        std::function<HRESULT()> call;
        HRESULT expected;
        bool dirty;
    };
    LONG setting = 0;
    LONG inForce = 0;
    LONGLONG latency = 0;
    LONGLONG gap = 0;
    LONGLONG late = 0;
    BOOL isLive = FALSE;
    // The rows run in order, and each "again" row relies on the row before it having stored the
    // same value.
    const Case cases[] = {
        {"SetLiveMode(on)", [&] { return live->SetLiveMode(TARNEX_LIVE_ON); }, S_OK, true},
        {"SetLiveMode(on) again", [&] { return live->SetLiveMode(TARNEX_LIVE_ON); }, S_OK, true},
        {"SetLiveMode(7)", [&] { return live->SetLiveMode(7); }, E_INVALIDARG, false},
        {"SetPassDuration(40)", [&] { return live->SetPassDuration(40); }, S_OK, true},
        {"SetPassDuration(40) again", [&] { return live->SetPassDuration(40); }, S_OK, true},
        {"SetPassDuration(automatic)", [&] { return live->SetPassDuration(TARNEX_PASS_AUTOMATIC); },
         S_OK, true},
        {"SetPassDuration(5)", [&] { return live->SetPassDuration(5); }, E_INVALIDARG, false},
        {"the figures",
         [&] {
             // The braces evaluate left to right and all four getters run before any result is
             // looked at; the first result other than S_OK is returned.
             const HRESULT results[] = {
                 live->GetPassDuration(&setting, &inForce), live->GetLatency(&latency),
                 live->GetInputCounts(1, &gap, &late), live->IsLive(&isLive)};
             for (const HRESULT result : results) {
                 if (result != S_OK) {
                     return result;
                 }
             }
             return S_OK;
         },
         S_OK, false},
    };
    for (const Case& c : cases) {
        // Saving with TRUE clears the dirty flag, so each row starts clean. Without it, the flag
        // set by one accepted setting would carry over into the refused rows.
        ASSERT_EQ(S_OK, persist->Save(stream.Get(), TRUE));
        ASSERT_EQ(S_FALSE, persist->IsDirty());
        EXPECT_EQ(c.expected, c.call()) << c.name;
        // IsDirty answers S_OK for dirty and S_FALSE for clean. Both are success codes, so
        // SUCCEEDED couldn't tell them apart.
        EXPECT_EQ(c.dirty ? S_OK : S_FALSE, persist->IsDirty()) << c.name;
    }
}

// An aggregated filter's IMixerLive counts and queries on the outer object.
TEST_F(MixerLiveTest, AggregatedFilterCountsItsLiveInterfaceOnTheOuterObject)
{
    // Declared first because the filter refers to it until the last inner release.
    CountingUnknown outer;
    HRESULT failure = S_OK;
    ObjectCore* const inner = CreateMixerFilter(&outer, &failure);
    ASSERT_NE(nullptr, inner);
    // The test's own reference, counted on the inner object and not on the outer one; the
    // InnerRelease at the end balances it.
    inner->InnerAddRef();
    // A raw pointer, so that the Release happens at a known point between the two reference
    // checks.
    IMixerLive* live = nullptr;
    ASSERT_EQ(S_OK, inner->InnerQueryInterface(IID_IMixerLive, reinterpret_cast<void**>(&live)));
    EXPECT_EQ(1, outer.References());
    void* answer = nullptr;
    // The refusal comes from the outer object, whatever the filter itself supports. A count of one
    // also shows that the inner query above didn't pass through the outer object.
    EXPECT_EQ(E_NOINTERFACE, live->QueryInterface(IID_IMixerControl, &answer));
    EXPECT_EQ(1, outer.QueryCalls());
    live->Release();
    EXPECT_EQ(0, outer.References());
    // The interface's reference was counted on the outer object, so this release drops the only
    // inner one and returns 0.
    EXPECT_EQ(0u, inner->InnerRelease());
}

} // namespace
