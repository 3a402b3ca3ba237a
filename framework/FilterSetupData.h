// A filter's registration record, shared by the framework and the server.
#ifndef TARNEX_FRAMEWORK_FILTERSETUPDATA_H
#define TARNEX_FRAMEWORK_FILTERSETUPDATA_H

#include <windows.h>
#include <strmif.h>

// What the filter mapper is told about one filter.
struct FilterSetupData {
    const CLSID* classId;
    const wchar_t* name;
    DWORD merit;
    UINT pinCount;
    const REGFILTERPINS* pins;
};

#endif
