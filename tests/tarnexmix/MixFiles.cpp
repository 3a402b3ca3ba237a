/*
 * Makes the inputs of the tests and works out independently what the tool must produce from them.
 * A signal is a run of interleaved 16-bit values; noise fills it, WavBytes lays it out as a WAV
 * file in one of several chunk arrangements, and ReadWav turns a finished output back into a
 * signal. ExpectedMix first settles the output length, then shifts each input into a buffer of
 * that length and mixes the two. FirstDifference compares that result with the values read back.
 * Nothing here keeps state between calls, so equal arguments give equal results within a build.
 */
#include "MixFiles.h"

#include <algorithm>
#include <random>

#include "ExactMix.h"
#include "WavReader.h"

// Values are drawn from the whole 16-bit range, so loud pairs that overflow when added do occur,
// and a shift by even one frame changes nearly every value. Zero frames give an empty signal that
// still has its rate and channels.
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
        // The first LIST body has 15 bytes, "junk" 3 and "odd " 1. RIFF aligns chunks to even
        // offsets, so a reader that forgets the padding looks for the next header one byte too
        // early. The LIST after the data must not be taken for samples.
        return RiffFile(
            {{"LIST", {'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 3, 0, 0, 0, 'x', 'y', 0}},
             {"junk", {1, 2, 3}},
             {"fmt ", PcmFormatBody(signal.channels, signal.rate)},
             {"odd ", {9}},
             {"data", samples},
             {"LIST", {'I', 'N', 'F', 'O', 'I', 'C', 'M', 'T', 1, 0, 0, 0, 'z', 0}}});
    case WavLayout::DataBeforeFormat:
        // A reader meets the samples before it knows their format, so it has to note where they
        // are and go on to the format chunk.
        return RiffFile({{"data", samples},
                         {"fact", {0, 0, 0, 0}},
                         {"fmt ", PcmFormatBody(signal.channels, signal.rate)}});
    case WavLayout::Extensible:
        return RiffFile(
            {{"fmt ", ExtensibleFormatBody(signal.channels, signal.rate)}, {"data", samples}});
    }
    return Bytes();
}

// Both inputs must have the same channel count, as input 0's is used for both. Shifts are in
// frames: positive delays an input, negative skips its beginning.
std::vector<std::int16_t> ExpectedMix(const PcmSignal& input0, const PcmSignal& input1,
                                      double gain0, double gain1, std::int64_t shift0Frames,
                                      std::int64_t shift1Frames, const std::string& duration)
{
    // Where the shifted input ends on the output's time line. A skip longer than the input gives
    // 0, not a negative length: 77175 frames shifted by -220500.
    const auto shiftedLength = [](const PcmSignal& input, std::int64_t shiftFrames) {
        return std::max<std::int64_t>(0, static_cast<std::int64_t>(input.Frames()) + shiftFrames);
    };
    const std::int64_t lengths[2] = {shiftedLength(input0, shift0Frames),
                                     shiftedLength(input1, shift1Frames)};
    // Stands for "first" and for every text other than the two below. It is the unshifted length,
    // so delaying input 0 cuts its end and skipping part of it leaves silence at the end.
    std::int64_t frames = static_cast<std::int64_t>(input0.Frames());
    if (duration == "longest") {
        frames = std::max(lengths[0], lengths[1]);
    } else if (duration == "shortest") {
        frames = std::min(lengths[0], lengths[1]);
    }
    const std::size_t count = static_cast<std::size_t>(frames) * input0.channels;
    const std::int64_t channels = input0.channels;
    const auto shifted = [count, channels](const PcmSignal& input, std::int64_t shiftFrames) {
        std::vector<std::int16_t> values(count, 0);
        for (std::size_t i = 0; i < count; ++i) {
            // Shifts count frames but values are indexed singly, hence the factor. In stereo a
            // delay of 2 frames makes value 4 read source 0 and leaves values 0 to 3 silent; a
            // skip of 2 makes value 0 read source 4. The arithmetic is signed because the source
            // may lie before the start.
            const std::int64_t source = static_cast<std::int64_t>(i) - shiftFrames * channels;
            if (source >= 0 && source < static_cast<std::int64_t>(input.values.size())) {
                values[i] = input.values[static_cast<std::size_t>(source)];
            }
        }
        return values;
    };
    const std::vector<std::int16_t> values0 = shifted(input0, shift0Frames);
    const std::vector<std::int16_t> values1 = shifted(input1, shift1Frames);
    std::vector<std::int16_t> mix(count);
    MixExpected(values0.data(), values1.data(), mix.data(), count, gain0, gain1);
    return mix;
}

// True only if the file opens and yields every frame it announces. When opening fails the signal
// is left as it was; after a failed read it may be partly filled.
bool ReadWav(const std::string& path, PcmSignal& signal)
{
    WavReader reader;
    if (reader.Open(path) != WavError::None) {
        return false;
    }
    signal.channels = reader.Info().format.channels;
    signal.rate = reader.Info().format.sampleRate;
    signal.values.resize(static_cast<std::size_t>(reader.Info().frameCount * signal.channels));
    std::size_t framesRead = 0;
    // The frame count is checked as well as the error, so that a read ending early without one
    // does not pass as complete.
    return reader.ReadFrames(signal.values.data(),
                             static_cast<std::size_t>(reader.Info().frameCount),
                             framesRead) == WavError::None &&
           framesRead == reader.Info().frameCount;
}

// The result is an index of values, not frames: in stereo, 5 is the second channel of frame 2. It
// is -1 if both are equal.
long long FirstDifference(const std::vector<std::int16_t>& actual,
                          const std::vector<std::int16_t>& expected)
{
    const std::size_t common = std::min(actual.size(), expected.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (actual[i] != expected[i]) {
            return static_cast<long long>(i);
        }
    }
    // If one is just the beginning of the other, they differ where the shorter ends: lengths 2 and
    // 3 give 2.
    return actual.size() == expected.size() ? -1 : static_cast<long long>(common);
}
