// Small float functions whose rounding and NaN handling the effects rely on.
#pragma once

#include <cmath>
#include <limits>

#include "effectlib/lanes.h"
#include "frame/frame_loop.h"

inline float distanceFromOne(float x) { return static_cast<float>(std::fabs(static_cast<double>(x) - 1.0)); }

inline double floorValue(float x) { return std::floor(static_cast<double>(x)); }

// Ties and unordered comparisons give b.
inline float maxOf(float a, float b) { return a > b ? a : b; }
inline float minOf(float a, float b) { return a < b ? a : b; }

// clampToFloatRange on each lane: the operands are in the order that lets
// NaN through, as std::clamp does.
inline lanes::Floats4 clampLanesToFloatRange(lanes::Floats4 x) {
    constexpr float largest = std::numeric_limits<float>::max();
    return lanes::minOf(lanes::Floats4::all(largest), lanes::maxOf(lanes::Floats4::all(-largest), x));
}

// The low two lanes as a frame's left and right samples.
inline StereoSample stereoSampleOfLanes(lanes::Floats4 x) { return {lanes::first(x), lanes::second(x)}; }
