// The linear knee the level effect and the reverb bend magnitudes with.
#pragma once

#include <emmintrin.h>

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

// kneeCompress on the two channels of a frame at once, in the two lanes of
// one register: each lane's arithmetic and rounding are kneeCompress's.
// Floats in and out are in the low two lanes.
inline __m128 kneeCompressPair(__m128 x, float threshold, float ceiling) {
    const __m128d signBit = _mm_set1_pd(-0.0);
    const __m128d wide = _mm_cvtps_pd(x);
    const __m128d a = _mm_andnot_pd(signBit, wide);
    const __m128d b = _mm_set1_pd(threshold);
    const __m128d bent =
        _mm_add_pd(b, _mm_div_pd(_mm_mul_pd(_mm_sub_pd(a, b), _mm_set1_pd(static_cast<double>(ceiling) - threshold)),
                                 _mm_set1_pd(1.0 - threshold)));
    const __m128d useBent = threshold < 1.0f ? _mm_cmpgt_pd(a, b) : _mm_setzero_pd();
    const __m128d result = _mm_or_pd(_mm_and_pd(useBent, bent), _mm_andnot_pd(useBent, a));
    const __m128d withSign = _mm_or_pd(_mm_andnot_pd(signBit, result), _mm_and_pd(signBit, wide));
    // Zero and NaN give +0.
    const __m128d positive = _mm_cmpgt_pd(a, _mm_setzero_pd());
    return _mm_cvtpd_ps(_mm_and_pd(positive, withSign));
}
