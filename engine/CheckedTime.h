// Sums and scalings of time stamps and positions that cannot wrap: a stamp, a segment start or
// a position given by a peer or a host may lie anywhere in the 64-bit range.
#ifndef TARNEX_ENGINE_CHECKEDTIME_H
#define TARNEX_ENGINE_CHECKEDTIME_H

#include <cmath>
#include <cstdint>
#include <limits>

// a + b; false (nothing written) when the sum does not fit.
inline bool CheckedSum(int64_t a, int64_t b, int64_t* sum)
{
    if ((b > 0 && a > std::numeric_limits<int64_t>::max() - b) ||
        (b < 0 && a < std::numeric_limits<int64_t>::min() - b)) {
        return false;
    }
    *sum = a + b;
    return true;
}

// a + b, held at the ends of the range.
inline int64_t SaturatingSum(int64_t a, int64_t b)
{
    int64_t sum = 0;
    if (CheckedSum(a, b, &sum)) {
        return sum;
    }
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

// a - b, held at the ends of the range (b may be the most negative value, which has no
// negation).
inline int64_t SaturatingDifference(int64_t a, int64_t b)
{
    if (b < 0 && a > std::numeric_limits<int64_t>::max() + b) {
        return std::numeric_limits<int64_t>::max();
    }
    if (b > 0 && a < std::numeric_limits<int64_t>::min() + b) {
        return std::numeric_limits<int64_t>::min();
    }
    return a - b;
}

// a x b for b > 0, held at the ends of the range.
inline int64_t SaturatingProduct(int64_t a, int64_t b)
{
    if (b <= 0) {
        return 0;
    }
    if (a > std::numeric_limits<int64_t>::max() / b) {
        return std::numeric_limits<int64_t>::max();
    }
    if (a < std::numeric_limits<int64_t>::min() / b) {
        return std::numeric_limits<int64_t>::min();
    }
    return a * b;
}

// value x scale rounded to the nearest integer; false when it does not fit in 64 bits (or is
// not a number).
inline bool CheckedScale(int64_t value, double scale, int64_t* scaled)
{
    // 2^63: the doubles below it in magnitude all convert to int64_t.
    constexpr double kBeyondInt64 = 9223372036854775808.0;
    const double product = static_cast<double>(value) * scale;
    if (!(std::fabs(product) < kBeyondInt64)) {
        return false;
    }
    *scaled = std::llround(product);
    return true;
}

// value x scale rounded to the nearest integer, held at the ends of the range (0 for not a
// number).
inline int64_t SaturatingScale(int64_t value, double scale)
{
    int64_t scaled = 0;
    if (CheckedScale(value, scale, &scaled)) {
        return scaled;
    }
    const double product = static_cast<double>(value) * scale;
    if (std::isnan(product)) {
        return 0;
    }
    return product > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

#endif
