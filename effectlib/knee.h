// The linear knee the level effect and the reverb bend magnitudes with.
#pragma once

#include <cmath>

#include "effectlib/lanes.h"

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

// kneeCompress on the two channels of a frame at once, in the two lanes of
// one register: each lane's arithmetic and rounding are kneeCompress's.
// Floats in and out are in the low two lanes.
inline lanes::Floats4 kneeCompressPair(lanes::Floats4 x, float threshold, float ceiling) {
    using namespace lanes;
    const Doubles2 wide = widen(x);
    const Doubles2 a = magnitude(wide);
    const Doubles2 b = Doubles2::all(threshold);
    const Doubles2 bent =
        b + (a - b) * Doubles2::all(static_cast<double>(ceiling) - threshold) / Doubles2::all(1.0 - threshold);
    const Mask2 useBent = threshold < 1.0f ? greater(a, b) : noLanes();
    const Doubles2 withSign = copySign(select(useBent, bent, a), wide);
    // Zero and NaN give +0.
    return narrow(keepWhere(greater(a, Doubles2::zero()), withSign));
}
