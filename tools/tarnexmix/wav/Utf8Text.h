// Conversion between UTF-8 (the tool's file names and messages) and UTF-16 (the platform's wide
// strings), strict both ways: malformed input is refused, never guessed at.
#ifndef TARNEXMIX_UTF8TEXT_H
#define TARNEXMIX_UTF8TEXT_H

#include <string>

// Converts UTF-8 to UTF-16. Refuses overlong forms, encoded surrogates, code points above
// U+10FFFF and cut-off sequences; on failure `utf16` is left empty.
bool Utf8ToUtf16(const std::string& utf8, std::u16string& utf16);

// Converts UTF-16 to UTF-8. Refuses unpaired surrogates; on failure `utf8` is left empty.
bool Utf16ToUtf8(const std::u16string& utf16, std::string& utf8);

#endif
