/*
 * Turns the numbers the mixer's page shows into display text, and the text typed into its fields
 * back into numbers. Figures that are not finite or not measured come out as a dash, and typed
 * text that is not a usable number comes back as nothing, so the caller decides what to tell the
 * user. Both parsers share one trimming helper, which lets them accept a number with or without
 * its unit. No state is kept between calls.
 */
#include "PageText.h"

#include <cerrno>
#include <cmath>
#include <cwchar>
#include <cwctype>

#include "LiveTiming.h"

const wchar_t kNoFigure[] = L"\u2014";
const wchar_t kOffsetsNeedConnectionText[] =
    L"The offsets can be moved once the mixer's output is connected.";
// The limits are spelled out here, so this text has to change together with the constants that
// ParsePassMilliseconds checks against.
const wchar_t kPassNotValidText[] = L"Pass duration: type 10 to 1000 ms, or choose Automatic.";

namespace {

template <class... Values> std::wstring Formatted(const wchar_t* format, Values... values)
{
    // Holds 63 characters and the terminator. swprintf returns a negative count for anything
    // longer, and the dash is then shown instead of a cut-off number. The values go through a
    // variable argument list, so each must have the type its format names.
    wchar_t text[64];
    const int length = std::swprintf(text, sizeof text / sizeof text[0], format, values...);
    return length > 0 ? std::wstring(text, static_cast<size_t>(length)) : std::wstring(kNoFigure);
}

// The text without the spaces around it and without the unit after the number, if it is there;
// nothing when what is left is empty.
std::optional<std::wstring> NumberPart(const std::wstring& text, const std::wstring& unit)
{
    size_t first = 0;
    size_t end = text.size();
    while (first < end && std::iswspace(text[first])) {
        ++first;
    }
    while (end > first && std::iswspace(text[end - 1])) {
        --end;
    }
    // The size test comes first, as the unsigned subtraction would wrap for text shorter than the
    // unit. "+0.250 s" loses the s and then the space, leaving "+0.250"; "s" alone leaves nothing.
    if (end - first >= unit.size() && text.compare(end - unit.size(), unit.size(), unit) == 0) {
        end -= unit.size();
        while (end > first && std::iswspace(text[end - 1])) {
            --end;
        }
    }
    if (end == first) {
        return std::nullopt;
    }
    return text.substr(first, end - first);
}

} // namespace

int GainPosition(double gain)
{
    if (!(gain > 0.0)) {
        return 0; // also a gain that is not a number
    }
    if (gain >= 1.0) {
        return kGainSteps;
    }
    // Rounds to the nearest step: 0.734 gives 73, and 0.996 gives 100.
    return static_cast<int>(std::lround(gain * kGainSteps));
}

double GainOfPosition(int position)
{
    return static_cast<double>(position) / kGainSteps;
}

std::wstring GainText(int position)
{
    return Formatted(L"%.2f", GainOfPosition(position));
}

std::wstring OffsetText(double seconds)
{
    // No sign on zero, whether it came as 0.0 or -0.0.
    if (std::fabs(seconds) < 0.0005) {
        return L"0.000 s";
    }
    return Formatted(L"%+.3f s", seconds);
}

std::wstring RateText(double perSecond)
{
    // 0 until the input has been measured.
    return std::isfinite(perSecond) && perSecond > 0.0 ? Formatted(L"%.1f Hz", perSecond)
                                                       : std::wstring(kNoFigure);
}

std::wstring RatioText(double ratio)
{
    return std::isfinite(ratio) ? Formatted(L"%.6f", ratio) : std::wstring(kNoFigure);
}

std::wstring CountText(int64_t count)
{
    return std::to_wstring(count);
}

std::wstring PassText(int32_t milliseconds)
{
    return std::to_wstring(milliseconds);
}

std::wstring LatencyText(int64_t units)
{
    return Formatted(L"%.1f ms", static_cast<double>(units) / 10000.0);
}

std::wstring LiveText(bool live)
{
    return live ? L"Yes" : L"No";
}

std::optional<double> ParseSeconds(const std::wstring& text)
{
    const std::optional<std::wstring> number = NumberPart(text, L"s");
    if (!number) {
        return std::nullopt;
    }
    wchar_t* end = nullptr;
    errno = 0;
    const double seconds = std::wcstod(number->c_str(), &end);
    // Only a plain decimal number: no hexadecimal, "inf" or "nan" spellings.
    const bool plain = number->find_first_not_of(L"+-.0123456789eE") == std::wstring::npos;
    // wcstod must have used up the whole text: "1.5-2" stops after 1.5 and is refused. ERANGE
    // catches numbers such as 1e999.
    if (!plain || end != number->c_str() + number->size() || errno == ERANGE ||
        !std::isfinite(seconds)) {
        return std::nullopt;
    }
    return seconds;
}

std::optional<int32_t> ParsePassMilliseconds(const std::wstring& text)
{
    const std::optional<std::wstring> number = NumberPart(text, L"ms");
    // Digits only, so a sign or a fraction is refused, and at most four of them, so wcstol cannot
    // overflow. "0020" passes as 20.
    if (!number || number->find_first_not_of(L"0123456789") != std::wstring::npos ||
        number->size() > 4) {
        return std::nullopt;
    }
    const long milliseconds = std::wcstol(number->c_str(), nullptr, 10);
    if (milliseconds < kShortestPassMilliseconds || milliseconds > kLongestPassMilliseconds) {
        return std::nullopt;
    }
    return static_cast<int32_t>(milliseconds);
}

std::wstring OffsetNotValidText(int input)
{
    return L"Input " + std::to_wstring(input) +
           L" offset: type seconds, as +0.5 (delayed) or -1.25 (its start dropped).";
}

std::wstring OffsetTooLargeText(int input, double dropSeconds, double offsetSeconds)
{
    return L"Input " + std::to_wstring(input) + L" holds less than the " +
           Formatted(L"%.3f s", dropSeconds) + L" its new offset drops: it stays at " +
           OffsetText(offsetSeconds) + L".";
}

std::wstring RefusalText(const wchar_t* what, long result)
{
    return L"The mixer refused " + std::wstring(what) +
           Formatted(L" (0x%08lx).", static_cast<unsigned long>(result));
}
