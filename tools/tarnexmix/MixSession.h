// One run of tarnexmix: reads the inputs, builds the filter graph (a source per input, the
// mixer, a sink writing the output), drives it to a complete mix and writes the output file.
#ifndef TARNEXMIX_MIXSESSION_H
#define TARNEXMIX_MIXSESSION_H

#include <windows.h>
#include <strmif.h>

#include <wrl/client.h>

#include <cstdint>
#include <functional>
#include <string>

#include "Console.h"
#include "DeliveryGate.h"
#include "DeliveryPlan.h"
#include "ExitCode.h"
#include "FirstFailure.h"
#include "MixOptions.h"
#include "WavReader.h"
#include "WavWriter.h"
#include "tarnexmixer.h"

class WavSinkFilter;

// How long the graph may go without any progress (a buffer delivered or output written)
// before the run is given up as failed.
constexpr DWORD kStallTimeoutMilliseconds = 10000;

class MixSession {
public:
    // COM is initialised on the calling thread.
    MixSession(const MixOptions& options, Console& console);
    MixSession(const MixSession&) = delete;
    MixSession& operator=(const MixSession&) = delete;

    // The whole run; on failure `message` says what went wrong.
    ExitCode Run(std::string& message);

private:
    ExitCode OpenInputs(std::string& message);
    ExitCode MixThroughGraph(IBaseFilter* mixer, std::string& message);
    // The pre-roll, the delays, then the mix until the sink has every frame.
    ExitCode Drive(IMixerControl* control, DeliveryGate& gate, const WavSinkFilter& sink,
                   std::string& message);
    // Polls `done` (given a wait in milliseconds) until it holds, showing progress; false, with
    // code and message, on a recorded failure or when nothing moves for kStallTimeoutMilliseconds.
    bool WaitFor(const std::function<bool(DWORD)>& done, const DeliveryGate& gate,
                 const WavSinkFilter& sink, ExitCode& code, std::string& message);

    const MixOptions& options;
    Console& console;
    WavReader readers[2];
    WavWriter writer;
    DeliveryPlan plan;
    FirstFailure failure;
    std::uint64_t startTicks = 0;
    std::uint64_t lastShownTicks = 0;
    std::string summary;
};

#endif
