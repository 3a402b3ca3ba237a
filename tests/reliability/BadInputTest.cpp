#include <windows.h>
#include <mmreg.h>
#include <strmif.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include <gtest/gtest.h>
#include <wrl/client.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "GuardedBlock.h"
#include "ReliabilitySupport.h"
#include "TestMediaSample.h"
#include "tarnexmixer.h"

using Microsoft::WRL::ComPtr;

namespace {

using BadInputTest = MixerTest;

// An audio wave-format type whose block is exactly these bytes, ending at a no-access page.
class GuardedType {
public:
    explicit GuardedType(const std::vector<BYTE>& bytes) : block(bytes.data(), bytes.size())
    {
        ClearType(&type);
        type.majortype = MEDIATYPE_Audio;
        type.subtype = MEDIASUBTYPE_PCM;
        type.formattype = FORMAT_WaveFormatEx;
        type.cbFormat = static_cast<ULONG>(bytes.size());
        type.pbFormat = block.Data();
    }
    AM_MEDIA_TYPE type;

private:
    GuardedBlock block;
};

// What the type rule must decide, worked out from the bytes on their own.
bool Mixable(const std::vector<BYTE>& bytes)
{
    if (bytes.size() < 16) {
        return false;
    }
    WAVEFORMATEX format = {};
    std::memcpy(&format, bytes.data(), 16);
    return format.wFormatTag == WAVE_FORMAT_PCM && format.wBitsPerSample == 16 &&
           format.nAvgBytesPerSec >= 1 && format.nAvgBytesPerSec <= 134217727 &&
           format.nChannels != 0 && format.nBlockAlign != 0;
}

// Blocks of every length up to 64, random, and a plausible PCM header followed by random bytes:
// judged by the first 16 bytes only, nothing read past the end, the shared type taken only
// from an accepted block.
TEST_F(BadInputTest, FormatBlocksOfEveryLengthAreJudgedWithinTheirLength)
{
    std::mt19937 random(20261222);
    const WAVEFORMATEX pcm = PcmFormat(2, 44100);
    int accepted = 0;
    for (size_t length = 0; length <= 64; ++length) {
        for (const bool withHeader : {false, true}) {
            std::vector<BYTE> bytes(length);
            for (BYTE& each : bytes) {
                each = static_cast<BYTE>(random());
            }
            if (withHeader) {
                std::memcpy(bytes.data(), &pcm, std::min(length, sizeof(pcm)));
            }
            const std::string where = std::to_string(length) + " bytes" +
                                      (withHeader ? " with a PCM header" : " at random");
            const ComPtr<MixerFilter> mixer = NewMixer();
            ASSERT_TRUE(mixer) << where;
            const GuardedType proposed(bytes);
            const bool mixable = Mixable(bytes);
            accepted += mixable ? 1 : 0;
            EXPECT_EQ(mixable ? S_OK : E_INVALIDARG,
                      mixer->InputPin(0)->AcceptsType(&proposed.type))
                << where;
            EXPECT_EQ(mixable ? S_OK : S_FALSE, mixer->InputPin(1)->QueryAccept(&proposed.type))
                << where;
            EXPECT_EQ(mixable, mixer->SharedType().EqualsType(proposed.type)) << where;
        }
    }
    // Every header of 16 bytes or more is a usable PCM format.
    EXPECT_EQ(49, accepted);
}

struct FieldCase {
    const char* name;
    void (*set)(WAVEFORMATEX& format);
};

const FieldCase fieldCases[] = {
    {"tag 0", [](WAVEFORMATEX& f) { f.wFormatTag = 0; }},
    {"tag 2", [](WAVEFORMATEX& f) { f.wFormatTag = 2; }},
    {"tag 0xFFFF", [](WAVEFORMATEX& f) { f.wFormatTag = 0xFFFF; }},
    {"channels 0", [](WAVEFORMATEX& f) { f.nChannels = 0; }},
    {"channels 1", [](WAVEFORMATEX& f) { f.nChannels = 1; }},
    {"channels 0xFFFF", [](WAVEFORMATEX& f) { f.nChannels = 0xFFFF; }},
    {"rate 0", [](WAVEFORMATEX& f) { f.nSamplesPerSec = 0; }},
    {"rate 0xFFFFFFFF", [](WAVEFORMATEX& f) { f.nSamplesPerSec = 0xFFFFFFFF; }},
    {"byte rate 0", [](WAVEFORMATEX& f) { f.nAvgBytesPerSec = 0; }},
    {"byte rate 1", [](WAVEFORMATEX& f) { f.nAvgBytesPerSec = 1; }},
    {"byte rate 3", [](WAVEFORMATEX& f) { f.nAvgBytesPerSec = 3; }},
    {"byte rate 134217727", [](WAVEFORMATEX& f) { f.nAvgBytesPerSec = 134217727; }},
    {"byte rate 134217728", [](WAVEFORMATEX& f) { f.nAvgBytesPerSec = 134217728; }},
    {"byte rate 0xFFFFFFFF", [](WAVEFORMATEX& f) { f.nAvgBytesPerSec = 0xFFFFFFFF; }},
    {"block align 0", [](WAVEFORMATEX& f) { f.nBlockAlign = 0; }},
    {"block align 1", [](WAVEFORMATEX& f) { f.nBlockAlign = 1; }},
    {"block align 0xFFFF", [](WAVEFORMATEX& f) { f.nBlockAlign = 0xFFFF; }},
    {"bits 0", [](WAVEFORMATEX& f) { f.wBitsPerSample = 0; }},
    {"bits 15", [](WAVEFORMATEX& f) { f.wBitsPerSample = 15; }},
    {"bits 17", [](WAVEFORMATEX& f) { f.wBitsPerSample = 17; }},
    {"bits 0xFFFF", [](WAVEFORMATEX& f) { f.wBitsPerSample = 0xFFFF; }},
    {"cbSize 0xFFFF beyond the block", [](WAVEFORMATEX& f) { f.cbSize = 0xFFFF; }},
};

// Every field at its bounds, in an 18-byte block: refused or accepted by the rule, and an
// accepted one with a small byte rate also negotiates and mixes whole one-second buffers.
TEST_F(BadInputTest, WaveFieldsAtTheirBoundsAreJudgedAndAcceptedOnesStream)
{
    for (const FieldCase& each : fieldCases) {
        WAVEFORMATEX format = PcmFormat(1, 8000);
        each.set(format);
        std::vector<BYTE> bytes(sizeof(format));
        std::memcpy(bytes.data(), &format, bytes.size());
        const bool mixable = Mixable(bytes);
        {
            const ComPtr<MixerFilter> mixer = NewMixer();
            ASSERT_TRUE(mixer) << each.name;
            const GuardedType proposed(bytes);
            EXPECT_EQ(mixable ? S_OK : E_INVALIDARG,
                      mixer->InputPin(1)->AcceptsType(&proposed.type))
                << each.name;
        }
        // Input 1 is resampled in whole frames (32 bits, or nBlockAlign bytes when larger): where
        // a second is not whole frames, or a frame outgrows a second, input 1 cannot keep up, so
        // such formats are only judged.
        const size_t secondBytes = format.nAvgBytesPerSec / 2 * 2;
        if (!mixable || format.nAvgBytesPerSec > 1'000'000 || secondBytes % 4 == 2 ||
            format.nBlockAlign > 4) {
            continue;
        }
        DirectRig rig(format);
        ASSERT_EQ(S_OK, rig.ConnectAll()) << each.name;
        ASSERT_EQ(S_OK, rig.RunAll()) << each.name;
        SecondFeeder feeder(rig, 11, 22);
        ASSERT_EQ(S_OK, feeder.Prime()) << each.name;
        for (int pass = 0; pass < 4; ++pass) {
            ASSERT_EQ(S_OK, feeder.FeedNext()) << each.name;
        }
        if (secondBytes == 0) {
            // No second of whole values: nothing to mix, and no endless empty passes.
            Sleep(200);
            EXPECT_EQ(0u, rig.sink->Received().Count()) << each.name;
            continue;
        }
        ASSERT_TRUE(rig.sink->Received().WaitForBytes(secondBytes, 10000)) << each.name;
        const std::vector<ReceivedSample> received = rig.sink->Received().Samples();
        for (const ReceivedSample& sample : received) {
            EXPECT_EQ(secondBytes, sample.bytes.size()) << each.name;
        }
        EXPECT_EQ(feeder.ExpectedPass(0), received[0].bytes) << each.name;
    }
}

// A sample of each awkward shape is taken as the receive path says, and what was buffered
// before it stays buffered.
TEST_F(BadInputTest, AwkwardSamplesAreTakenWithoutLosingBufferedAudio)
{
    struct SampleCase {
        const char* name;
        HRESULT expected;
        int32_t addedValues;
        ComPtr<TestMediaSample> (*make)();
    };
    const SampleCase cases[] = {
        {"no times", S_OK, 100,
         [] {
             auto s = TestMediaSample::WithValues(Ramp(100, 1), 0, 0);
             s->ClearTimes();
             return s;
         }},
        {"start time only", S_OK, 100,
         [] {
             auto s = TestMediaSample::WithValues(Ramp(100, 1), 0, 0);
             s->SetStartTimeOnly(500);
             return s;
         }},
        {"end before start", S_OK, 100,
         [] { return TestMediaSample::WithValues(Ramp(100, 1), 1'000'000, 10); }},
        {"extreme times", S_OK, 100,
         [] {
             auto s = TestMediaSample::WithValues(Ramp(100, 1), 0, 0);
             s->SetTimesDirectly(std::numeric_limits<REFERENCE_TIME>::min(),
                                 std::numeric_limits<REFERENCE_TIME>::max());
             return s;
         }},
        {"zero length", S_OK, 0, [] { return TestMediaSample::WithValues({}, 0, 0); }},
        {"odd length", S_OK, 3,
         [] {
             auto s = TestMediaSample::WithValues(Ramp(4, 1), 0, 10);
             s->SetActualDataLength(7);
             return s;
         }},
        {"unreadable data", S_OK, 0,
         [] {
             auto s = TestMediaSample::WithValues(Ramp(100, 1), 0, 10);
             s->FailGetPointer(true);
             return s;
         }},
    };
    DirectRig rig(PcmFormat(1, 8000));
    ASSERT_EQ(S_OK, rig.ConnectAll());
    ASSERT_EQ(S_OK, rig.PauseAll());
    // Input 0 keeps a little audio, never a whole second, so nothing is mixed away.
    ASSERT_EQ(S_OK, Deliver(rig.mixer.Get(), 0, Ramp(1000, 3), 0, 1'250'000));
    ASSERT_EQ(S_OK, Deliver(rig.mixer.Get(), 1, Ramp(1000, 4), 0, 1'250'000));
    for (const SampleCase& each : cases) {
        for (int k = 0; k < 2; ++k) {
            const std::string where = std::string(each.name) + " on input " + std::to_string(k);
            const int32_t before = Fill(rig.mixer.Get(), k);
            const ComPtr<TestMediaSample> sample = each.make();
            EXPECT_EQ(each.expected, rig.mixer->InputPin(k)->Receive(sample.Get())) << where;
            // Input 1 is resampled to input 0's measured rate, so only input 0 is exact.
            if (k == 0) {
                EXPECT_EQ(before + each.addedValues, Fill(rig.mixer.Get(), k)) << where;
            } else {
                EXPECT_LE(before, Fill(rig.mixer.Get(), k)) << where;
            }
            EXPECT_EQ(1u, sample->References()) << where << ": the sample was kept";
        }
    }
    EXPECT_EQ(E_POINTER, rig.mixer->InputPin(0)->Receive(nullptr));
    // A sample longer than both rings keeps the newest ring's worth; a tiny duration keeps the
    // producer from a long pacing wait.
    const int32_t capacity = rig.mixer->Engine().Core().RingCapacity(0);
    const ComPtr<TestMediaSample> huge =
        TestMediaSample::WithValues(Ramp(static_cast<size_t>(capacity) + 999, 5), 0, 1);
    EXPECT_EQ(S_OK, rig.mixer->InputPin(0)->Receive(huge.Get()));
    EXPECT_EQ(capacity, Fill(rig.mixer.Get(), 0));
}

// Data that arrives before the output has negotiated anything is discarded and counted nowhere;
// while stopped it is refused.
TEST_F(BadInputTest, DataBeforeTheOutputIsConnectedIsDiscarded)
{
    DirectRig rig(PcmFormat(1, 8000));
    ASSERT_EQ(S_OK, rig.ConnectInput(0));
    ASSERT_EQ(S_OK, rig.ConnectInput(1));
    EXPECT_EQ(E_FAIL, Deliver(rig.mixer.Get(), 0, Ramp(800, 1), 0, 1'000'000));
    ASSERT_EQ(S_OK, rig.mixer->Pause());
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(S_OK, Deliver(rig.mixer.Get(), k, Ramp(800, 1), 0, 1'000'000)) << k;
        EXPECT_EQ(0, Fill(rig.mixer.Get(), k)) << k;
        EXPECT_EQ(0.0, rig.mixer->Engine().Core().ReceivedValues(k)) << k;
    }
    ASSERT_EQ(S_OK, rig.mixer->Stop());
    ASSERT_EQ(S_OK, rig.ConnectOutput());
    ASSERT_EQ(S_OK, rig.RunAll());
    SecondFeeder feeder(rig, 1, 2);
    ASSERT_EQ(S_OK, feeder.Prime());
    ASSERT_EQ(S_OK, feeder.FeedNext());
    ASSERT_TRUE(rig.sink->Received().WaitForBytes(16000, 10000));
    EXPECT_EQ(feeder.ExpectedPass(0), rig.sink->Received().Samples()[0].bytes);
}

// Control calls with values and indexes out of every range: refused where the value is unusable,
// clamped or bounded where it has a meaning, and the mixer mixes exactly afterwards.
TEST_F(BadInputTest, ControlCallsWithUnusableArgumentsGiveClearResults)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    DirectRig rig(PcmFormat(1, 8000));
    ComPtr<IMixerControl> control;
    ASSERT_EQ(S_OK, rig.mixer->QueryInterface(IID_IMixerControl, &control));
    // Before any negotiation an offset has nothing to move.
    EXPECT_EQ(VFW_E_NOT_CONNECTED, control->AdjustInputOffset(0, 0.5));
    ASSERT_EQ(S_OK, rig.ConnectAll());
    ASSERT_EQ(S_OK, rig.PauseAll());
    ASSERT_EQ(S_OK, Deliver(rig.mixer.Get(), 0, Ramp(1000, 3), 0, 1'250'000));

    struct GainCase {
        double gain;
        HRESULT expected;
        double stored;
    };
    const GainCase gainCases[] = {{nan, E_INVALIDARG, 0.25}, {inf, S_OK, 1.0},    {-inf, S_OK, 0.0},
                                  {1e308, S_OK, 1.0},        {-1e308, S_OK, 0.0}, {-0.0, S_OK, 0.0},
                                  {4.9e-324, S_OK, 4.9e-324}};
    for (int k = 0; k < 2; ++k) {
        for (const GainCase& each : gainCases) {
            ASSERT_EQ(S_OK, control->SetInputGain(k, 0.25));
            EXPECT_EQ(each.expected, control->SetInputGain(k, each.gain)) << each.gain;
            EXPECT_EQ(each.stored, rig.mixer->Engine().Core().Gain(k)) << each.gain;
        }
    }
    ASSERT_EQ(S_OK, control->SetInputGain(0, 0.25));
    ASSERT_EQ(S_OK, control->SetInputGain(1, 0.75));
    const LONG badIndexes[] = {-1, 2, std::numeric_limits<LONG>::min(),
                               std::numeric_limits<LONG>::max()};
    for (const LONG index : badIndexes) {
        EXPECT_EQ(E_INVALIDARG, control->SetInputGain(index, 0.3)) << index;
        EXPECT_EQ(E_INVALIDARG, control->AdjustInputOffset(index, -0.01)) << index;
        EXPECT_EQ(E_INVALIDARG, control->AdjustInputOffset(index, 0.01)) << index;
    }
    EXPECT_EQ(0.25, rig.mixer->Engine().Core().Gain(0)) << "a refused index changed a gain";
    EXPECT_EQ(0.75, rig.mixer->Engine().Core().Gain(1)) << "a refused index changed a gain";

    const int32_t capacity = rig.mixer->Engine().Core().RingCapacity(0);
    struct OffsetCase {
        double amount;
        HRESULT expected;
        int32_t fillAfter; // -1: unchanged
    };
    const OffsetCase offsetCases[] = {
        {nan, E_INVALIDARG, -1}, {inf, E_INVALIDARG, -1}, {-inf, E_INVALIDARG, -1},
        {-1e308, 0x103, -1},     {-1e-300, S_OK, -1},     {0.0, S_OK, -1},
        {-0.0, S_OK, -1},        {1e308, S_OK, capacity},
    };
    for (const OffsetCase& each : offsetCases) {
        const int32_t before = Fill(rig.mixer.Get(), 0);
        EXPECT_EQ(each.expected, control->AdjustInputOffset(0, each.amount)) << each.amount;
        EXPECT_EQ(each.fillAfter < 0 ? before : each.fillAfter, Fill(rig.mixer.Get(), 0))
            << each.amount;
    }

    // A new negotiation resets rings and gains; the mixer then mixes exactly.
    ASSERT_EQ(S_OK, rig.StopAll());
    rig.DisconnectOutput();
    ASSERT_EQ(S_OK, rig.ConnectOutput());
    ASSERT_EQ(S_OK, rig.RunAll());
    SecondFeeder feeder(rig, 5, 6);
    ASSERT_EQ(S_OK, feeder.Prime());
    ASSERT_EQ(S_OK, feeder.FeedNext());
    ASSERT_TRUE(rig.sink->Received().WaitForBytes(16000, 10000));
    EXPECT_EQ(feeder.ExpectedPass(0), rig.sink->Received().Samples()[0].bytes);
}

// Connection and state calls in wrong orders each get a clear answer, and the mixer then
// connects and mixes exactly.
TEST_F(BadInputTest, ConnectionAndStateCallsInWrongOrdersGiveClearResults)
{
    DirectRig rig(PcmFormat(1, 8000));
    IPin* const output = rig.mixer->OutputPin()->PinInterface();
    IPin* const sinkPin = rig.sink->InputPin()->PinInterface();
    IPin* const input0 = rig.mixer->InputPin(0)->PinInterface();

    EXPECT_EQ(VFW_E_NOT_CONNECTED, output->Connect(sinkPin, nullptr)) << "output first";
    EXPECT_EQ(S_FALSE, output->Disconnect()) << "disconnect unconnected";
    EXPECT_EQ(S_FALSE, input0->Disconnect()) << "disconnect unconnected input";
    EXPECT_EQ(S_OK, rig.mixer->Run(0)) << "run unconnected";
    EXPECT_EQ(S_OK, Deliver(rig.mixer.Get(), 0, Ramp(10, 1), 0, 10)) << "data with no storage";
    EXPECT_EQ(VFW_E_NOT_STOPPED, rig.ConnectInput(0)) << "connect while running";
    EXPECT_EQ(S_OK, rig.mixer->Pause()) << "pause from running";
    EXPECT_EQ(VFW_E_NOT_STOPPED, rig.ConnectInput(0)) << "connect while paused";
    EXPECT_EQ(S_OK, rig.mixer->Stop());
    EXPECT_EQ(S_OK, rig.mixer->Stop()) << "stop twice";
    ASSERT_EQ(S_OK, rig.ConnectInput(0));
    EXPECT_EQ(VFW_E_ALREADY_CONNECTED, rig.ConnectInput(0)) << "connect twice";
    ASSERT_EQ(S_OK, rig.ConnectInput(1));
    ASSERT_EQ(S_OK, rig.ConnectOutput());
    EXPECT_EQ(VFW_E_ALREADY_CONNECTED, rig.ConnectOutput()) << "output twice";
    ASSERT_EQ(S_OK, rig.mixer->Pause());
    EXPECT_EQ(VFW_E_NOT_STOPPED, output->Disconnect()) << "disconnect while paused";
    EXPECT_EQ(VFW_E_NOT_STOPPED, input0->Disconnect()) << "disconnect input while paused";
    ASSERT_EQ(S_OK, rig.mixer->Stop());
    // The inputs taken down under a connected output, then back.
    rig.DisconnectInput(0);
    rig.DisconnectInput(1);
    ASSERT_EQ(S_OK, rig.ConnectInput(0));
    ASSERT_EQ(S_OK, rig.ConnectInput(1));
    rig.DisconnectOutput();
    ASSERT_EQ(S_OK, rig.ConnectOutput());

    ASSERT_EQ(S_OK, rig.RunAll());
    SecondFeeder feeder(rig, 7, 8);
    ASSERT_EQ(S_OK, feeder.Prime());
    ASSERT_EQ(S_OK, feeder.FeedNext());
    ASSERT_TRUE(rig.sink->Received().WaitForBytes(16000, 10000));
    EXPECT_EQ(feeder.ExpectedPass(0), rig.sink->Received().Samples()[0].bytes);
}

// A type that gives a block size without a block, as a peer or a host may hand in, through
// every public way a type reaches the mixer: refused everywhere, nothing read through the null
// pointer, the shared type untouched, and the mixer connects and mixes afterwards.
TEST_F(BadInputTest, TypesWithASizeButNoBlockAreRefusedOnEveryPath)
{
    DirectRig rig(PcmFormat(2, 44100));
    MediaTypeRecord good;
    MakeType(2, 44100, &good);
    AM_MEDIA_TYPE blockless = good;
    blockless.cbFormat = 18;
    blockless.pbFormat = nullptr;
    IPin* const input0 = rig.mixer->InputPin(0)->PinInterface();
    IPin* const input1 = rig.mixer->InputPin(1)->PinInterface();
    IPin* const output = rig.mixer->OutputPin()->PinInterface();
    IPin* const source0 = rig.sources[0]->OutputPin()->PinInterface();
    IPin* const sinkPin = rig.sink->InputPin()->PinInterface();

    // Nothing connected: judged alone.
    EXPECT_EQ(S_FALSE, input0->QueryAccept(&blockless));
    EXPECT_NE(S_OK, input0->ReceiveConnection(source0, &blockless));
    EXPECT_FALSE(rig.mixer->InputPin(0)->IsConnected());
    EXPECT_TRUE(FAILED(source0->Connect(input0, &blockless)));
    // Input 0 connected: input 1 compares with the shared type, input 0 with its own, the
    // output with the shared type.
    ASSERT_EQ(S_OK, rig.ConnectInput(0));
    EXPECT_EQ(S_FALSE, input1->QueryAccept(&blockless));
    EXPECT_EQ(S_FALSE, input0->QueryAccept(&blockless));
    EXPECT_NE(S_OK,
              input1->ReceiveConnection(rig.sources[1]->OutputPin()->PinInterface(), &blockless));
    ASSERT_EQ(S_OK, rig.ConnectInput(1));
    EXPECT_EQ(S_FALSE, output->QueryAccept(&blockless));
    EXPECT_TRUE(FAILED(output->Connect(sinkPin, &blockless)));
    EXPECT_FALSE(rig.mixer->OutputPin()->IsConnected());
    EXPECT_TRUE(rig.mixer->SharedType().EqualsType(good));
    // A copy of it holds no block and says why.
    MediaTypeRecord copy;
    EXPECT_EQ(E_INVALIDARG, copy.AssignType(blockless));
    EXPECT_EQ(0u, copy.cbFormat);
    EXPECT_EQ(nullptr, copy.pbFormat);

    ASSERT_EQ(S_OK, rig.ConnectOutput());
    ASSERT_EQ(S_OK, rig.RunAll());
    SecondFeeder feeder(rig, 3, 4);
    ASSERT_EQ(S_OK, feeder.Prime());
    ASSERT_EQ(S_OK, feeder.FeedNext());
    ASSERT_TRUE(rig.sink->Received().WaitForBytes(rig.format.nAvgBytesPerSec, 10000));
    EXPECT_EQ(feeder.ExpectedPass(0), rig.sink->Received().Samples()[0].bytes);
}

} // namespace
