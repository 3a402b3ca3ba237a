// The engine core's output over an output pin's streaming calls: a pass's buffer is a media
// sample, acquired from the pin's allocator, filled in place and forwarded downstream.
#ifndef TARNEX_ENGINE_SAMPLEOUTPUT_H
#define TARNEX_ENGINE_SAMPLEOUTPUT_H

#include <windows.h>
#include <strmif.h>

#include <wrl/client.h>

#include "PassOutput.h"
#include "StreamingOutput.h"

class SampleOutput final : public PassOutput {
public:
    // The pin must stay until the mixing thread has ended.
    void Attach(StreamingOutput& pin) { output = &pin; }

    // An empty buffer, asked without times and with flags 0.
    bool Acquire() override;
    // Sets the buffer's stream times, as a sync point, with the discontinuity flag when it
    // begins a new stream.
    void Stamp(const PassStamps& stamps) override;
    // The acquired buffer's data, when it holds values values.
    int16_t* Room(int32_t values) override;
    bool Deliver(int32_t values) override;
    void Release() override;
    void EndOfStream() override;
    void BeginFlush() override;
    void EndFlush() override;

private:
    StreamingOutput* output = nullptr;
    // Between Acquire and Deliver or Release; the mixing thread's alone.
    Microsoft::WRL::ComPtr<IMediaSample> sample;
};

#endif
