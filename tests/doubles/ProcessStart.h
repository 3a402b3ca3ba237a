#ifndef TARNEX_TESTS_DOUBLES_PROCESSSTART_H
#define TARNEX_TESTS_DOUBLES_PROCESSSTART_H

#include <windows.h>

// CreateProcessW for the tests that run programs. Under heavy parallel load Wine itself now and
// then fails to start a process (measured: 2 of about 1,800 starts by 14 test processes at once,
// each with ERROR_INTERNAL_ERROR, before any of the program ran); such a start is made once more,
// and says so on the standard error.
// Every other failure, and a second one, is returned as CreateProcessW gives it (FALSE, with the
// last error set).
BOOL StartProcess(const wchar_t* program, wchar_t* commandLine, BOOL inheritHandles, DWORD flags,
                  void* environment, const wchar_t* folder, STARTUPINFOW* startup,
                  PROCESS_INFORMATION* process);

#endif
