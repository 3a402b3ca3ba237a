// The mixer's settings as its IPersistStream saves and loads them, for the page's tests and
// its picture.
#ifndef TARNEX_TESTS_PAGE_MIXERSETTINGSACCESS_H
#define TARNEX_TESTS_PAGE_MIXERSETTINGSACCESS_H

#include <windows.h>
#include <unknwn.h>

#include "SettingsRecord.h"

// What the mixer would save now; *settings is written only on success.
HRESULT SavedSettings(IUnknown* mixer, MixerSettings* settings);
// Loads settings into the mixer as from a saved graph.
HRESULT LoadSettings(IUnknown* mixer, const MixerSettings& settings);
// Settings worth showing: gains apart, input 0 delayed, input 1 started late, band-limited.
MixerSettings ExampleSettings();

#endif
