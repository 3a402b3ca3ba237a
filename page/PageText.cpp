/*
 * Turns the mixer's numbers into the page's slider positions and short texts. Figures that are not
 * usable, or do not fit the buffer, become kNoFigure.
 */
#include "PageText.h"

#include <cmath>
#include <cwchar>

const wchar_t kNoFigure[] = L"\u2014";

namespace {

template <class... Values> std::wstring Formatted(const wchar_t* format, Values... values)
{
    wchar_t text[64];
    // swprintf returns a negative number when the text does not fit in 64 characters, so an
    // absurdly large ratio shows as kNoFigure.
    const int length = std::swprintf(text, sizeof text / sizeof text[0], format, values...);
    return length > 0 ? std::wstring(text, static_cast<size_t>(length)) : std::wstring(kNoFigure);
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
