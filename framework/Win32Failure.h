// A Win32 error as a failure HRESULT, never as success.
#ifndef TARNEX_FRAMEWORK_WIN32FAILURE_H
#define TARNEX_FRAMEWORK_WIN32FAILURE_H

#include <windows.h>

// The HRESULT of a Win32 error code (0x80070000 | code). A call that failed without saying why
// still fails: code 0 becomes E_FAIL, never S_OK.
inline HRESULT Win32Failure(DWORD code)
{
    return code == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(code);
}

// The calling thread's last error as a failure: for a platform call that has just failed.
inline HRESULT LastErrorFailure()
{
    return Win32Failure(GetLastError());
}

#endif
