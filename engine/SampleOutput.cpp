/*
 * Carries one pass's buffer through its life: Acquire obtains a sample, Stamp and Room prepare it,
 * and Deliver or Release ends the hold on it. Deliver uses the sample and the pin unchecked, so it
 * must follow a successful Acquire.
 */
#include "SampleOutput.h"

bool SampleOutput::Acquire()
{
    return output != nullptr &&
           SUCCEEDED(output->AcquireBuffer(sample.ReleaseAndGetAddressOf(), nullptr, nullptr, 0)) &&
           sample;
}

void SampleOutput::Stamp(const PassStamps& stamps)
{
    if (!sample) {
        return;
    }
    // SetTime takes pointers to non-const times, hence the local copies.
    REFERENCE_TIME start = stamps.start;
    REFERENCE_TIME stop = stamps.stop;
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(TRUE);
    sample->SetDiscontinuity(stamps.discontinuity ? TRUE : FALSE);
}

int16_t* SampleOutput::Room(int32_t values)
{
    BYTE* data = nullptr;
    // GetSize is in bytes, two per value: 960 values need at least 1920.
    if (!sample || FAILED(sample->GetPointer(&data)) || data == nullptr ||
        sample->GetSize() < static_cast<long>(values) * 2) {
        return nullptr;
    }
    return reinterpret_cast<int16_t*>(data);
}

bool SampleOutput::Deliver(int32_t values)
{
    sample->SetActualDataLength(values * 2);
    const bool delivered = SUCCEEDED(output->ForwardSample(sample.Get()));
    // Let go even when forwarding failed, so no sample stays held after the call.
    sample.Reset();
    return delivered;
}

void SampleOutput::Release()
{
    sample.Reset();
}

void SampleOutput::EndOfStream()
{
    if (output != nullptr) {
        output->ForwardEndOfStream();
    }
}

void SampleOutput::BeginFlush()
{
    if (output != nullptr) {
        output->ForwardBeginFlush();
    }
}

void SampleOutput::EndFlush()
{
    if (output != nullptr) {
        output->ForwardEndFlush();
    }
}
