// Running the built tarnexmix.exe (and other programs) as child processes, with their output
// captured, for the end-to-end tests.
#ifndef TARNEXMIX_TESTS_TOOLRUNNER_H
#define TARNEXMIX_TESTS_TOOLRUNNER_H

#include <windows.h>

#include <string>
#include <vector>

#include "BuiltPath.h"

struct ToolResult {
    bool started = false;
    DWORD startError = 0;  // why it did not start (a Win32 error)
    bool finished = false; // within the timeout
    DWORD waitResult = 0;  // the wait for its end, and the last error when it did not finish
    DWORD waitError = 0;
    DWORD exitCode = 0;
    std::string out; // standard output
    std::string err; // standard error
};

std::wstring ToolPath();          // tarnexmix.exe
std::wstring BesideDllPath();     // tarnexmixer.dll beside it
std::wstring BuiltDllPath();      // tarnexmixer.dll as the server build makes it
std::wstring BrokenMixerPath();   // the test's misbehaving mixer DLL
std::wstring ToneGeneratorPath(); // tarnextone.exe

// Runs program with the UTF-8 arguments (quoted as the C runtime splits them), in `folder`
// (empty: this process's), with `environment` entries ("NAME=value") added to this process's.
// Standard input is empty.
ToolResult RunProgram(const std::wstring& program, const std::vector<std::string>& arguments,
                      const std::wstring& folder = std::wstring(),
                      const std::vector<std::wstring>& environment = {}, DWORD timeoutMs = 120000);

// Why a run did not finish: its start's error, or the wait's result and last error.
std::string DescribeUnfinished(const ToolResult& result);

// tarnexmix with these arguments.
ToolResult RunTool(const std::vector<std::string>& arguments,
                   const std::vector<std::wstring>& environment = {});

std::string Utf8(const std::wstring& wide);
std::wstring Wide(const std::string& utf8);

#endif
