#ifndef TARNEX_TESTS_FILTER_MIXERTESTSUPPORT_H
#define TARNEX_TESTS_FILTER_MIXERTESTSUPPORT_H

#include <windows.h>
#include <mmreg.h>
#include <strmif.h>

#include <gtest/gtest.h>
#include <wrl/client.h>

#include <cstdint>
#include <vector>

#include "MediaTypeRecord.h"
#include "MixerFilter.h"
#include "ObjectLeakCheck.h"
#include "PcmType.h"
#include "TestSinkFilter.h"
#include "TestSourceFilter.h"

// A new mixer held by the returned pointer's one reference (null when it could not be made).
Microsoft::WRL::ComPtr<MixerFilter> NewMixer();

// The 16-bit PCM type of PcmFormat(channels, rate).
void MakeType(WORD channels, DWORD samplesPerSec, MediaTypeRecord* type);

// Values seed, seed + step, ... wrapping within the 16-bit range.
std::vector<int16_t> Ramp(size_t count, int seed, int step = 7);

// A sample with these values and times, delivered to input k of the mixer.
HRESULT Deliver(MixerFilter* mixer, int k, const std::vector<int16_t>& values, REFERENCE_TIME start,
                REFERENCE_TIME end);

int32_t Fill(const MixerFilter* mixer, int k);

// Whether the mixing thread is suspended, asked of the thread itself (and left as it was).
bool MixThreadSuspended(const MixerFilter* mixer);

// Each test in its own multithreaded apartment, and no object of the module left behind.
class MixerTest : public ObjectLeakCheck {
protected:
    void SetUp() override;
    void TearDown() override;

private:
    HRESULT comResult = E_FAIL;
};

// A mixer wired to two test sources and a test sink without a graph: source k's "Out" to
// "Mixer Input k", "PCM Out" to the sink's "In". The destructor stops everything and takes
// every connection down, so nothing is left alive.
class DirectRig {
public:
    explicit DirectRig(const WAVEFORMATEX& format = PcmFormat(2, 44100));
    ~DirectRig();
    DirectRig(const DirectRig&) = delete;
    DirectRig& operator=(const DirectRig&) = delete;

    HRESULT ConnectInput(int k);
    HRESULT ConnectOutput();
    HRESULT ConnectAll();
    // Both ends of the connection.
    void DisconnectInput(int k);
    void DisconnectOutput();
    // Downstream first, as a graph does.
    HRESULT RunAll();
    HRESULT PauseAll();
    HRESULT StopAll();

    const WAVEFORMATEX format;
    Microsoft::WRL::ComPtr<MixerFilter> mixer;
    Microsoft::WRL::ComPtr<TestSourceFilter> sources[2];
    Microsoft::WRL::ComPtr<TestSinkFilter> sink;
};

#endif
