// Small float functions whose rounding and NaN handling the effects rely on.
#pragma once

#include <emmintrin.h>

#include <cmath>
#include <limits>

#include "frame/frame_loop.h"

inline float distanceFromOne(float x) { return static_cast<float>(std::fabs(static_cast<double>(x) - 1.0)); }

inline double floorValue(float x) { return std::floor(static_cast<double>(x)); }

// Ties and unordered comparisons give b.
inline float maxOf(float a, float b) { return a > b ? a : b; }
inline float minOf(float a, float b) { return a < b ? a : b; }

// clampToFloatRange on each lane: the operands are in the order that lets
// NaN through, as std::clamp does.
inline __m128 clampLanesToFloatRange(__m128 x) {
    constexpr float largest = std::numeric_limits<float>::max();
    return _mm_min_ps(_mm_set1_ps(largest), _mm_max_ps(_mm_set1_ps(-largest), x));
}

// The low two lanes as a frame's left and right samples.
inline StereoSample stereoSampleOfLanes(__m128 lanes) {
    return {_mm_cvtss_f32(lanes), _mm_cvtss_f32(_mm_shuffle_ps(lanes, lanes, _MM_SHUFFLE(1, 1, 1, 1)))};
}
