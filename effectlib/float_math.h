// Small float functions whose rounding and NaN handling the effects rely on.
#pragma once

#include <cmath>

inline float distanceFromOne(float x) { return static_cast<float>(std::fabs(static_cast<double>(x) - 1.0)); }

inline double floorValue(float x) { return std::floor(static_cast<double>(x)); }

// Ties and unordered comparisons give b.
inline float maxOf(float a, float b) { return a > b ? a : b; }
inline float minOf(float a, float b) { return a < b ? a : b; }
