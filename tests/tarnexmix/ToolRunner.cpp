/*
 * Starts a program with its output captured, waits for it up to a time limit, and gives the tests
 * the paths of the built binaries. RunTool and RunProgram both end in RunOnce, which quotes the
 * arguments, builds the environment, creates the pipes and starts the child. Two threads then
 * drain the pipes while the calling thread waits. A ToolResult collects the outcome, and started
 * and finished must be checked to know which of its other fields mean something.
 */
#include "ToolRunner.h"

#include <string>
#include <thread>

#include "UniqueResource.h"

namespace {

// Quoted so that CommandLineToArgvW and the C runtime give the argument back unchanged.
std::wstring Quote(const std::wstring& argument)
{
    // Backslashes are held back until the next character shows whether they need doubling, which
    // is only the case before a quote.
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t character : argument) {
        if (character == L'\\') {
            ++backslashes;
            continue;
        }
        if (character == L'"') {
            // Doubled backslashes stay literal and the extra one escapes the quote: one backslash
            // before a quote becomes three.
            quoted.append(backslashes * 2 + 1, L'\\');
        } else {
            quoted.append(backslashes, L'\\');
        }
        backslashes = 0;
        quoted += character;
    }
    // The closing quote follows these, so a trailing backslash, as in C:\dir\, is doubled to keep
    // it from escaping that quote.
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

// This process's environment block with entries added, in the form CreateProcessW takes.
std::vector<wchar_t> EnvironmentBlock(const std::vector<std::wstring>& added)
{
    std::vector<wchar_t> block;
    wchar_t* const current = GetEnvironmentStringsW();
    for (const wchar_t* entry = current; entry != nullptr && *entry != L'\0';
         entry += wcslen(entry) + 1) {
        // The + 1 copies each entry's terminator, which separates it from the next.
        block.insert(block.end(), entry, entry + wcslen(entry) + 1);
    }
    if (current != nullptr) {
        FreeEnvironmentStringsW(current);
    }
    for (const std::wstring& entry : added) {
        block.insert(block.end(), entry.c_str(), entry.c_str() + entry.size() + 1);
    }
    // An empty string after the last entry marks the end of the block.
    block.push_back(L'\0');
    return block;
}

// Everything the pipe carries, with the C runtime's text-mode line ends made plain.
void ReadAll(HANDLE pipe, std::string& text)
{
    char buffer[4096];
    DWORD count = 0;
    // Once the last write end is closed and the pipe is empty, ReadFile fails and the loop ends.
    while (ReadFile(pipe, buffer, sizeof buffer, &count, nullptr) && count > 0) {
        text.append(buffer, count);
    }
    std::string plain;
    // Done after all reading, so a pair split between two reads is still found. A '\r' without
    // '\n' after it stays.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            plain += text[i];
        }
    }
    text.swap(plain);
}

ToolResult RunOnce(const std::wstring& program, const std::vector<std::string>& arguments,
                   const std::wstring& folder, const std::vector<std::wstring>& environment,
                   DWORD timeoutMs)
{
    ToolResult result;
    SECURITY_ATTRIBUTES inherit = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    UniqueHandle outRead, outWrite, errRead, errWrite;
    if (!CreatePipe(outRead.Receive(), outWrite.Receive(), &inherit, 0) ||
        !CreatePipe(errRead.Receive(), errWrite.Receive(), &inherit, 0)) {
        result.startError = GetLastError();
        return result;
    }
    // The pipes were created with both ends inheritable. The child needs only the write ends, so
    // the read ends are kept out of it.
    SetHandleInformation(outRead.Get(), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead.Get(), HANDLE_FLAG_INHERIT, 0);
    // Reading from NUL gives end of file at once, so a child that reads its standard input does
    // not wait for a keyboard.
    const UniqueHandle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         &inherit, OPEN_EXISTING, 0, nullptr));

    std::wstring commandLine = Quote(program);
    for (const std::string& argument : arguments) {
        commandLine += L" " + Quote(Wide(argument));
    }
    std::vector<wchar_t> environmentBlock = EnvironmentBlock(environment);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.Get();
    startup.hStdOutput = outWrite.Get();
    startup.hStdError = errWrite.Get();
    PROCESS_INFORMATION process = {};
    // CreateProcessW may modify the command line, so it gets a writable buffer. Naming the program
    // separately avoids a search for it, and an empty folder means this process's current
    // directory.
    if (!CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE,
                        CREATE_UNICODE_ENVIRONMENT, environmentBlock.data(),
                        folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
        result.startError = GetLastError();
        return result;
    }
    result.started = true;
    const UniqueHandle thread(process.hThread);
    const UniqueHandle child(process.hProcess);
    // Only the child holds the write ends now: reading ends when it does.
    outWrite.Reset();
    errWrite.Reset();
    // Both pipes are drained during the wait: a child that fills one blocks until somebody reads
    // it, and would otherwise run into the time limit. Each thread writes only its own string.
    std::thread outReader([&] { ReadAll(outRead.Get(), result.out); });
    std::thread errReader([&] { ReadAll(errRead.Get(), result.err); });
    result.waitResult = WaitForSingleObject(child.Get(), timeoutMs);
    result.finished = result.waitResult == WAIT_OBJECT_0;
    if (!result.finished) {
        // Taken before TerminateProcess, which could replace the last error.
        result.waitError = GetLastError();
        TerminateProcess(child.Get(), 1000);
        // Termination is asynchronous. Waiting for it makes sure that the exit code below is
        // final, normally the 1000 given above.
        WaitForSingleObject(child.Get(), INFINITE);
    }
    GetExitCodeProcess(child.Get(), &result.exitCode);
    // The readers refer to result and the pipe handles, so they must end before this function
    // returns.
    outReader.join();
    errReader.join();
    return result;
}

} // namespace

std::string Utf8(const std::wstring& wide)
{
    // The first call measures and the second converts. The size is passed explicitly, so no
    // terminator is counted; an empty string measures 0 and comes back empty.
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), &text[0], length,
                        nullptr, nullptr);
    return text;
}

std::wstring Wide(const std::string& utf8)
{
    // Measured first, as in Utf8, because the lengths differ: an accented letter can take two
    // bytes but one wchar_t.
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), static_cast<int>(utf8.size()), &text[0], length);
    return text;
}

std::wstring ToolPath()
{
    return BuiltPath(TARNEX_TOOL_PATH);
}

std::wstring BesideDllPath()
{
    const std::wstring tool = ToolPath();
    // The + 1 keeps the backslash: C:\out\tool.exe gives C:\out\tarnexmixer.dll.
    return tool.substr(0, tool.find_last_of(L'\\') + 1) + L"tarnexmixer.dll";
}

std::wstring BuiltDllPath()
{
    return BuiltPath(TARNEX_DLL_PATH);
}

std::wstring BrokenMixerPath()
{
    return BuiltPath(TARNEX_BROKEN_MIXER_PATH);
}

std::wstring ToneGeneratorPath()
{
    return BuiltPath(TARNEX_TONE_PATH);
}

ToolResult RunProgram(const std::wstring& program, const std::vector<std::string>& arguments,
                      const std::wstring& folder, const std::vector<std::wstring>& environment,
                      DWORD timeoutMs)
{
    return RunOnce(program, arguments, folder, environment, timeoutMs);
}

std::string DescribeUnfinished(const ToolResult& result)
{
    // Meant for a result whose finished is false. Without a started process there was no wait, so
    // only startError has something to tell.
    if (!result.started) {
        return "did not start, error " + std::to_string(result.startError);
    }
    return "the wait gave " + std::to_string(result.waitResult) + ", last error " +
           std::to_string(result.waitError);
}

ToolResult RunTool(const std::vector<std::string>& arguments,
                   const std::vector<std::wstring>& environment)
{
    return RunProgram(ToolPath(), arguments, std::wstring(), environment);
}
