// One-pole DC-blocking filter with its pole fixed at 0.9999.
#pragma once

#include <cmath>
#include <cstdint>

#include "frame/float_range.h"

struct DcBlocker {
    float previousInput = 0.0f;
    float previousOutput = 0.0f;

    // frameCounter <= 0 passes x through and leaves the state as it was.
    float filter(float x, int32_t frameCounter) {
        if (frameCounter <= 0) return x;
        const double y = ((0.9999 * previousOutput) + x) - previousInput;
        previousInput = x;
        previousOutput = static_cast<float>(y);
        // A NaN or infinity would stay in the state for good: start afresh so
        // the next finite input gives finite output again.
        if (!std::isfinite(previousOutput)) previousInput = previousOutput = 0.0f;
        // The sum of two near-largest samples can overflow a float.
        return clampToFloatRange(static_cast<float>(y));
    }
};
