// Several sines of known frequencies fitted together by least squares: the level of each line in
// resampled audio (the tone, its images and aliases), however close to the tone they lie.
#ifndef TARNEX_TESTS_SIGNAL_TONELINES_H
#define TARNEX_TESTS_SIGNAL_TONELINES_H

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// The peak amplitude of each line a_i cos(omega_i k) + b_i sin(omega_i k), fitted with DC to one
// channel of interleaved values over frames first to first + count (omega in radians per frame,
// in (0, pi), no two alike).
inline std::vector<double> FitToneLines(const int16_t* values, int32_t channels, int32_t channel,
                                        const std::vector<double>& omegas, size_t first,
                                        size_t count)
{
    const size_t lines = omegas.size();
    const size_t unknowns = 2 * lines + 1;
    std::vector<double> m(unknowns * unknowns, 0.0);
    std::vector<double> v(unknowns, 0.0);
    std::vector<std::complex<double>> turn(lines);
    std::vector<std::complex<double>> at(lines);
    std::vector<double> basis(unknowns);
    for (size_t k = first; k < first + count; ++k) {
        const size_t since = k - first;
        for (size_t i = 0; i < lines; ++i) {
            // Rotations, started afresh now and then so that rounding cannot build up.
            if (since % 4096 == 0) {
                at[i] = std::polar(1.0, omegas[i] * static_cast<double>(k));
                turn[i] = std::polar(1.0, omegas[i]);
            }
            basis[2 * i] = at[i].real();
            basis[2 * i + 1] = at[i].imag();
            at[i] *= turn[i];
        }
        basis[2 * lines] = 1.0;
        const double value = static_cast<double>(
            values[k * static_cast<size_t>(channels) + static_cast<size_t>(channel)]);
        for (size_t r = 0; r < unknowns; ++r) {
            for (size_t c = r; c < unknowns; ++c) {
                m[r * unknowns + c] += basis[r] * basis[c];
            }
            v[r] += basis[r] * value;
        }
    }
    for (size_t r = 0; r < unknowns; ++r) {
        for (size_t c = 0; c < r; ++c) {
            m[r * unknowns + c] = m[c * unknowns + r];
        }
    }
    // Gaussian elimination with partial pivoting.
    for (size_t i = 0; i < unknowns; ++i) {
        size_t pivot = i;
        for (size_t r = i + 1; r < unknowns; ++r) {
            if (std::fabs(m[r * unknowns + i]) > std::fabs(m[pivot * unknowns + i])) {
                pivot = r;
            }
        }
        if (pivot != i) {
            for (size_t c = 0; c < unknowns; ++c) {
                std::swap(m[i * unknowns + c], m[pivot * unknowns + c]);
            }
            std::swap(v[i], v[pivot]);
        }
        for (size_t r = i + 1; r < unknowns; ++r) {
            const double f = m[r * unknowns + i] / m[i * unknowns + i];
            for (size_t c = i; c < unknowns; ++c) {
                m[r * unknowns + c] -= f * m[i * unknowns + c];
            }
            v[r] -= f * v[i];
        }
    }
    std::vector<double> x(unknowns);
    for (size_t i = unknowns; i-- > 0;) {
        double s = v[i];
        for (size_t c = i + 1; c < unknowns; ++c) {
            s -= m[i * unknowns + c] * x[c];
        }
        x[i] = s / m[i * unknowns + i];
    }
    std::vector<double> amplitudes(lines);
    for (size_t i = 0; i < lines; ++i) {
        amplitudes[i] = std::hypot(x[2 * i], x[2 * i + 1]);
    }
    return amplitudes;
}

// Where resampling a tone of toneHz from inputRate to outputRate can leave lines besides the tone
// itself: its images n x inputRate +- toneHz, and the tone when it lies above the output's half
// rate, each folded into the output's band. Lines within spacingHz of the tone, of another line,
// of 0 or of the half rate are left out (a fit cannot tell them apart); so is the tone itself
// when it lies below the output's half rate.
inline std::vector<double> ImageFrequencies(double toneHz, double inputRate, double outputRate,
                                            double spacingHz)
{
    const double half = outputRate / 2;
    const auto fold = [&](double hz) {
        const double within = std::fmod(std::fabs(hz), outputRate);
        return within > half ? outputRate - within : within;
    };
    std::vector<double> candidates;
    if (toneHz > half) {
        candidates.push_back(fold(toneHz));
    }
    const int most = static_cast<int>(std::ceil(outputRate / inputRate)) + 2;
    for (int n = 1; n <= most; ++n) {
        candidates.push_back(fold(n * inputRate - toneHz));
        candidates.push_back(fold(n * inputRate + toneHz));
    }
    std::vector<double> lines;
    const double tone = toneHz < half ? toneHz : -1e9;
    for (const double hz : candidates) {
        bool apart = std::fabs(hz - tone) > spacingHz && hz > spacingHz && hz < half - spacingHz;
        for (const double line : lines) {
            apart = apart && std::fabs(hz - line) > spacingHz;
        }
        if (apart) {
            lines.push_back(hz);
        }
    }
    return lines;
}

// The amplitude of the strongest image or alias that ImageFrequencies lists for a tone of toneHz
// resampled from inputRate into the mono output values, fitted together with the tone itself
// where it lies in the output's band (frames [skipped, skipped + fitted)); 1e-9 when it lists
// none. Lines are kept 3 fit bins apart.
inline double StrongestImage(const int16_t* values, double toneHz, double inputRate,
                             double outputRate, size_t skipped, size_t fitted)
{
    const double pi = std::acos(-1.0);
    const double spacingHz = 3 * outputRate / static_cast<double>(fitted);
    const std::vector<double> images = ImageFrequencies(toneHz, inputRate, outputRate, spacingHz);
    std::vector<double> omegas;
    for (const double line : images) {
        omegas.push_back(2 * pi * line / outputRate);
    }
    if (toneHz < outputRate / 2 - spacingHz) {
        omegas.push_back(2 * pi * toneHz / outputRate);
    }
    const std::vector<double> amplitudes = FitToneLines(values, 1, 0, omegas, skipped, fitted);
    double strongest = 1e-9;
    for (size_t i = 0; i < images.size(); ++i) {
        strongest = std::max(strongest, amplitudes[i]);
    }
    return strongest;
}

#endif
