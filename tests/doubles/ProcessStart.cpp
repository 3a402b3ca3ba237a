/*
 * Starts a process through CreateProcessW and repeats the call at most once, for one particular
 * error.
 */
#include "ProcessStart.h"

#include <cstdio>

BOOL StartProcess(const wchar_t* program, wchar_t* commandLine, BOOL inheritHandles, DWORD flags,
                  void* environment, const wchar_t* folder, STARTUPINFOW* startup,
                  PROCESS_INFORMATION* process)
{
    for (int attempt = 0;; ++attempt) {
        if (CreateProcessW(program, commandLine, nullptr, nullptr, inheritHandles, flags,
                           environment, folder, startup, process)) {
            return TRUE;
        }
        // Read before anything else can overwrite it. On the FALSE path no further call is made,
        // so the caller still finds the same last error.
        const DWORD error = GetLastError();
        if (attempt > 0 || error != ERROR_INTERNAL_ERROR) {
            return FALSE;
        }
        // Said, not hidden: a run that needs this often shows it in the test's output.
        std::fprintf(stderr, "the platform failed to start %ls (error %lu); starting it again\n",
                     program, static_cast<unsigned long>(error));
        std::fflush(stderr);
    }
}
