// What the mixer's property page writes beside its controls.
#ifndef TARNEX_PAGE_PAGETEXT_H
#define TARNEX_PAGE_PAGETEXT_H

#include <cstdint>
#include <optional>
#include <string>

// Shown where a figure cannot be had (an object without the drift interface, a failed call).
extern const wchar_t kNoFigure[];

// The trackbars run from 0 to this; a gain is position / kGainSteps.
constexpr int kGainSteps = 100;

// The nearest position for a gain, within 0 .. kGainSteps.
int GainPosition(double gain);
double GainOfPosition(int position);

std::wstring GainText(int position);         // "0.73"
std::wstring OffsetText(double seconds);     // "+0.250 s", "-1.500 s", "0.000 s"
std::wstring RateText(double perSecond);     // "44100.0 Hz", kNoFigure for 0 (not measured yet)
std::wstring RatioText(double ratio);        // "1.000021"
std::wstring CountText(int64_t count);       // "12"
std::wstring PassText(int32_t milliseconds); // "20"
std::wstring LatencyText(int64_t units);     // 100 ns units as "1010.0 ms"
std::wstring LiveText(bool live);            // "Yes", "No"

// Why Apply left an edit unapplied, as the page says it.
extern const wchar_t kOffsetsNeedConnectionText[];
extern const wchar_t kPassNotValidText[];
std::wstring OffsetNotValidText(int input);
// The input holds less than dropSeconds, so it stays at offsetSeconds.
std::wstring OffsetTooLargeText(int input, double dropSeconds, double offsetSeconds);
// "The mixer refused the gain (0x80070057)."
std::wstring RefusalText(const wchar_t* what, long result);

// What the user typed: seconds, with an optional sign and " s" after them ("+0.250 s", "-1.5",
// "2s"); nothing for any other text or a value that is not finite.
std::optional<double> ParseSeconds(const std::wstring& text);
// Whole milliseconds from 10 to 1000 (the pass durations one can set), with an optional " ms"
// after them; nothing for any other text.
std::optional<int32_t> ParsePassMilliseconds(const std::wstring& text);

#endif
