// The mixer's settings saved with a graph: what a saved record brings back into a new filter,
// when the filter is dirty, and what a damaged record gets.
#include <windows.h>
#include <objidl.h>
#include <strmif.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include <gtest/gtest.h>
#include <wrl/client.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "ComOut.h"
#include "ExactMix.h"
#include "MixerTestSupport.h"
#include "SettingsRecord.h"
#include "TestInputPin.h"
#include "tarnexmixer.h"

using Microsoft::WRL::ComPtr;

namespace {

// Drives the mixer filter's IPersistStream against in-memory streams and checks what survives the
// trip. Records come either from a filter's own Save or from EncodeSettings, whose bytes a test
// may then patch; the stream is rewound and handed to Load on another filter. The results are read
// back through the filter's setters' matching getters, the engine's gains and offsets, the dirty
// flag and the stream position. Loading happens before connecting where gains are checked, because
// a negotiation without freshly loaded gains sets both to 0.5. Two parameterized suites at the end
// feed altered records to one shared test body each.
constexpr REFERENCE_TIME kSecond = 10'000'000;

ComPtr<IStream> MemoryStream()
{
    ComPtr<IStream> stream;
    // With a null handle the stream allocates its own memory, and TRUE frees that memory when the
    // last reference to the stream goes.
    EXPECT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, stream.GetAddressOf()));
    return stream;
}

// Writing and reading share one seek pointer, so a Load straight after a write would start at the
// end of the data. The ASSERT here leaves only this helper; the calling test goes on after a
// failure.
void Rewind(IStream* stream)
{
    const LARGE_INTEGER start{};
    ASSERT_EQ(S_OK, stream->Seek(start, STREAM_SEEK_SET, nullptr));
}

// The returned ComPtr owns a reference, so in a call such as PersistOf(x)->Save(...) the interface
// lives until the end of that whole statement.
ComPtr<IPersistStream> PersistOf(MixerFilter* mixer)
{
    ComPtr<IPersistStream> persist;
    EXPECT_EQ(S_OK, mixer->BaseFilter()->QueryInterface(IID_IPersistStream, OutPointer(persist)));
    return persist;
}

// Writes the value at byte offset "at", lowest byte first: 60 becomes 3C 00 00 00. The vector is
// not grown and the index is not checked, so all four bytes must already exist; patch a record
// before shortening it.
void PutUint32(std::vector<BYTE>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<BYTE>(value >> (8 * i));
    }
}

using MixerPersistTest = MixerTest;

// Saved from one filter and loaded into a new one before it connects: once connected it mixes
// with the saved gains, input 0 delayed and input 1's start dropped as saved. The next
// negotiation sets the gains to 0.5 again.
TEST_F(MixerPersistTest, SavedSettingsComeBackInANewFilter)
{
    const ComPtr<IStream> stream = MemoryStream();
    {
        // The inner scope destroys this filter before the second one is built, so the stream is
        // the only thing that carries settings across.
        DirectRig saved;
        ASSERT_EQ(S_OK, saved.ConnectAll());
        ASSERT_EQ(S_OK, saved.mixer->SetInputGain(0, 0.9));
        ASSERT_EQ(S_OK, saved.mixer->SetInputGain(1, 0.1));
        ASSERT_EQ(S_OK, saved.mixer->Drift()->SetResampling(TARNEX_RESAMPLE_BANDLIMITED));
        // One unit of offset is two seconds, so 0.125 gives the 0.25 s expected after the load,
        // and -0.1 below gives -0.2 s.
        ASSERT_EQ(S_OK, saved.mixer->AdjustInputOffset(0, 0.125)); // 0.25 s of silence
        ASSERT_EQ(S_OK, saved.mixer->Run(0));
        // Input 1 gets a full second of stereo (88200 values, 10,000,000 units of 100 ns) first,
        // so that there is data from which the next adjustment can drop 0.2 s.
        ASSERT_EQ(S_OK, Deliver(saved.mixer.Get(), 1, Ramp(88200, 5), 0, kSecond));
        ASSERT_EQ(S_OK, saved.mixer->AdjustInputOffset(1, -0.1)); // 0.2 s dropped
        ASSERT_EQ(S_OK, PersistOf(saved.mixer.Get())->Save(stream.Get(), TRUE));
    }
    Rewind(stream.Get());

    DirectRig loaded;
    const ComPtr<IPersistStream> persist = PersistOf(loaded.mixer.Get());
    ASSERT_EQ(S_OK, persist->Load(stream.Get()));
    EXPECT_EQ(S_FALSE, persist->IsDirty());
    // Starting from -1 means that a getter which returns S_OK without writing anything fails the
    // comparison.
    LONG method = -1;
    ASSERT_EQ(S_OK, loaded.mixer->Drift()->GetResampling(&method));
    EXPECT_EQ(TARNEX_RESAMPLE_BANDLIMITED, method);
    ASSERT_EQ(S_OK, loaded.ConnectAll());
    // A reference, not a copy: the checks after the reconnection further down read the engine's
    // gains of that moment through it. The settings taken below are a copy.
    const EngineCore& engine = loaded.mixer->Engine().Core();
    EXPECT_EQ(0.9, engine.Gain(0));
    EXPECT_EQ(0.1, engine.Gain(1));
    const MixerSettings settings = engine.Settings();
    // The gains are compared bit for bit, while the offsets may differ by the few last-place units
    // that EXPECT_DOUBLE_EQ tolerates.
    EXPECT_DOUBLE_EQ(0.25, settings.offsetSeconds[0]);
    EXPECT_DOUBLE_EQ(-0.2, settings.offsetSeconds[1]);

    ASSERT_EQ(S_OK, loaded.RunAll());
    const std::vector<int16_t> values0 = Ramp(88200, 1, 3);
    // Input 1 needs more than one second: the output's 88200 values plus the 17640 skipped at its
    // start make 105840, so two seconds are delivered.
    const std::vector<int16_t> values1 = Ramp(2 * 88200, 2, 5);
    ASSERT_EQ(S_OK, Deliver(loaded.mixer.Get(), 0, values0, 0, kSecond));
    ASSERT_EQ(S_OK, Deliver(loaded.mixer.Get(), 1, values1, 0, 2 * kSecond));
    // 176400 bytes are 88200 16-bit values, one second of stereo at 44100 Hz, which is exactly
    // what the loop below compares.
    ASSERT_TRUE(loaded.sink->Received().WaitForBytes(176400, 10000));
    const std::vector<BYTE> bytes = loaded.sink->Received().AllBytes();
    const auto* output = reinterpret_cast<const int16_t*>(bytes.data());
    constexpr size_t kDelay = 2 * 11025; // 0.25 s of stereo
    constexpr size_t kSkip = 2 * 8820;   // 0.2 s
    for (size_t i = 0; i < 88200; ++i) {
        // Input 0 is silent for the first 22050 values, then plays from its own start: output
        // value 22050 pairs values0[0] with values1[39690], since input 1 runs 17640 values ahead.
        const int16_t a = i < kDelay ? int16_t{0} : values0[i - kDelay];
        ASSERT_EQ(ExactMixValue(a, values1[i + kSkip], 0.9, 0.1), output[i]) << i;
    }
    // DirectShow pins can be disconnected only while the filter is stopped, so the stop has to
    // come before the reconnection.
    ASSERT_EQ(S_OK, loaded.StopAll());

    loaded.DisconnectOutput();
    ASSERT_EQ(S_OK, loaded.ConnectOutput());
    // The loaded gains served the first connection only; this second negotiation has none waiting
    // and falls back to 0.5 each. Input 0 holds nothing either, so its saved quarter second of
    // silence is not queued again.
    EXPECT_EQ(0.5, engine.Gain(0));
    EXPECT_EQ(0.5, engine.Gain(1));
    EXPECT_EQ(0, Fill(loaded.mixer.Get(), 0));
    // The method is no negotiation's: it stays.
    ASSERT_EQ(S_OK, loaded.mixer->Drift()->GetResampling(&method));
    EXPECT_EQ(TARNEX_RESAMPLE_BANDLIMITED, method);
}

// The input's own allocator refused, the negotiation sizes the buffers again with another: the
// loaded gains serve the connection that holds.
TEST_F(MixerPersistTest, LoadedGainsOutlastARefusedAllocator)
{
    MixerSettings loud;
    loud.gains[0] = 0.9;
    loud.gains[1] = 0.1;
    uint8_t record[kSettingsRecordBytes];
    EncodeSettings(loud, record);
    const ComPtr<IStream> stream = MemoryStream();
    ULONG written = 0;
    ASSERT_EQ(S_OK, stream->Write(record, sizeof record, &written));
    Rewind(stream.Get());

    DirectRig rig;
    ASSERT_EQ(S_OK, PersistOf(rig.mixer.Get())->Load(stream.Get()));
    ComPtr<IMemAllocator> offered;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IMemAllocator, OutPointer(offered)));
    TestInputPin* const sinkPin = rig.sink->InputPin();
    // The same allocator is both offered and marked as refused, which makes the first choice fail
    // and forces the negotiation into a second round. ConnectAll must still succeed.
    sinkPin->SetOfferedAllocator(offered.Get());
    sinkPin->refusedAllocator = offered.Get();
    sinkPin->notifyAllocatorResult = E_FAIL;
    ASSERT_EQ(S_OK, rig.ConnectAll());
    EXPECT_NE(offered.Get(), sinkPin->LastNotifiedAllocator()) << "the second allocator holds";
    // Had the first, refused round used up the loaded gains, the second would have found none and
    // these would read 0.5.
    EXPECT_EQ(0.9, rig.mixer->Engine().Core().Gain(0));
    EXPECT_EQ(0.1, rig.mixer->Engine().Core().Gain(1));
}

// The live mode and the pass duration travel with the graph, and hold in the new filter
// through its connection.
TEST_F(MixerPersistTest, LiveSettingsComeBackInANewFilter)
{
    const ComPtr<IStream> stream = MemoryStream();
    {
        // No connection is made here: these settings can be set and saved on a bare filter.
        const ComPtr<MixerFilter> saved = NewMixer();
        ASSERT_TRUE(saved);
        ASSERT_EQ(S_OK, saved->Live()->SetLiveMode(TARNEX_LIVE_OFF));
        ASSERT_EQ(S_OK, saved->Live()->SetPassDuration(40));
        ASSERT_EQ(S_OK, PersistOf(saved.Get())->Save(stream.Get(), TRUE));
    }
    ULARGE_INTEGER size{};
    // Seeking by zero from the current position moves nothing and reports where the stream stands,
    // here the number of bytes Save wrote.
    ASSERT_EQ(S_OK, stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &size));
    EXPECT_EQ(kSettingsRecordBytes, size.QuadPart);
    Rewind(stream.Get());

    DirectRig loaded;
    ASSERT_EQ(S_OK, PersistOf(loaded.mixer.Get())->Load(stream.Get()));
    IMixerLive* const live = loaded.mixer->Live();
    // ASSERT macros need a function returning void, which this lambda is. A failed one leaves just
    // the lambda, and the "when" text tells which of the three stages an EXPECT failed at.
    const auto expectLoaded = [&](const char* when) {
        LONG mode = -1;
        LONG setting = -1;
        LONG inForce = -1;
        ASSERT_EQ(S_OK, live->GetLiveMode(&mode));
        ASSERT_EQ(S_OK, live->GetPassDuration(&setting, &inForce));
        EXPECT_EQ(TARNEX_LIVE_OFF, mode) << when;
        EXPECT_EQ(40, setting) << when;
        EXPECT_EQ(40, inForce) << when;
    };
    expectLoaded("loaded");
    ASSERT_EQ(S_OK, loaded.ConnectAll());
    expectLoaded("connected");
    // Unlike the gains, which a new negotiation resets, the live settings must survive a second
    // connection too.
    loaded.DisconnectOutput();
    ASSERT_EQ(S_OK, loaded.ConnectOutput());
    expectLoaded("reconnected");
}

// A graph saved by a first-version mixer: its gains, method and offsets are taken, the live mode
// and the pass duration become automatic whatever they were, and the stream stands after the
// record's 44 bytes.
TEST_F(MixerPersistTest, FirstVersionRecordLoadsWithTheLiveSettingsAutomatic)
{
    MixerSettings older;
    older.gains[0] = 0.9;
    older.gains[1] = 0.1;
    older.method = TARNEX_RESAMPLE_BANDLIMITED;
    older.offsetSeconds[0] = 0.25;
    uint8_t record[kSettingsRecordBytes];
    EncodeSettings(older, record);
    // An older record is made by cutting a current one: the first 44 bytes have the same layout in
    // both versions, so only the size at offset 0 and the version at offset 4 need patching.
    std::vector<BYTE> bytes(record, record + kSettingsVersion1Bytes);
    PutUint32(bytes, 0, kSettingsVersion1Bytes);
    PutUint32(bytes, 4, kSettingsVersion1);
    // What follows: where a later record has its live fields, values it would refuse.
    for (const BYTE b : {BYTE{9}, BYTE{0}, BYTE{0}, BYTE{0}, BYTE{0xF0}, BYTE{0xA1}}) {
        // A Load that read on would find live mode 9 at offset 44, and just two of the four bytes
        // of the pass duration at offset 48.
        bytes.push_back(b);
    }
    const ComPtr<IStream> stream = MemoryStream();
    ASSERT_EQ(S_OK, stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr));
    Rewind(stream.Get());

    DirectRig rig;
    // Both settings are moved off automatic first, so that finding them automatic afterwards
    // proves Load reset them and did not merely leave them alone. These calls also make the filter
    // dirty, which Load must clear.
    ASSERT_EQ(S_OK, rig.mixer->Live()->SetLiveMode(TARNEX_LIVE_ON));
    ASSERT_EQ(S_OK, rig.mixer->Live()->SetPassDuration(500));
    const ComPtr<IPersistStream> persist = PersistOf(rig.mixer.Get());
    ASSERT_EQ(S_OK, persist->Load(stream.Get()));
    EXPECT_EQ(S_FALSE, persist->IsDirty());
    ULARGE_INTEGER position{};
    ASSERT_EQ(S_OK, stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &position));
    EXPECT_EQ(kSettingsVersion1Bytes, position.QuadPart);

    LONG mode = -1;
    LONG setting = -1;
    LONG inForce = -1;
    ASSERT_EQ(S_OK, rig.mixer->Live()->GetLiveMode(&mode));
    ASSERT_EQ(S_OK, rig.mixer->Live()->GetPassDuration(&setting, &inForce));
    EXPECT_EQ(TARNEX_LIVE_AUTOMATIC, mode);
    EXPECT_EQ(TARNEX_PASS_AUTOMATIC, setting);
    LONG method = -1;
    ASSERT_EQ(S_OK, rig.mixer->Drift()->GetResampling(&method));
    EXPECT_EQ(TARNEX_RESAMPLE_BANDLIMITED, method);
    ASSERT_EQ(S_OK, rig.ConnectAll());
    EXPECT_EQ(0.9, rig.mixer->Engine().Core().Gain(0));
    EXPECT_EQ(0.1, rig.mixer->Engine().Core().Gain(1));
    EXPECT_DOUBLE_EQ(0.25, rig.mixer->Engine().Settings().offsetSeconds[0]);

    // Saved again, it is a record of the latest version.
    const ComPtr<IStream> again = MemoryStream();
    ASSERT_EQ(S_OK, persist->Save(again.Get(), TRUE));
    ASSERT_EQ(S_OK, again->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &position));
    EXPECT_EQ(kSettingsRecordBytes, position.QuadPart);
}

// Dirty after any change, clean after a Save that clears it and after a Load; the record's
// size and the class.
TEST_F(MixerPersistTest, DirtyUntilSaved)
{
    DirectRig rig;
    ASSERT_EQ(S_OK, rig.ConnectAll());
    const ComPtr<IPersistStream> persist = PersistOf(rig.mixer.Get());
    const ComPtr<IStream> stream = MemoryStream();
    // Connecting alone does not make the filter dirty.
    EXPECT_EQ(S_FALSE, persist->IsDirty());
    // The changes run in this order on one rig, and their effects add up. The lambdas capture the
    // rig by reference, so they are usable only while it lives.
    const std::vector<std::function<HRESULT()>> changes = {
        [&] { return rig.mixer->SetInputGain(1, 0.3); },
        [&] { return rig.mixer->AdjustInputOffset(0, 0.01); },
        [&] { return rig.mixer->Drift()->SetResampling(TARNEX_RESAMPLE_BANDLIMITED); },
        [&] { return rig.mixer->Live()->SetLiveMode(TARNEX_LIVE_ON); },
        [&] { return rig.mixer->Live()->SetPassDuration(TARNEX_PASS_LONGEST_MS); },
    };
    for (const auto& change : changes) {
        ASSERT_EQ(S_OK, change());
        EXPECT_EQ(S_OK, persist->IsDirty());
        // Save with FALSE writes the record but leaves the dirty flag set; only the save with TRUE
        // clears it. The stream is not rewound in between, so the ten records of the five changes
        // lie one after another.
        ASSERT_EQ(S_OK, persist->Save(stream.Get(), FALSE));
        EXPECT_EQ(S_OK, persist->IsDirty());
        ASSERT_EQ(S_OK, persist->Save(stream.Get(), TRUE));
        EXPECT_EQ(S_FALSE, persist->IsDirty());
    }
    // A refused change changes nothing.
    EXPECT_EQ(E_INVALIDARG, rig.mixer->SetInputGain(2, 0.3));
    EXPECT_EQ(E_INVALIDARG, rig.mixer->Drift()->SetResampling(7));
    EXPECT_EQ(E_INVALIDARG, rig.mixer->Live()->SetLiveMode(3));
    EXPECT_EQ(E_INVALIDARG, rig.mixer->Live()->SetPassDuration(TARNEX_PASS_LONGEST_MS + 1));
    EXPECT_EQ(S_FALSE, persist->IsDirty());
    // Makes the filter dirty again so that the clean state after Load means something. Load then
    // reads the first of the ten records, the one saved after the first change.
    ASSERT_EQ(S_OK, rig.mixer->SetInputGain(0, 0.6));
    Rewind(stream.Get());
    ASSERT_EQ(S_OK, persist->Load(stream.Get()));
    EXPECT_EQ(S_FALSE, persist->IsDirty());

    ULARGE_INTEGER size{};
    ASSERT_EQ(S_OK, persist->GetSizeMax(&size));
    EXPECT_EQ(kSettingsRecordBytes, size.QuadPart);
    CLSID classId{};
    ASSERT_EQ(S_OK, persist->GetClassID(&classId));
    EXPECT_TRUE(IsEqualCLSID(CLSID_TarnexMixer, classId));
    EXPECT_EQ(E_POINTER, persist->GetSizeMax(nullptr));
    EXPECT_EQ(E_POINTER, persist->GetClassID(nullptr));
    EXPECT_EQ(E_POINTER, persist->Load(nullptr));
    EXPECT_EQ(E_POINTER, persist->Save(nullptr, TRUE));
}

// One way to spoil a record: the function edits a complete, valid one in place and may shorten it,
// and the result is what Load must return. The name becomes part of the test's name, so it must be
// unique within the suite and alphanumeric.
struct DamagedStream {
    const char* name;
    std::function<void(std::vector<BYTE>&)> damage;
    HRESULT result;
};

// GoogleTest finds this overload by the argument's type and prints the name in place of a dump of
// the struct's bytes.
void PrintTo(const DamagedStream& c, std::ostream* out)
{
    *out << c.name;
}

class DamagedLoad : public MixerTest, public testing::WithParamInterface<DamagedStream> {};

// Through the filter's Load: each damage gets its failure, and nothing of the record is taken.
TEST_P(DamagedLoad, IsRefusedAndChangesNothing)
{
    // Gains, method and live settings all differ from what the filter is expected to show at the
    // end, so a single field taken from a refused record is noticed.
    MixerSettings sound;
    sound.gains[0] = 0.9;
    sound.gains[1] = 0.1;
    sound.method = TARNEX_RESAMPLE_BANDLIMITED;
    sound.liveMode = TARNEX_LIVE_OFF;
    sound.passMilliseconds = 100;
    uint8_t record[kSettingsRecordBytes];
    EncodeSettings(sound, record);
    std::vector<BYTE> bytes(record, record + kSettingsRecordBytes);
    GetParam().damage(bytes);
    const ComPtr<IStream> stream = MemoryStream();
    ULONG written = 0;
    ASSERT_EQ(S_OK, stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written));
    Rewind(stream.Get());

    DirectRig rig;
    const ComPtr<IPersistStream> persist = PersistOf(rig.mixer.Get());
    ASSERT_EQ(S_OK, rig.mixer->SetInputGain(0, 0.3)); // dirty, and not what the record holds
    EXPECT_EQ(GetParam().result, persist->Load(stream.Get()));
    // A refused Load must not clear the flag: the gain set above is still unsaved.
    EXPECT_EQ(S_OK, persist->IsDirty());
    ASSERT_EQ(S_OK, rig.ConnectAll());
    // The negotiation replaces the 0.3 with its own 0.5. A 0.9 here would mean that the refused
    // record had left its gains waiting for the connection.
    EXPECT_EQ(0.5, rig.mixer->Engine().Core().Gain(0));
    LONG method = -1;
    ASSERT_EQ(S_OK, rig.mixer->Drift()->GetResampling(&method));
    EXPECT_EQ(TARNEX_RESAMPLE_FRAMES, method);
    LONG mode = -1;
    LONG setting = -1;
    LONG inForce = -1;
    ASSERT_EQ(S_OK, rig.mixer->Live()->GetLiveMode(&mode));
    ASSERT_EQ(S_OK, rig.mixer->Live()->GetPassDuration(&setting, &inForce));
    EXPECT_EQ(TARNEX_LIVE_AUTOMATIC, mode);
    EXPECT_EQ(TARNEX_PASS_AUTOMATIC, setting);
}

// One 32-bit field to overwrite in a valid record: "at" is its byte offset and "value" what goes
// there.
struct ForeignRecord {
    const char* name;
    size_t at;
    uint32_t value;
    HRESULT result;
    // Where the stream stands after the refusal: after the header alone, or after the record
    // when its header was sound.
    size_t left;
};

void PrintTo(const ForeignRecord& c, std::ostream* out)
{
    *out << c.name;
}

class ForeignLoad : public MixerTest, public testing::WithParamInterface<ForeignRecord> {};

// A record of another size or version, in a stream that goes on after it (a saved graph holds
// what follows): Load reads its header and no further, so the bytes after the header are the
// stream's next ones.
TEST_P(ForeignLoad, LeavesTheStreamAfterTheHeader)
{
    const ForeignRecord& c = GetParam();
    uint8_t record[kSettingsRecordBytes];
    EncodeSettings(MixerSettings(), record);
    std::vector<BYTE> bytes(record, record + kSettingsRecordBytes);
    PutUint32(bytes, c.at, c.value);
    // What follows in the stream: 40 more bytes, each its own offset.
    for (BYTE b = 0; b < 40; ++b) {
        // The values run from 0xA0 to 0xC7 without repeating, so reading from a wrong place among
        // them cannot match by chance.
        bytes.push_back(static_cast<BYTE>(0xA0 + b));
    }
    const ComPtr<IStream> stream = MemoryStream();
    ULONG written = 0;
    ASSERT_EQ(S_OK, stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written));
    Rewind(stream.Get());

    const ComPtr<MixerFilter> mixer = NewMixer();
    ASSERT_TRUE(mixer);
    EXPECT_EQ(c.result, PersistOf(mixer.Get())->Load(stream.Get()));
    ULARGE_INTEGER position{};
    ASSERT_EQ(S_OK, stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &position));
    EXPECT_EQ(c.left, position.QuadPart);
    BYTE next[4] = {};
    ULONG read = 0;
    ASSERT_EQ(S_OK, stream->Read(next, sizeof next, &read));
    ASSERT_EQ(sizeof next, read);
    // After a record read in full the next bytes are A0 A1 A2 A3; after a header alone they are
    // the record's own bytes that follow it.
    EXPECT_TRUE(
        std::equal(next, next + sizeof next, bytes.begin() + static_cast<ptrdiff_t>(c.left)));
}

// Offsets 0 and 4 are the size and version, and a wrong one stops Load after the header. Offsets
// 8, 44 and 48 are the method, live mode and pass duration, judged once the whole record is read.
// The size must also fit the version: version 1 with the later size is refused as a bad format,
// not a bad version.
INSTANTIATE_TEST_SUITE_P(
    Records, ForeignLoad,
    testing::Values(
        ForeignRecord{"Longer", 0, kSettingsRecordBytes + 16, VFW_E_INVALID_FILE_FORMAT,
                      kSettingsHeaderBytes},
        ForeignRecord{"Shorter", 0, kSettingsRecordBytes - 12, VFW_E_INVALID_FILE_FORMAT,
                      kSettingsHeaderBytes},
        ForeignRecord{"LaterVersion", 4, kSettingsVersion + 1, VFW_E_INVALID_FILE_VERSION,
                      kSettingsHeaderBytes},
        ForeignRecord{"NoVersion", 4, 0, VFW_E_INVALID_FILE_VERSION, kSettingsHeaderBytes},
        ForeignRecord{"SoundHeaderUnknownMethod", 8, 9, E_INVALIDARG, kSettingsRecordBytes},
        ForeignRecord{"FirstVersionAtTheLaterSize", 4, kSettingsVersion1, VFW_E_INVALID_FILE_FORMAT,
                      kSettingsHeaderBytes},
        ForeignRecord{"SoundHeaderUnknownLiveMode", 44, 3, E_INVALIDARG, kSettingsRecordBytes},
        ForeignRecord{"SoundHeaderPassTooLong", 48, 1001, E_INVALIDARG, kSettingsRecordBytes}),
    [](const testing::TestParamInfo<ForeignRecord>& info) { return std::string(info.param.name); });

// Failures fall into three groups: missing bytes or a wrong size give the format error, an unknown
// version the version error, and a value out of range in a complete record E_INVALIDARG. The pass
// duration is signed: 0xFFFFFF9C is -100.
INSTANTIATE_TEST_SUITE_P(
    Streams, DamagedLoad,
    testing::Values(
        DamagedStream{"Empty", [](std::vector<BYTE>& b) { b.clear(); }, VFW_E_INVALID_FILE_FORMAT},
        DamagedStream{"Truncated", [](std::vector<BYTE>& b) { b.resize(30); },
                      VFW_E_INVALID_FILE_FORMAT},
        DamagedStream{"SizeSaysMore", [](std::vector<BYTE>& b) { PutUint32(b, 0, 60); },
                      VFW_E_INVALID_FILE_FORMAT},
        DamagedStream{"UnknownVersion", [](std::vector<BYTE>& b) { PutUint32(b, 4, 7); },
                      VFW_E_INVALID_FILE_VERSION},
        DamagedStream{"UnknownMethod", [](std::vector<BYTE>& b) { PutUint32(b, 8, 9); },
                      E_INVALIDARG},
        DamagedStream{"GainNotANumber",
                      [](std::vector<BYTE>& b) {
                          // This is the bit pattern of a quiet NaN. Every ordered comparison with
                          // NaN is false, so a check that only rejects gains below or above a
                          // limit would let it through.
                          const uint64_t nan = 0x7FF8000000000000ULL;
                          std::memcpy(&b[20], &nan, sizeof nan);
                      },
                      E_INVALIDARG},
        DamagedStream{"UnknownLiveMode", [](std::vector<BYTE>& b) { PutUint32(b, 44, 3); },
                      E_INVALIDARG},
        DamagedStream{"PassTooShort", [](std::vector<BYTE>& b) { PutUint32(b, 48, 9); },
                      E_INVALIDARG},
        DamagedStream{"PassNegative", [](std::vector<BYTE>& b) { PutUint32(b, 48, 0xFFFFFF9C); },
                      E_INVALIDARG},
        DamagedStream{"FirstVersionTruncated",
                      [](std::vector<BYTE>& b) {
                          PutUint32(b, 0, kSettingsVersion1Bytes);
                          PutUint32(b, 4, kSettingsVersion1);
                          // The header is valid for version 1, so the refusal comes from the body
                          // alone, 43 bytes where 44 are announced. The two fields are patched
                          // before the resize, while the full record is still there.
                          b.resize(kSettingsVersion1Bytes - 1);
                      },
                      VFW_E_INVALID_FILE_FORMAT}),
    [](const testing::TestParamInfo<DamagedStream>& info) { return std::string(info.param.name); });

} // namespace
