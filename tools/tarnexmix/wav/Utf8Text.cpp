/*
 * Converts text between UTF-8 and UTF-16 one code point at a time. Both directions empty the
 * output first, build the result in a local string and swap it in only after the last unit has
 * been checked, so a caller sees either the whole conversion or an empty string.
 */
#include "Utf8Text.h"

namespace {

bool IsContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

} // namespace

bool Utf8ToUtf16(const std::string& utf8, std::u16string& utf16)
{
    utf16.clear();
    std::u16string converted;
    // An upper bound: sequences of one to three bytes give one unit, those of four bytes give two.
    converted.reserve(utf8.size());
    const std::size_t size = utf8.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        std::size_t length = 0;
        char32_t codePoint = 0;
        // The lowest code point that needs this sequence length; anything below it is an overlong
        // form. C0 80, for example, decodes to 0, below 0x80.
        char32_t smallest = 0;
        if (lead < 0x80) {
            converted.push_back(static_cast<char16_t>(lead));
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            codePoint = lead & 0x1F;
            smallest = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            codePoint = lead & 0x0F;
            smallest = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            codePoint = lead & 0x07;
            smallest = 0x10000;
        } else {
            // A continuation byte without a lead, or a byte from 0xF8 up.
            return false;
        }
        // Checked before the loop below reads ahead: text ending in E2 82 has 2 bytes left where 3
        // are needed.
        if (size - i < length) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(utf8[i + k]);
            if (!IsContinuation(next)) {
                return false;
            }
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // Lead bytes F5 to F7 pass the pattern test above and are refused here, as they decode to
        // 0x140000 or more.
        if (codePoint < smallest || codePoint > 0x10FFFF ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
            return false;
        }
        if (codePoint >= 0x10000) {
            // U+1F600 has the offset 0xF600: its upper ten bits, 0x3D, give D83D and its lower
            // ten, 0x200, give DE00.
            const char32_t offset = codePoint - 0x10000;
            converted.push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
            converted.push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
        } else {
            converted.push_back(static_cast<char16_t>(codePoint));
        }
        i += length;
    }
    utf16.swap(converted);
    return true;
}

bool Utf16ToUtf8(const std::u16string& utf16, std::string& utf8)
{
    utf8.clear();
    std::string converted;
    converted.reserve(utf16.size());
    const std::size_t size = utf16.size();
    for (std::size_t i = 0; i < size; ++i) {
        char32_t codePoint = utf16[i];
        if (codePoint >= 0xD800 && codePoint <= 0xDBFF) {
            // A high surrogate must be followed at once by a low one; the end of the text is
            // tested first, before the next unit is read.
            if (i + 1 >= size || utf16[i + 1] < 0xDC00 || utf16[i + 1] > 0xDFFF) {
                return false;
            }
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            // The low surrogate has been used up with its partner.
            ++i;
        } else if (codePoint >= 0xDC00 && codePoint <= 0xDFFF) {
            return false;
        }
        if (codePoint < 0x80) {
            converted.push_back(static_cast<char>(codePoint));
        } else if (codePoint < 0x800) {
            converted.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
            converted.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
        } else if (codePoint < 0x10000) {
            // U+20AC splits into 2, 0x02 and 0x2C, giving E2 82 AC.
            converted.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
            converted.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
            converted.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
        } else {
            converted.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
            converted.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
            converted.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
            converted.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
        }
    }
    utf8.swap(converted);
    return true;
}
