// Mapping a normalised parameter (0..1) to a linear gain and to the decibel
// number shown for it, with a per-effect span. Arithmetic is in double
// precision.
#pragma once

#include <cmath>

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
