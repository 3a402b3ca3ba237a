// The identifiers of the property page's controls (GetDlgCtrlID), for whoever drives the page.
#ifndef TARNEX_PAGE_PAGECONTROLS_H
#define TARNEX_PAGE_PAGECONTROLS_H

constexpr int kGainSliderIds[2] = {1001, 1002};
constexpr int kGainTextIds[2] = {1011, 1012};
constexpr int kOffsetTextIds[2] = {1021, 1022};
constexpr int kMethodFramesId = 1031;
constexpr int kMethodBandLimitedId = 1032;
constexpr int kRateTextIds[2] = {1041, 1042};
constexpr int kRatioTextId = 1051;
constexpr int kRepeatedTextId = 1052;
constexpr int kDroppedTextId = 1053;

#endif
