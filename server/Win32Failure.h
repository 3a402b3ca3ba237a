#ifndef TARNEX_SERVER_WIN32FAILURE_H
#define TARNEX_SERVER_WIN32FAILURE_H

#include <windows.h>

// The HRESULT of a Win32 error code (0x80070000 | code). A call that failed without saying why
// still fails: code 0 becomes E_FAIL, never S_OK.
inline HRESULT Win32Failure(DWORD code)
{
    return code == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(code);
}

#endif
