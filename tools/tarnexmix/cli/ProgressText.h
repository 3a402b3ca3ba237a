// The lines tarnexmix shows while and after it mixes.
#ifndef TARNEXMIX_PROGRESSTEXT_H
#define TARNEXMIX_PROGRESSTEXT_H

#include "MixSummary.h"
#include "WavFormat.h"

#include <cstdint>
#include <optional>
#include <string>

// "  42% [########            ]  0:03  12.5x real time": frames written of all, time since the
// start, and audio seconds per second of work. Always 60 characters or fewer.
std::string ProgressLine(std::uint64_t framesDone, std::uint64_t framesTotal, double elapsedSeconds,
                         std::uint32_t sampleRate);

// "Mixed 5.500 s (242550 frames, 44100 Hz, 2 channels), peak -1.2 dBFS, 0 values clipped,
// 85.3x real time: out/demo-mix.wav". clippedValues: the values the mix cut at full scale. Where
// an input was converted, "12 clipped in conversion" follows: the values of the inputs beyond full
// scale on their way to 16 bits.
std::string SummaryLine(const WavFormat& format, std::uint64_t frames, const MixSummary& level,
                        std::uint64_t clippedValues, double elapsedSeconds,
                        const std::string& outputPath,
                        std::optional<std::uint64_t> conversionClipped = std::nullopt);

// Audio seconds per second of work; 0 when nothing was timed.
double RealTimeFactor(std::uint64_t frames, std::uint32_t sampleRate, double elapsedSeconds);

#endif
