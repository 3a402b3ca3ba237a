// A least-squares sine fit for measuring resampled audio: amplitude, phase, and what is left.
#ifndef TARNEX_TESTS_SIGNAL_SINEFIT_H
#define TARNEX_TESTS_SIGNAL_SINEFIT_H

#include <cmath>
#include <cstddef>
#include <cstdint>

// a cos(omega k) + b sin(omega k) + dc, fitted to one channel of interleaved values.
struct SineFit {
    double cosine = 0.0;
    double sine = 0.0;
    double dc = 0.0;
    // Signal to noise and distortion: everything the fit leaves counts against it.
    double sinadDb = 0.0;

    // The fitted wave is R cos(omega k + Phase()).
    double Phase() const { return std::atan2(-sine, cosine); }
};

// Over frames first to first + count of channel (of channels per frame); omega in radians per
// frame.
inline SineFit FitSine(const int16_t* values, int32_t channels, int32_t channel, double omega,
                       size_t first, size_t count)
{
    const auto at = [&](size_t k) {
        return static_cast<double>(
            values[k * static_cast<size_t>(channels) + static_cast<size_t>(channel)]);
    };
    double m[3][3] = {};
    double v[3] = {};
    for (size_t k = first; k < first + count; ++k) {
        const double t = omega * static_cast<double>(k);
        const double basis[3] = {std::cos(t), std::sin(t), 1.0};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                m[i][j] += basis[i] * basis[j];
            }
            v[i] += basis[i] * at(k);
        }
    }
    // Gaussian elimination; the system is small and well conditioned.
    for (int i = 0; i < 3; ++i) {
        for (int r = i + 1; r < 3; ++r) {
            const double f = m[r][i] / m[i][i];
            for (int j = i; j < 3; ++j) {
                m[r][j] -= f * m[i][j];
            }
            v[r] -= f * v[i];
        }
    }
    double x[3];
    for (int i = 2; i >= 0; --i) {
        double s = v[i];
        for (int j = i + 1; j < 3; ++j) {
            s -= m[i][j] * x[j];
        }
        x[i] = s / m[i][i];
    }
    double residual = 0.0;
    for (size_t k = first; k < first + count; ++k) {
        const double t = omega * static_cast<double>(k);
        const double e = at(k) - (x[0] * std::cos(t) + x[1] * std::sin(t) + x[2]);
        residual += e * e;
    }
    SineFit fit;
    fit.cosine = x[0];
    fit.sine = x[1];
    fit.dc = x[2];
    const double signal = (x[0] * x[0] + x[1] * x[1]) / 2;
    fit.sinadDb = 10 * std::log10(signal / (residual / static_cast<double>(count)));
    return fit;
}

#endif
