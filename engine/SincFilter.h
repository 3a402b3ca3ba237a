// The band-limited resampler's low-pass: a Kaiser-windowed sinc, tabulated phase by phase.
#ifndef TARNEX_ENGINE_SINCFILTER_H
#define TARNEX_ENGINE_SINCFILTER_H

#include <cstdint>

// The filter at scale 1 (ratios from kFullBandRatio up): flat within 0.05 dB up to 0.4542 of the
// input rate (20.03 kHz at 44.1 kHz), at least 109 dB down from 0.495 on, so that the images of
// everything below the input's half rate land in the stopband. Below kFullBandRatio the same
// filter is stretched in time by 1 / scale, scale = ratio / kFullBandRatio, so that its stopband
// starts at the output's half rate instead.
constexpr int32_t kSincFullBandHalfTaps = 72;
constexpr double kFullBandRatio = 0.99;
// Cycles per input frame at scale 1, midway between the passband's edge and the stopband's.
constexpr double kSincCutoff = 0.47;
constexpr double kSincKaiserBeta = 11.0;
// Tabulated phases per input frame at scale 1 (fewer at lower scales, in proportion, since the
// signal the filter lets through is slower there); between two, taps are interpolated linearly,
// which errs by at most about -108 dB at the passband's edge.
constexpr int32_t kSincFullBandPhases = 512;

// Half the taps of the filter at scale (0, 1]: enough for the stretched window, rounded up so
// that the taps come in whole groups of 16 for the vector kernels.
int32_t SincHalfTaps(double scale);
// Tabulated phases at scale.
int32_t SincPhases(double scale);
// Values SincTable::Fill writes at scale, and the most it writes at any scale from lowestScale
// up to 1.
int64_t SincTableValues(double scale);
int64_t SincMostTableValues(double lowestScale);

// Row p (0 to phases) holds the taps for an output frame p / phases of an input frame past the
// frame its tap halfTaps - 1 reads; each row sums to 1, so no phase changes the gain at low
// frequencies.
struct SincTable {
    const float* rows = nullptr;
    int32_t taps = 0;
    int32_t halfTaps = 0;
    int32_t phases = 0;
    double scale = 0.0;

    // Tabulates the filter at scale into values (SincTableValues(scale) of them) and points rows
    // at them.
    void Fill(double filterScale, float* values);
};

// The table at scale 1, shared by all resamplers and made once.
const SincTable& FullBandSincTable();

#endif
