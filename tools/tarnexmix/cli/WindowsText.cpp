/*
 * Carries text between Windows' UTF-16 and the UTF-8 used elsewhere in the tool, for the arguments
 * and for system messages. DescribeHResult joins the system's text with the table of known
 * results.
 */
#include "WindowsText.h"

#include <shellapi.h>

#include "ResultNames.h"
#include "Utf8Text.h"

std::string Utf8Of(const std::wstring& wide)
{
    std::u16string utf16(wide.begin(), wide.end());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        const char16_t unit = utf16[i];
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        // A valid pair is kept and stepped over as a whole; a surrogate without its partner
        // becomes U+FFFD. So D83D DE00 stays, while D83D before a letter is replaced.
        if (high && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
            ++i;
        } else if (high || low) {
            utf16[i] = 0xFFFD;
        }
    }
    std::string utf8;
    Utf16ToUtf8(utf16, utf8);
    return utf8;
}

bool WideOf(const std::string& utf8, std::wstring& wide)
{
    std::u16string utf16;
    if (!Utf8ToUtf16(utf8, utf16)) {
        wide.clear();
        return false;
    }
    wide.assign(utf16.begin(), utf16.end());
    return true;
}

std::string SystemText(HRESULT result)
{
    wchar_t* buffer = nullptr;
    // Windows allocates the buffer, hence the cast address and the LocalFree below. IGNORE_INSERTS
    // is needed because no arguments are passed for placeholders such as %1.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(result), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr) {
        return std::string();
    }
    std::wstring text(buffer, length);
    LocalFree(buffer);
    // Drops the line break and full stop, as DescribeResult puts the text in parentheses.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                             text.back() == L'.')) {
        text.pop_back();
    }
    return Utf8Of(text);
}

std::vector<std::string> Utf8Arguments()
{
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** const list = CommandLineToArgvW(GetCommandLineW(), &count);
    if (list == nullptr) {
        return arguments;
    }
    for (int i = 1; i < count; ++i) {
        arguments.push_back(Utf8Of(list[i]));
    }
    // The list and its strings are one block, so a single call frees both.
    LocalFree(list);
    return arguments;
}

std::string DescribeHResult(HRESULT result)
{
    return DescribeResult(static_cast<std::uint32_t>(result), SystemText(result));
}
