// Mapping a normalised parameter (0..1) to a linear gain and to the decibel
// number shown for it, with a per-effect span, plus the small numeric helpers
// the effects share. Arithmetic is in double precision.
#pragma once

#include <cmath>

#include "frame/float_range.h"

constexpr double kSpan24 = 24.0;  // -12..+12 on the display
constexpr double kSpan48 = 48.0;  // -24..+24 on the display

// 10 ^ ((x - 0.5) * span * 0.1f). The displayed number d relates to the gain
// as 10 ^ (d / 10): that law is the one the effects have always had.
inline double gainFromParameter(float x, double span) {
    const double exponent = (static_cast<double>(x) - 0.5) * span * static_cast<double>(0.1f);
    return std::pow(10.0, exponent);
}

inline double gainFromParameterOrMute(float x, double span) { return x == 0.0f ? 0.0 : gainFromParameter(x, span); }

inline float decibelsFromParameter(float x, double span) {
    return static_cast<float>((static_cast<double>(x) - 0.5) * span);
}

inline float distanceFromOne(float x) { return static_cast<float>(std::fabs(static_cast<double>(x) - 1.0)); }

inline double floorValue(float x) { return std::floor(static_cast<double>(x)); }

// Ties and unordered comparisons give b.
inline float maxOf(float a, float b) { return a > b ? a : b; }
inline float minOf(float a, float b) { return a < b ? a : b; }

// Magnitudes up to threshold pass; the stretch from threshold to 1 is mapped
// linearly onto threshold to ceiling and continues on that line above 1.
// A threshold of 1 or more has no stretch to map: magnitudes pass unchanged.
inline float kneeCompress(float x, float threshold, float ceiling) {
    const bool negative = x < 0;
    const double a = std::fabs(static_cast<double>(x));
    if (!(a > 0)) return 0.0f;
    const double b = threshold;
    double result = a;
    if (a > b && b < 1.0) result = b + (a - b) * (static_cast<double>(ceiling) - b) / (1.0 - b);
    return static_cast<float>(negative ? -result : result);
}
