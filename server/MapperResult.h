// How the filter mappers' answers are read.
#ifndef TARNEX_SERVER_MAPPERRESULT_H
#define TARNEX_SERVER_MAPPERRESULT_H

#include <windows.h>

// The filter mappers answer "file not found" for an entry that is not there; removing or replacing
// such an entry has nothing to undo, so it counts as success.
inline HRESULT MapperResult(HRESULT result)
{
    return result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ? S_OK : result;
}

#endif
