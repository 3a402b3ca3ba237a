#ifndef TARNEX_TESTS_DOUBLES_BUILTPATH_H
#define TARNEX_TESTS_DOUBLES_BUILTPATH_H

#include <string>

// A file of the build, whose Unix path (UTF-8) the build gives, as the Wine prefix sees it: the
// prefix maps the Unix root to drive Z:.
std::wstring BuiltPath(const char* unixPath);

#endif
