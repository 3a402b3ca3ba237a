/*
 * Keeps the state of the last SetupWithMapper call in static fields that outlive a test, so a test
 * calls Reset first to set the answer and drop earlier records.
 */
#include "SetupWithMapperStub.h"

#include "SetupWithMapper.h"

HRESULT SetupWithMapperStub::answer = S_OK;
int SetupWithMapperStub::calls = 0;
const FilterSetupData* SetupWithMapperStub::lastSetup = nullptr;
bool SetupWithMapperStub::lastMapperGiven = false;
BOOL SetupWithMapperStub::lastRegistering = FALSE;

void SetupWithMapperStub::Reset(HRESULT newAnswer)
{
    answer = newAnswer;
    calls = 0;
    lastSetup = nullptr;
    lastMapperGiven = false;
    lastRegistering = FALSE;
}

HRESULT SetupWithMapper(const FilterSetupData* setup, IFilterMapper* mapper, BOOL registering)
{
    ++SetupWithMapperStub::calls;
    // Only the pointer is kept, so the setup data must outlive any later look through lastSetup.
    SetupWithMapperStub::lastSetup = setup;
    SetupWithMapperStub::lastMapperGiven = mapper != nullptr;
    SetupWithMapperStub::lastRegistering = registering;
    return SetupWithMapperStub::answer;
}
