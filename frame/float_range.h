// Keeping products of finite samples finite.
#pragma once

#include <algorithm>
#include <limits>

// A finite product that overflowed becomes the largest float of its sign
// instead of infinity, so curves, knees and sums keep a finite value; NaN
// passes unchanged.
inline float clampToFloatRange(float x) {
    constexpr float largest = std::numeric_limits<float>::max();
    return std::clamp(x, -largest, largest);
}
