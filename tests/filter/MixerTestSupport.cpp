/*
 * Builds and drives a mixer without a filter graph, for tests that hand it samples themselves.
 * DirectRig makes the filters, connects them pin to pin and starts or stops them in order; Deliver
 * then pushes a sample straight into an input, and Fill reads how many values that input holds.
 * MixerTest brackets each test with COM and the leak check.
 */
#include "MixerTestSupport.h"

#include <objbase.h>

#include "CreateMixerFilter.h"
#include "TestMediaSample.h"

using Microsoft::WRL::ComPtr;

ComPtr<MixerFilter> NewMixer()
{
    HRESULT failure = S_OK;
    ObjectCore* const object = CreateMixerFilter(nullptr, &failure);
    // An expectation rather than an assertion, since gtest's ASSERT macros cannot be used in a
    // function that returns a value; a null object is passed on as a null pointer.
    EXPECT_NE(nullptr, object) << std::hex << failure;
    return ComPtr<MixerFilter>(static_cast<MixerFilter*>(object));
}

void MakeType(WORD channels, DWORD samplesPerSec, MediaTypeRecord* type)
{
    ASSERT_EQ(S_OK, MakePcmType(PcmFormat(channels, samplesPerSec), type));
}

std::vector<int16_t> Ramp(size_t count, int seed, int step)
{
    std::vector<int16_t> values(count);
    int value = seed;
    for (size_t i = 0; i < count; ++i) {
        values[i] = static_cast<int16_t>(value);
        // Shifts into 0..65535, wraps, and shifts back: 32765 + 7 gives 65540, remainder 4, so the
        // next value is -32764.
        value = (value + step + 32768) % 65536 - 32768;
    }
    return values;
}

HRESULT Deliver(MixerFilter* mixer, int k, const std::vector<int16_t>& values, REFERENCE_TIME start,
                REFERENCE_TIME end)
{
    const ComPtr<TestMediaSample> sample = TestMediaSample::WithValues(values, start, end);
    return mixer->InputPin(k)->Receive(sample.Get());
}

int32_t Fill(const MixerFilter* mixer, int k)
{
    return mixer->Engine().Core().BufferedValues(k);
}

bool MixThreadSuspended(const MixerFilter* mixer)
{
    // SuspendThread returns the count before its own suspension, so asking means suspending once
    // more and taking that one back.
    const DWORD previous = SuspendThread(mixer->Engine().Thread());
    EXPECT_NE(static_cast<DWORD>(-1), previous);
    ResumeThread(mixer->Engine().Thread());
    return previous > 0;
}

void MixerTest::SetUp()
{
    comResult = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ASSERT_HRESULT_SUCCEEDED(comResult);
    ObjectLeakCheck::SetUp();
}

void MixerTest::TearDown()
{
    // The leak check ends while COM is still initialised, the reverse of SetUp.
    ObjectLeakCheck::TearDown();
    if (SUCCEEDED(comResult)) {
        CoUninitialize();
    }
}

DirectRig::DirectRig(const WAVEFORMATEX& sourceFormat)
    : format(sourceFormat), mixer(NewMixer()), sink(new TestSinkFilter)
{
    for (auto& source : sources) {
        source = new TestSourceFilter;
        source->SetFormat(format);
        // The tests deliver to the mixer themselves; an empty source that ended its stream
        // would end the mixer's input too.
        source->SetEndOfStream(false);
    }
}

DirectRig::~DirectRig()
{
    // Streaming ends before any connection is taken down.
    StopAll();
    DisconnectOutput();
    DisconnectInput(0);
    DisconnectInput(1);
}

HRESULT DirectRig::ConnectInput(int k)
{
    return sources[k]->OutputPin()->Connect(mixer->InputPin(k)->PinInterface(), nullptr);
}

HRESULT DirectRig::ConnectOutput()
{
    return mixer->OutputPin()->Connect(sink->InputPin()->PinInterface(), nullptr);
}

HRESULT DirectRig::ConnectAll()
{
    // A failure ends the sequence but leaves earlier connections in place for the destructor.
    HRESULT result = ConnectInput(0);
    if (SUCCEEDED(result)) {
        result = ConnectInput(1);
    }
    if (SUCCEEDED(result)) {
        result = ConnectOutput();
    }
    return result;
}

void DirectRig::DisconnectInput(int k)
{
    sources[k]->OutputPin()->Disconnect();
    mixer->InputPin(k)->Disconnect();
}

void DirectRig::DisconnectOutput()
{
    mixer->OutputPin()->Disconnect();
    sink->InputPin()->Disconnect();
}

HRESULT DirectRig::RunAll()
{
    // The receivers are ready before a source can push anything at them.
    HRESULT result = sink->Run(0);
    if (SUCCEEDED(result)) {
        result = mixer->Run(0);
    }
    for (int k = 0; k < 2 && SUCCEEDED(result); ++k) {
        result = sources[k]->Run(0);
    }
    return result;
}

HRESULT DirectRig::PauseAll()
{
    HRESULT result = sink->Pause();
    if (SUCCEEDED(result)) {
        result = mixer->Pause();
    }
    for (int k = 0; k < 2 && SUCCEEDED(result); ++k) {
        result = sources[k]->Pause();
    }
    return result;
}

HRESULT DirectRig::StopAll()
{
    HRESULT result = sink->Stop();
    const HRESULT mixerResult = mixer->Stop();
    const HRESULT source0 = sources[0]->Stop();
    const HRESULT source1 = sources[1]->Stop();
    // All four filters have been stopped by now, whatever each answered; the first failure in the
    // order sink, mixer, source 0, source 1 is reported.
    for (const HRESULT each : {mixerResult, source0, source1}) {
        if (SUCCEEDED(result) && FAILED(each)) {
            result = each;
        }
    }
    return result;
}
