// What the mixer's property page writes beside its controls.
#ifndef TARNEX_PAGE_PAGETEXT_H
#define TARNEX_PAGE_PAGETEXT_H

#include <cstdint>
#include <string>

// Shown where a figure cannot be had (an object without the drift interface, a failed call).
extern const wchar_t kNoFigure[];

// The trackbars run from 0 to this; a gain is position / kGainSteps.
constexpr int kGainSteps = 100;

// The nearest position for a gain, within 0 .. kGainSteps.
int GainPosition(double gain);
double GainOfPosition(int position);

std::wstring GainText(int position);     // "0.73"
std::wstring OffsetText(double seconds); // "+0.250 s", "-1.500 s", "0.000 s"
std::wstring RateText(double perSecond); // "44100.0 Hz", kNoFigure for 0 (not measured yet)
std::wstring RatioText(double ratio);    // "1.000021"
std::wstring CountText(int64_t count);   // "12"

#endif
