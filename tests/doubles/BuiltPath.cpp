/*
 * Converts a UTF-8 path to UTF-16 in two passes, one to measure and one to fill, then puts it on
 * drive Z:.
 */
#include "BuiltPath.h"

#include <windows.h>

#include <algorithm>

std::wstring BuiltPath(const char* unixPath)
{
    const int length = MultiByteToWideChar(CP_UTF8, 0, unixPath, -1, nullptr, 0);
    // The length includes the terminator: 0 is a failed conversion, 1 an empty path, and "/a"
    // gives 3.
    if (length <= 1) {
        return std::wstring();
    }
    std::wstring path(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, unixPath, -1, &path[0], length);
    path.resize(static_cast<size_t>(length - 1));
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return L"Z:" + path;
}
