// tarnexmix: mixes two WAV files through the TARNEX mixer filter in a real filter graph.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <new>
#include <string>

#include "ComApartment.h"
#include "Console.h"
#include "ExitCode.h"
#include "MixOptions.h"
#include "MixSession.h"
#include "WindowsText.h"

namespace {

int Exit(ExitCode code)
{
    return static_cast<int>(code);
}

int RunProgram()
{
    MixOptions options;
    std::string message;
    const ExitCode parsed = ParseArguments(Utf8Arguments(), options, message);
    if (parsed != ExitCode::Ok) {
        Console(false).Error(message);
        return Exit(parsed);
    }
    if (options.helpRequested) {
        std::fputs(HelpText().c_str(), stdout);
        return Exit(ExitCode::Ok);
    }
    if (options.versionRequested) {
        std::fputs("tarnexmix " TARNEX_VERSION "\n", stdout);
        return Exit(ExitCode::Ok);
    }
    Console console(options.quiet);
    // The multithreaded apartment for the program's life: the graph's threads and ours call into
    // the filters freely, and no message loop is needed.
    const ComApartment apartment(COINIT_MULTITHREADED);
    if (!apartment.Initialized()) {
        console.Error("COM could not be initialised");
        return Exit(ExitCode::InternalError);
    }
    MixSession session(options, console);
    const Outcome outcome = session.Run();
    if (outcome.Failed()) {
        console.Error(outcome.message);
    }
    return Exit(outcome.code);
}

} // namespace

int main()
{
    try {
        return RunProgram();
    } catch (const std::bad_alloc&) {
        std::fputs("tarnexmix: out of memory\n", stderr);
    } catch (...) {
        std::fputs("tarnexmix: internal error\n", stderr);
    }
    return Exit(ExitCode::InternalError);
}
