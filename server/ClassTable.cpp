// The classes the module serves, the mixer and its property page, and the lookups over class
// tables.
#include "ClassTable.h"

#include "CreateMixerFilter.h"
#include "CreateMixerPropertyPage.h"
#include "tarnexmixer.h"

namespace {

const wchar_t mixerName[] = L"TARNEX Pellanor Filter";
const wchar_t pageName[] = L"TARNEX Mixer Property Page";

// No pins and MERIT_DO_NOT_USE: graphs never pick the mixer on their own.
const FilterSetupData mixerSetup = {&CLSID_TarnexMixer, mixerName, MERIT_DO_NOT_USE, 0, nullptr};

} // namespace

extern const FactoryEntry classTable[] = {
    {mixerName, &CLSID_TarnexMixer, CreateMixerFilter, nullptr, &mixerSetup},
    // Not a filter: class keys only, nothing for the filter mapper.
    {pageName, &CLSID_TarnexMixerPage, CreateMixerPropertyPage, MixerPropertyPageModuleInit,
     nullptr},
};
extern const int classTableCount = static_cast<int>(sizeof(classTable) / sizeof(classTable[0]));

void RunModuleInit(const FactoryEntry* rows, int rowCount, BOOL loading)
{
    for (int index = 0; index < rowCount; ++index) {
        if (rows[index].moduleInit != nullptr) {
            rows[index].moduleInit(loading, rows[index].classId);
        }
    }
}

void RunModuleInit(BOOL loading)
{
    RunModuleInit(classTable, classTableCount, loading);
}

const FactoryEntry* FindFactoryEntry(const FactoryEntry* rows, int rowCount, REFCLSID classId)
{
    for (int index = 0; index < rowCount; ++index) {
        if (IsEqualCLSID(*rows[index].classId, classId)) {
            return &rows[index];
        }
    }
    return nullptr;
}
