// Text between the platform's wide strings and tarnexmix's UTF-8.
#ifndef TARNEXMIX_WINDOWSTEXT_H
#define TARNEXMIX_WINDOWSTEXT_H

#include <windows.h>

#include <string>
#include <vector>

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf8Of(const std::wstring& wide);
// UTF-8 to UTF-16; false for text that is not valid UTF-8.
bool WideOf(const std::string& utf8, std::wstring& wide);

// The system's message for a result code ("Access is denied."), without the line break; empty
// when the system has none.
std::string SystemText(HRESULT result);
// The result's name or number with the system's message, as the tool reports failures.
std::string DescribeHResult(HRESULT result);

// The program's arguments after its name, as UTF-8, from the wide command line.
std::vector<std::string> Utf8Arguments();

#endif
