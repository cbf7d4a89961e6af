// The linear knee the level effect and the reverb bend magnitudes with.
#pragma once

#include <cmath>

// Magnitudes up to threshold pass; the stretch from threshold to 1 is mapped
// linearly onto threshold to ceiling and continues on that line above 1.
// A threshold of 1 or more has no stretch to map: magnitudes pass unchanged.
inline float kneeCompress(float x, float threshold, float ceiling) {
    const double a = std::fabs(static_cast<double>(x));
    if (!(a > 0)) return 0.0f;
    const double b = threshold;
    // Both sides are worked out and one is picked, and the sign is copied
    // rather than chosen: branches on audio are mispredicted often.
    const double bent = b + (a - b) * (static_cast<double>(ceiling) - b) / (1.0 - b);
    const double result = a > b && b < 1.0 ? bent : a;
    return static_cast<float>(std::copysign(result, static_cast<double>(x)));
}
