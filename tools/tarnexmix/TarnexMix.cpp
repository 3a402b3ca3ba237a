// tarnexmix: mixes two WAV files through the TARNEX mixer filter in a real filter graph.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <new>
#include <string>

#include "Console.h"
#include "ExitCode.h"
#include "MixOptions.h"
#include "MixSession.h"
#include "WindowsText.h"

namespace {

// The multithreaded apartment for the program's life: the graph's threads and ours call into
// the filters freely, and no message loop is needed.
class ComApartment {
public:
    ComApartment() : result(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~ComApartment()
    {
        if (SUCCEEDED(result)) {
            CoUninitialize();
        }
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    HRESULT Result() const { return result; }

private:
    const HRESULT result;
};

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
    Console console(options.quiet);
    const ComApartment apartment;
    if (FAILED(apartment.Result())) {
        console.Error("COM could not be initialised");
        return Exit(ExitCode::InternalError);
    }
    MixSession session(options, console);
    const ExitCode code = session.Run(message);
    if (code != ExitCode::Ok) {
        console.Error(message);
    }
    return Exit(code);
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
