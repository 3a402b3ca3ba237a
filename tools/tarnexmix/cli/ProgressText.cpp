/*
 * Formats the text that describes a running or a finished mix. ProgressLine and SummaryLine
 * assemble their lines from small helpers that print into fixed buffers. Both take their speed
 * from RealTimeFactor, where 0 means that no speed is known and that part of the line is left out.
 */
#include "ProgressText.h"

#include <cmath>
#include <cstdio>

namespace {

std::string Printed(const char* format, double first, double second = 0.0)
{
    // A format with a single conversion may be used, since printf ignores surplus arguments;
    // snprintf cuts the result at 95 characters.
    char text[96];
    std::snprintf(text, sizeof text, format, first, second);
    return text;
}

std::string ElapsedText(double seconds)
{
    // Fractions are dropped and minutes do not carry into hours: 75.9 gives " 1:15" and 3600 gives
    // "60:00".
    const long long whole = seconds > 0.0 ? static_cast<long long>(seconds) : 0;
    char text[32];
    std::snprintf(text, sizeof text, "%2lld:%02lld", whole / 60, whole % 60);
    return text;
}

std::string SpeedText(double factor)
{
    if (factor <= 0.0) {
        return "";
    }
    return Printed(factor < 10.0 ? "%.2fx real time" : "%.1fx real time", factor);
}

} // namespace

double RealTimeFactor(std::uint64_t frames, std::uint32_t sampleRate, double elapsedSeconds)
{
    // The negated comparison also catches NaN. Otherwise, 480000 frames at 48000 Hz done in 2
    // seconds give 10 / 2 = 5.
    if (sampleRate == 0 || !(elapsedSeconds > 0.0)) {
        return 0.0;
    }
    return static_cast<double>(frames) / static_cast<double>(sampleRate) / elapsedSeconds;
}

std::string ProgressLine(std::uint64_t framesDone, std::uint64_t framesTotal, double elapsedSeconds,
                         std::uint32_t sampleRate)
{
    constexpr int kBarWidth = 20;
    // Capped at 1 so that `filled` cannot exceed kBarWidth, which would turn the count of spaces
    // negative and then into a huge size. An empty mix counts as complete.
    const double fraction =
        framesTotal == 0
            ? 1.0
            : static_cast<double>(framesDone < framesTotal ? framesDone : framesTotal) /
                  static_cast<double>(framesTotal);
    const int filled = static_cast<int>(fraction * kBarWidth);
    // Rounding down keeps 99.6% from reading as 100%. For 150 of 400 frames the line shows 37% and
    // 7 of the 20 marks.
    std::string line = Printed("%4.0f%% [", std::floor(fraction * 100.0));
    line += std::string(static_cast<std::size_t>(filled), '#');
    line += std::string(static_cast<std::size_t>(kBarWidth - filled), ' ');
    line += "] " + ElapsedText(elapsedSeconds);
    const std::string speed = SpeedText(RealTimeFactor(framesDone, sampleRate, elapsedSeconds));
    if (!speed.empty()) {
        line += "  " + speed;
    }
    return line;
}

std::string SummaryLine(const WavFormat& format, std::uint64_t frames, const MixSummary& level,
                        std::uint64_t clippedValues, double elapsedSeconds,
                        const std::string& outputPath,
                        std::optional<std::uint64_t> conversionClipped)
{
    const double seconds = format.sampleRate == 0 ? 0.0
                                                  : static_cast<double>(frames) /
                                                        static_cast<double>(format.sampleRate);
    std::string line = Printed("Mixed %.3f s", seconds);
    line += " (" + std::to_string(frames) + (frames == 1 ? " frame, " : " frames, ") +
            std::to_string(format.sampleRate) + " Hz, " + std::to_string(format.channels) +
            (format.channels == 1 ? " channel)" : " channels)");
    // Tested first because the peak of silence, or of no values, is -infinity in dB.
    if (level.PeakValue() == 0) {
        line += ", silent";
    } else {
        // A peak just below full scale would read "-0.0".
        const double peak = level.PeakDbfs();
        line += Printed(", peak %.1f dBFS", peak > -0.05 ? 0.0 : peak);
    }
    line += ", " + std::to_string(clippedValues) +
            (clippedValues == 1 ? " value clipped" : " values clipped");
    // A missing count leaves this part out, while a count of 0 is still printed.
    if (conversionClipped) {
        line += ", " + std::to_string(*conversionClipped) + " clipped in conversion";
    }
    const std::string speed = SpeedText(RealTimeFactor(frames, format.sampleRate, elapsedSeconds));
    if (!speed.empty()) {
        line += ", " + speed;
    }
    line += ": " + outputPath;
    return line;
}
