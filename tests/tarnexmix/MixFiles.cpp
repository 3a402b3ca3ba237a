/*
 * Makes the sample data and WAV images the tests feed to the tool, and reads back and compares
 * what it wrote. A PcmSignal from NoiseSignal goes two ways: through WavBytes into the bytes of an
 * input file, and through ExpectedMix into the samples the output must hold. ReadWav then loads
 * the real output into another PcmSignal, and FirstDifference sets the two sample lists against
 * each other. Sample values are interleaved throughout, so counts and shifts given in frames are
 * multiplied by the channel count.
 */
#include "MixFiles.h"

#include <algorithm>
#include <random>

#include "ShiftedStreams.h"
#include "WavReader.h"

// The generator starts from the seed alone, so a repeated call with the same arguments gives the
// same signal. 70000 stereo frames give 140000 values, drawn in one sequence across both channels,
// so left and right differ too.
PcmSignal NoiseSignal(std::uint16_t channels, std::uint32_t rate, std::uint64_t frames,
                      std::uint32_t seed)
{
    PcmSignal signal;
    signal.channels = channels;
    signal.rate = rate;
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(-32768, 32767);
    signal.values.resize(static_cast<std::size_t>(frames * channels));
    for (std::int16_t& sample : signal.values) {
        sample = static_cast<std::int16_t>(value(random));
    }
    return signal;
}

Bytes WavBytes(const PcmSignal& signal, WavLayout layout)
{
    const Bytes samples = SampleBytes(signal.values);
    switch (layout) {
    case WavLayout::Plain:
        return RiffFile({{"fmt ", PcmFormatBody(signal.channels, signal.rate)}, {"data", samples}});
    case WavLayout::ExtraChunks:
        // Bodies of 15, 3 and 1 bytes come before the samples. RIFF starts chunks at even offsets,
        // so a reader must allow for padding as well as the stated size.
        return RiffFile(
            {{"LIST", {'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 3, 0, 0, 0, 'x', 'y', 0}},
             {"junk", {1, 2, 3}},
             {"fmt ", PcmFormatBody(signal.channels, signal.rate)},
             {"odd ", {9}},
             {"data", samples},
             {"LIST", {'I', 'N', 'F', 'O', 'I', 'C', 'M', 'T', 1, 0, 0, 0, 'z', 0}}});
    case WavLayout::DataBeforeFormat:
        return RiffFile({{"data", samples},
                         {"fact", {0, 0, 0, 0}},
                         {"fmt ", PcmFormatBody(signal.channels, signal.rate)}});
    case WavLayout::Extensible:
        return RiffFile(
            {{"fmt ", ExtensibleFormatBody(signal.channels, signal.rate)}, {"data", samples}});
    }
    return Bytes();
}

std::vector<std::int16_t> ExpectedMix(const PcmSignal& input0, const PcmSignal& input1,
                                      double gain0, double gain1, std::int64_t shift0Frames,
                                      std::int64_t shift1Frames, const std::string& duration)
{
    // Any other text, "first" included, leaves the length at First.
    MixLength length = MixLength::First;
    if (duration == "longest") {
        length = MixLength::Longest;
    } else if (duration == "shortest") {
        length = MixLength::Shortest;
    }
    // Input0's channel count scales both shifts, so the inputs must agree in it: a shift of 100
    // stereo frames becomes 200 values.
    const std::int64_t channels = input0.channels;
    return MixOfShiftedStreams({input0.values, shift0Frames * channels, gain0},
                               {input1.values, shift1Frames * channels, gain1}, length);
}

bool ReadWav(const std::string& path, PcmSignal& signal)
{
    WavReader reader;
    if (reader.Open(path) != WavError::None) {
        return false;
    }
    signal.channels = reader.Info().format.channels;
    signal.rate = reader.Info().format.sampleRate;
    // ReadFrames writes straight into this buffer, so it must have its full size first. A failure
    // after this point leaves signal already changed.
    signal.values.resize(static_cast<std::size_t>(reader.Info().frameCount * signal.channels));
    std::size_t framesRead = 0;
    return reader.ReadFrames(signal.values.data(),
                             static_cast<std::size_t>(reader.Info().frameCount),
                             framesRead) == WavError::None &&
           framesRead == reader.Info().frameCount;
}

long long FirstDifference(const std::vector<std::int16_t>& actual,
                          const std::vector<std::int16_t>& expected)
{
    const std::size_t common = std::min(actual.size(), expected.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (actual[i] != expected[i]) {
            return static_cast<long long>(i);
        }
    }
    // When one list is the start of the other, the shorter length is the answer: {1, 2, 3} against
    // {1, 2} gives 2.
    return actual.size() == expected.size() ? -1 : static_cast<long long>(common);
}
