// The identifiers of the property page's controls (GetDlgCtrlID), for whoever drives the page.
#ifndef TARNEX_PAGE_PAGECONTROLS_H
#define TARNEX_PAGE_PAGECONTROLS_H

constexpr int kGainSliderIds[2] = {1001, 1002};
constexpr int kGainTextIds[2] = {1011, 1012};
// Edit fields: each input's offset, shown as "+0.250 s" and typed in seconds.
constexpr int kOffsetTextIds[2] = {1021, 1022};
constexpr int kMethodFramesId = 1031;
constexpr int kMethodBandLimitedId = 1032;
constexpr int kRateTextIds[2] = {1041, 1042};
constexpr int kRatioTextId = 1051;
constexpr int kRepeatedTextId = 1052;
constexpr int kDroppedTextId = 1053;
// The live mode's three radio buttons, in IMixerLive's order of its values.
constexpr int kLiveAutomaticId = 1061;
constexpr int kLiveOnId = 1062;
constexpr int kLiveOffId = 1063;
// The pass duration: a check box for automatic, and an edit field in milliseconds that shows the
// duration in force.
constexpr int kPassAutomaticId = 1071;
constexpr int kPassEditId = 1072;
constexpr int kLiveNowTextId = 1081;
constexpr int kLatencyTextId = 1082;
constexpr int kGapTextIds[2] = {1091, 1092};
constexpr int kLateTextIds[2] = {1093, 1094};
// Why the last Apply left an edit unapplied; empty otherwise.
constexpr int kMessageTextId = 1099;

#endif
