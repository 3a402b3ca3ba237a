// Test inputs for tarnexmix and the mix they must give.
#ifndef TARNEXMIX_TESTS_MIXFILES_H
#define TARNEXMIX_TESTS_MIXFILES_H

#include <cstdint>
#include <string>
#include <vector>

#include "TestFiles.h"

struct PcmSignal {
    std::uint16_t channels = 2;
    std::uint32_t rate = 44100;
    std::vector<std::int16_t> values;

    std::uint64_t Frames() const { return values.size() / channels; }
};

// Pseudo-random values over the whole range, different for each seed: a frame dropped,
// repeated or moved anywhere shows in a comparison.
PcmSignal NoiseSignal(std::uint16_t channels, std::uint32_t rate, std::uint64_t frames,
                      std::uint32_t seed);

enum class WavLayout {
    Plain,            // fmt, data
    ExtraChunks,      // LIST and odd-sized chunks around fmt and data
    DataBeforeFormat, // data first, then fmt
    Extensible,       // WAVE_FORMAT_EXTENSIBLE with the PCM subformat
};

Bytes WavBytes(const PcmSignal& signal, WavLayout layout = WavLayout::Plain);

// What tarnexmix must write (MixOfShiftedStreams): output frame t mixes input0[t - shift0] and
// input1[t - shift1], where a shift is a delay in frames (negative: a skip) and frames outside an
// input are silence. `duration` is the tool's option: "first", "longest" or "shortest".
std::vector<std::int16_t> ExpectedMix(const PcmSignal& input0, const PcmSignal& input1,
                                      double gain0, double gain1, std::int64_t shift0Frames,
                                      std::int64_t shift1Frames,
                                      const std::string& duration = "first");

// The output file as the core's reader sees it; false when it cannot be read.
bool ReadWav(const std::string& path, PcmSignal& signal);

// The index of the first value that differs, or -1.
long long FirstDifference(const std::vector<std::int16_t>& actual,
                          const std::vector<std::int16_t>& expected);

#endif
