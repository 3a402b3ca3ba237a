/*
 * Builds a sink filter around one input pin that starts out accepting audio of any kind, until
 * AcceptOnly replaces the answers and pattern.
 */
#include "TestSinkFilter.h"

#include <uuids.h>

TestSinkFilter::TestSinkFilter()
    : TestStreamFilter(CLSID_TarnexTestSinkFilter), input(AddInputPin(L"In"))
{
    AM_MEDIA_TYPE audio;
    ClearType(&audio);
    audio.majortype = MEDIATYPE_Audio;
    AcceptOnly(audio);
    input->checkReadyToReceive = true;
}

TestSinkFilter::~TestSinkFilter() = default;

void TestSinkFilter::AcceptOnly(const AM_MEDIA_TYPE& pattern)
{
    input->accepting.ClearAnswers();
    input->accepting.SetPattern(pattern);
}
