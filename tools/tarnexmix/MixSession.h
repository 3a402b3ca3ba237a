// One run of tarnexmix: reads the inputs (converting those not in the output's format), builds
// the filter graph (a source per input, the
// mixer, a sink writing the output), runs it until the graph completes and puts the output file
// in place.
#ifndef TARNEXMIX_MIXSESSION_H
#define TARNEXMIX_MIXSESSION_H

#include <windows.h>
#include <control.h>
#include <strmif.h>

#include <cstdint>
#include <memory>
#include <string>

#include "ClipCounter.h"
#include "Console.h"
#include "DeliveryPlan.h"
#include "DeliveryWindow.h"
#include "ConversionPlan.h"
#include "ExitCode.h"
#include "FirstFailure.h"
#include "MediaTypeRecord.h"
#include "MixOptions.h"
#include "WavReader.h"
#include "WavWriter.h"

class GraphMembers;
class WavSinkFilter;
struct RunFilters;

// How long the graph may go without any progress (a buffer delivered or output written)
// before the run is given up as failed.
constexpr DWORD kStallTimeoutMilliseconds = 10000;

class MixSession {
public:
    // COM is initialised on the calling thread.
    MixSession(const MixOptions& options, Console& console);
    MixSession(const MixSession&) = delete;
    MixSession& operator=(const MixSession&) = delete;

    // The whole run.
    Outcome Run();

private:
    Outcome OpenInputs();
    // The output may not be either input, under whatever name.
    Outcome CheckOutputIsNoInput() const;
    // The plan, and the output opened once it is known to fit a WAV file.
    Outcome PrepareOutput();
    Outcome MixThroughGraph(IBaseFilter* mixer);
    Outcome MakeFilters(const MediaTypeRecord& type, DeliveryWindow& window, RunFilters& filters);
    Outcome AddFilters(GraphMembers& membership, const RunFilters& filters, IBaseFilter* mixer);
    Outcome ConnectPins(IGraphBuilder* graph, const RunFilters& filters, IBaseFilter* mixer,
                        const MediaTypeRecord& type);
    Outcome ConfigureMixer(IBaseFilter* mixer);
    Outcome RunToEnd(IGraphBuilder* graph, const WavSinkFilter& sink, DeliveryWindow& window);
    // Takes the graph's events until it completes, showing progress; a recorded failure, an
    // abort or a stall of kStallTimeoutMilliseconds ends it sooner.
    Outcome WaitForCompletion(IMediaEvent* events, const WavSinkFilter& sink,
                              const DeliveryWindow& window);
    Outcome FinishOutput();

    const MixOptions& options;
    Console& console;
    WavReader readers[2];
    // Each input as the mix takes it; after the readers, which they read.
    std::unique_ptr<InputFrames> inputs[2];
    bool converted[2] = {false, false};
    WavWriter writer;
    // The output's format: INPUT0's rate and channels, or those asked for.
    WavFormat format;
    DeliveryPlan plan;
    ClipCounter clips;
    FirstFailure failure;
    std::uint64_t startTicks = 0;
    std::string summary;
};

#endif
