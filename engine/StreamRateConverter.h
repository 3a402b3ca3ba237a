// A whole stream from one rate to another through the band-limited resampler, exact to the frame.
#ifndef TARNEX_ENGINE_STREAMRATECONVERTER_H
#define TARNEX_ENGINE_STREAMRATECONVERTER_H

#include <cstdint>
#include <vector>

#include "SincResampler.h"

// Output frame k is the input, taken as band-limited, at input frame k x inputRate / outputRate:
// the first output frame lies on the first input frame, with no delay, and once Finish has given
// the tail the output has exactly OutputFrames(frames given) frames, the last lying before the
// input's end. Between, blocks of any size go in and frames come out as with
// SincResampler::Process, with nothing allocated after construction.
//
//     StreamRateConverter converter(channels, 96000, 44100);
//     std::vector<int16_t> room(size_t(converter.MostOutputFrames(kBlock)) * channels);
//     while (read a block of n frames) {
//         for (int32_t done = 0; done < n;) {   // one call takes the block whole; loop anyway
//             int32_t taken = 0;
//             write(room, converter.Convert(block + done * channels, n - done, room, kRoom, &taken));
//             done += taken;
//         }
//     }
//     while (int32_t frames = converter.Finish(room, kRoom)) { write(room, frames); }
class StreamRateConverter {
public:
    // Rates from 1 to kMostRate frames per second; with any other the converter is not Valid and
    // converts nothing. The resampler below filters ratios down to outputRate / inputRate.
    StreamRateConverter(int32_t channels, int32_t inputRate, int32_t outputRate);

    static constexpr int32_t kMostRate = 1 << 30;

    // Frames a stream of inputFrames frames converts to: ceil(inputFrames x outputRate /
    // inputRate), exactly (inputFrames up to 2^62 / outputRate); -1 for rates out of range.
    static int64_t OutputFrames(int64_t inputFrames, int32_t inputRate, int32_t outputRate);

    bool Valid() const { return valid; }
    // Output frames per input frame.
    double Ratio() const { return ratio; }
    int32_t Channels() const { return resampler.Channels(); }
    // Room for this many output frames takes a call's inputFrames whole.
    int32_t MostOutputFrames(int32_t inputFrames) const;
    // The input it holds back before the output frames that need it come out, in input frames.
    int32_t LookAheadFrames() const { return resampler.LookAheadFrames(ratio); }

    // The stream's next inputFrames frames: writes at most outputCapacity frames and returns how
    // many, *consumed (when not null) set to the input frames taken. As SincResampler::Process.
    int32_t Convert(const int16_t* input, int32_t inputFrames, int16_t* output,
                    int32_t outputCapacity, int32_t* consumed);
    // After the stream's last frame: the rest of its output, at most outputCapacity frames a
    // call; 0 once all of it has been given.
    int32_t Finish(int16_t* output, int32_t outputCapacity);
    // Starts a new stream.
    void Restart();

private:
    // Runs the resampler; the frames before the stream's start are left out.
    int32_t Run(const int16_t* input, int32_t inputFrames, int16_t* output, int32_t outputCapacity,
                int32_t* consumed);

    SincResampler resampler;
    bool valid;
    int32_t inputRate;
    int32_t outputRate;
    double ratio;
    // The resampler's first output frames, before the stream's first input frame.
    int64_t leadingFrames = 0;
    int64_t framesToDrop = 0;
    int64_t inputTaken = 0;
    int64_t outputGiven = 0;
    // Silence after the stream, for its tail.
    std::vector<int16_t> silence;
};

#endif
