#include "ProcessStart.h"

BOOL StartProcess(const wchar_t* program, wchar_t* commandLine, BOOL inheritHandles, DWORD flags,
                  void* environment, const wchar_t* folder, STARTUPINFOW* startup,
                  PROCESS_INFORMATION* process)
{
    for (int attempt = 0;; ++attempt) {
        if (CreateProcessW(program, commandLine, nullptr, nullptr, inheritHandles, flags,
                           environment, folder, startup, process)) {
            return TRUE;
        }
        if (attempt > 0 || GetLastError() != ERROR_INTERNAL_ERROR) {
            return FALSE;
        }
    }
}
