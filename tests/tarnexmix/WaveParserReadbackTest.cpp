// The file tarnexmix writes, read back by the platform's own File Source and WAVE Parser.
#include <windows.h>
#include <control.h>
#include <mmreg.h>
#include <objbase.h>
#include <strmif.h>
#include <uuids.h>

#include <wrl/client.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ComApartment.h"
#include "MixFiles.h"
#include "MixRun.h"
#include "PinLookup.h"
#include "PlatformFilters.h"
#include "TestSinkFilter.h"

using Microsoft::WRL::ComPtr;

namespace {

// Writes a mix with tarnexmix, then plays it through a filter graph wired by hand: File Source,
// WAVE Parser, test sink. The bytes that reach the sink must equal the mix computed in memory, so
// a wrong header or data length shows up as well as a wrong sample.
TEST(WaveParserReadbackTest, ThePlatformsWaveParserReadsTheMixBackUnchanged)
{
    // Declared first, so it is destroyed last, after the ComPtr locals below have released their
    // interfaces.
    const ComApartment com(COINIT_MULTITHREADED);
    const MixRun run;
    const PcmSignal input0 = NoiseSignal(2, 44100, 100000, 7);
    const PcmSignal input1 = NoiseSignal(2, 44100, 80000, 8);
    const std::string output = run.PathOf("mix.wav");
    const ToolResult result =
        run.Mix(run.Write("a.wav", input0), run.Write("b.wav", input1), output);
    ASSERT_EQ(result.exitCode, 0u) << result.err;
    // Gains of 0.5 and offsets of 0 are what ParseArguments leaves when those options are absent.
    const Bytes expected = SampleBytes(ExpectedMix(input0, input1, 0.5, 0.5, 0, 0));

    ComPtr<IGraphBuilder> graph;
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                              IID_IGraphBuilder,
                                              reinterpret_cast<void**>(graph.GetAddressOf())));
    ComPtr<IBaseFilter> fileSource;
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER,
                                              IID_IBaseFilter,
                                              reinterpret_cast<void**>(fileSource.GetAddressOf())));
    ComPtr<IFileSourceFilter> loader;
    ASSERT_HRESULT_SUCCEEDED(fileSource.As(&loader));
    // The file is loaded before the pins are connected, because the source takes the media type it
    // offers from the file.
    ASSERT_HRESULT_SUCCEEDED(loader->Load(Wide(output).c_str(), nullptr));
    ComPtr<IBaseFilter> parser;
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_WaveParserFilter, nullptr, CLSCTX_INPROC_SERVER,
                                              IID_IBaseFilter,
                                              reinterpret_cast<void**>(parser.GetAddressOf())));
    TestSinkFilter* const sinkObject = new TestSinkFilter();
    const ComPtr<IBaseFilter> sink = sinkObject->BaseFilter();
    ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(fileSource.Get(), L"File Source"));
    ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(parser.Get(), L"WAVE Parser"));
    ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(sink.Get(), L"Sink"));
    // ConnectDirect adds no filters in between, so no decoder or converter can alter the data. The
    // source goes first, since the parser has an output pin only once its input is connected.
    ASSERT_HRESULT_SUCCEEDED(graph->ConnectDirect(PinOf(fileSource.Get(), PINDIR_OUTPUT).Get(),
                                                  PinOf(parser.Get(), PINDIR_INPUT).Get(),
                                                  nullptr));
    ASSERT_HRESULT_SUCCEEDED(graph->ConnectDirect(PinOf(parser.Get(), PINDIR_OUTPUT).Get(),
                                                  sinkObject->InputPin()->PinInterface(), nullptr));

    // The parser describes the file as the mix's format.
    AM_MEDIA_TYPE type = {};
    ASSERT_HRESULT_SUCCEEDED(sinkObject->InputPin()->ConnectionMediaType(&type));
    ASSERT_GE(type.cbFormat, sizeof(WAVEFORMATEX));
    // Copied by value so that the checks below do not read the format block after it is released.
    // The size check above keeps this read inside the block.
    const WAVEFORMATEX format = *reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
    ReleaseTypeContents(&type);
    EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(format.nChannels, 2);
    EXPECT_EQ(format.nSamplesPerSec, 44100u);
    EXPECT_EQ(format.wBitsPerSample, 16);

    ComPtr<IMediaFilter> timing;
    ASSERT_HRESULT_SUCCEEDED(graph.As(&timing));
    // Without a reference clock the graph does not wait for presentation times, so the file
    // streams as fast as it can be read.
    ASSERT_HRESULT_SUCCEEDED(timing->SetSyncSource(nullptr));
    ComPtr<IMediaControl> control;
    ASSERT_HRESULT_SUCCEEDED(graph.As(&control));
    ASSERT_HRESULT_SUCCEEDED(control->Run());
    // The result is kept and the graph stopped before the assertion, so a timeout does not leave
    // the graph running.
    const bool ended = sinkObject->WaitForEndOfStream(20000);
    control->Stop();
    ASSERT_TRUE(ended);
    const std::vector<BYTE> read = sinkObject->Received().AllBytes();
    ASSERT_EQ(read.size(), expected.size());
    // Compared as one bool, so a mismatch does not print both buffers.
    EXPECT_TRUE(read == std::vector<BYTE>(expected.begin(), expected.end()));
    // Removing a filter disconnects its pins, which ends the references that connected pins hold
    // on each other.
    for (IBaseFilter* filter : {sink.Get(), parser.Get(), fileSource.Get()}) {
        graph->RemoveFilter(filter);
    }
}

} // namespace
