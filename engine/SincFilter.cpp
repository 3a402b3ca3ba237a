#include "SincFilter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace {

constexpr int32_t kTapGroup = 16;

double BesselI0(double x)
{
    const double quarterSquare = x * x / 4.0;
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; term > 1e-18 * sum; ++k) {
        term *= quarterSquare / (static_cast<double>(k) * k);
        sum += term;
    }
    return sum;
}

// The filter at scale, distance input frames from the output frame's position (unnormalised).
double Tap(double distance, double scale, double windowNorm)
{
    const double pi = 3.14159265358979323846;
    const double t = distance * scale;
    const double x = t / kSincFullBandHalfTaps;
    if (std::fabs(x) >= 1.0) {
        return 0.0;
    }
    const double window = BesselI0(kSincKaiserBeta * std::sqrt(1.0 - x * x)) * windowNorm;
    const double argument = pi * 2.0 * kSincCutoff * t;
    const double sinc = argument == 0.0 ? 1.0 : std::sin(argument) / argument;
    return sinc * window;
}

} // namespace

int32_t SincHalfTaps(double scale)
{
    // A hair below the exact quotient so that scale 1 needs no more than the full-band taps.
    const auto reach = static_cast<int32_t>(std::ceil(kSincFullBandHalfTaps / scale - 1e-9));
    constexpr int32_t kHalfGroup = kTapGroup / 2;
    return (reach + kHalfGroup - 1) / kHalfGroup * kHalfGroup;
}

int32_t SincPhases(double scale)
{
    return static_cast<int32_t>(std::ceil(kSincFullBandPhases * scale - 1e-9));
}

int64_t SincTableValues(double scale)
{
    return int64_t{SincPhases(scale) + 1} * 2 * SincHalfTaps(scale);
}

int64_t SincMostTableValues(double lowestScale)
{
    // (phases + 1) x taps < (P s + 2) x 2 (H / s + 8) for P phases and H half taps at scale 1,
    // which is convex in s: its largest value lies at one end.
    constexpr double kPhasesAtOne = kSincFullBandPhases;
    constexpr double kHalfTapsAtOne = kSincFullBandHalfTaps;
    const auto bound = [](double s) {
        return (kPhasesAtOne * s + 2.0) * 2.0 * (kHalfTapsAtOne / s + 8.0);
    };
    const double most = std::max(bound(lowestScale), bound(1.0));
    return static_cast<int64_t>(std::ceil(most));
}

void SincTable::Fill(double filterScale, float* values)
{
    scale = filterScale;
    halfTaps = SincHalfTaps(filterScale);
    taps = 2 * halfTaps;
    phases = SincPhases(filterScale);
    rows = values;
    const double windowNorm = 1.0 / BesselI0(kSincKaiserBeta);
    std::vector<double> row(static_cast<size_t>(taps));
    // Row phases - p is row p reversed (the filter is symmetric), so only half are computed.
    for (int32_t p = 0; 2 * p <= phases; ++p) {
        double sum = 0.0;
        for (int32_t i = 0; i < taps; ++i) {
            const double distance = (i - (halfTaps - 1)) - static_cast<double>(p) / phases;
            row[static_cast<size_t>(i)] = Tap(distance, filterScale, windowNorm);
            sum += row[static_cast<size_t>(i)];
        }
        float* const forward = values + static_cast<ptrdiff_t>(p) * taps;
        float* const mirrored = values + static_cast<ptrdiff_t>(phases - p) * taps;
        for (int32_t i = 0; i < taps; ++i) {
            const auto tap = static_cast<float>(row[static_cast<size_t>(i)] / sum);
            forward[i] = tap;
            mirrored[taps - 1 - i] = tap;
        }
    }
}

namespace {

struct FullBandFilter {
    std::vector<float> values;
    SincTable table;

    FullBandFilter() : values(static_cast<size_t>(SincTableValues(1.0))) { table.Fill(1.0, values.data()); }
};

} // namespace

const SincTable& FullBandSincTable()
{
    static const FullBandFilter filter;
    return filter.table;
}
