// Mapping a normalised parameter (0..1) to a linear gain and to the decibel
// number shown for it, with a per-effect span. Arithmetic is in double
// precision.
#pragma once

#include <emmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>

constexpr double kSpan24 = 24.0;  // -12..+12 on the display
constexpr double kSpan48 = 48.0;  // -24..+24 on the display

// The exponent of the gain law; exact in double for every float x.
inline double gainExponent(float x, double span) {
    return (static_cast<double>(x) - 0.5) * span * static_cast<double>(0.1f);
}

// 10 ^ ((x - 0.5) * span * 0.1f). The displayed number d relates to the gain
// as 10 ^ (d / 10): that law is the one the effects have always had.
inline double gainFromParameter(float x, double span) { return std::pow(10.0, gainExponent(x, span)); }

inline double gainFromParameterOrMute(float x, double span) { return x == 0.0f ? 0.0 : gainFromParameter(x, span); }

inline float decibelsFromParameter(float x, double span) {
    return static_cast<float>((static_cast<double>(x) - 0.5) * span);
}

// 10 ^ e for |e| < 30 within a relative 2^-46 of the true power: 2 ^ (e log2 10)
// split into a whole power of two and the Taylor series of e^y, |y| <= ln 2 / 2,
// to y^13 (the first term left out is below 2^-57). The series is summed in
// pairs and quarters (Estrin's scheme) rather than in one chain of
// multiply-adds, so consecutive frames' powers overlap in the processor.
// Real is double, or a vector of doubles whose every lane does the same
// operations; Whole is the unsigned 64-bit integer of the same shape. The whole power
// of two comes from the bits of t + 1.5 * 2^52, whose low bits hold t
// rounded, which needs no conversion to an integer (the baseline vector unit
// has none for doubles).
template <typename Real, typename Whole>
inline Real nearPowerOfTenOf(Real e) {
    constexpr double kLog2Of10 = 3.321928094887362347870;
    constexpr double kLn2 = 0.693147180559945309417;
    constexpr double kRound = 6755399441055744.0;  // 1.5 * 2^52: adding it rounds to a whole number
    const Real t = e * kLog2Of10;
    const Real shifted = t + kRound;
    const Real whole = shifted - kRound;
    const Real y = (t - whole) * kLn2;
    const Real y2 = y * y;
    const Real y4 = y2 * y2;
    const Real y8 = y4 * y4;
    const Real c01 = 1.0 + y;
    const Real c23 = 1.0 / 2.0 + y * (1.0 / 6.0);
    const Real c45 = 1.0 / 24.0 + y * (1.0 / 120.0);
    const Real c67 = 1.0 / 720.0 + y * (1.0 / 5040.0);
    const Real c89 = 1.0 / 40320.0 + y * (1.0 / 362880.0);
    const Real c1011 = 1.0 / 3628800.0 + y * (1.0 / 39916800.0);
    const Real c1213 = 1.0 / 479001600.0 + y * (1.0 / 6227020800.0);
    const Real low = (c01 + y2 * c23) + y4 * (c45 + y2 * c67);
    const Real high = (c89 + y2 * c1011) + y4 * c1213;
    const Real series = low + y8 * high;
    const Real roundOnly = Real{} + kRound;
    Whole shiftedBits, roundBits;
    std::memcpy(&shiftedBits, &shifted, sizeof shiftedBits);
    std::memcpy(&roundBits, &roundOnly, sizeof roundBits);
    const Whole exponentBits = (shiftedBits - roundBits + 1023) << 52;
    Real scale;
    std::memcpy(&scale, &exponentBits, sizeof scale);
    return series * scale;
}

inline double nearPowerOfTen(double e) { return nearPowerOfTenOf<double, uint64_t>(e); }

// The gain law rounded to a float, exactly as static_cast<float> of
// gainFromParameter gives it, for a fraction of its cost: a close power of
// ten decides the float whenever its error bound holds no float rounding
// boundary, which is all but about one value in 30000; those, and any
// exponent out of the close power's range, take the law itself.
inline float gainFromParameterAsFloat(float x, double span) {
    const double e = gainExponent(x, span);
    if (std::fabs(e) < 30.0) {
        constexpr double kBound = 0x1p-40;  // far above the close power's error and the law's own
        const double near = nearPowerOfTen(e);
        const auto low = static_cast<float>(near * (1.0 - kBound));
        const auto high = static_cast<float>(near * (1.0 + kBound));
        if (low == high) return low;
    }
    return static_cast<float>(std::pow(10.0, e));
}

// static_cast<float>(gainFromParameter(x, span) * sample) for a gain that
// glides: the close power decides the float whenever its error bound around
// the product holds no float rounding boundary; the law's own power is worked
// out only for a sample where it may, at most once a frame. Monotonic
// rounding makes the shortcut exact: the law's double product lies between
// the two bounds, so it rounds to their float when they agree.
class GainTimesSample {
public:
    GainTimesSample(float x, double span) : x(x), span(span), near(nearPowerOfTen(gainExponent(x, span))) {
        // The close power holds for |exponent| < 30, spans up to 48 keep it within 2.4.
    }

    // near: nearPowerOfTen(gainExponent(x, span)), worked out ahead.
    GainTimesSample(float x, double span, double near) : x(x), span(span), near(near) {}

    float operator()(float sample) {
        constexpr double kBound = 0x1p-40;  // far above the close power's error, the law's and the products'
        const double product = near * sample;
        const auto low = static_cast<float>(product * (1.0 - kBound));
        const auto high = static_cast<float>(product * (1.0 + kBound));
        if (low == high) return low;
        return static_cast<float>(lawGain() * sample);
    }

    // The same for the two samples in the low lanes (a frame's left and
    // right), decided together.
    __m128 operator()(__m128 samples) {
        constexpr double kBound = 0x1p-40;
        const __m128d wide = _mm_cvtps_pd(samples);
        const __m128d product = _mm_mul_pd(_mm_set1_pd(near), wide);
        const __m128 low = _mm_cvtpd_ps(_mm_mul_pd(product, _mm_set1_pd(1.0 - kBound)));
        const __m128 high = _mm_cvtpd_ps(_mm_mul_pd(product, _mm_set1_pd(1.0 + kBound)));
        if ((_mm_movemask_ps(_mm_cmpeq_ps(low, high)) & 3) == 3) return low;
        return _mm_cvtpd_ps(_mm_mul_pd(_mm_set1_pd(lawGain()), wide));
    }

    // static_cast<float>(gainFromParameter(x, span) * sample + addend), the
    // addend worked out in double by the caller. The bound covers the close
    // power's error in the product and the two roundings of each side.
    float plus(float sample, double addend) {
        constexpr double kBound = 0x1p-40;
        const double product = near * sample;
        const double sum = product + addend;
        const double bound = kBound * (std::fabs(product) + std::fabs(sum));
        const auto low = static_cast<float>(sum - bound);
        const auto high = static_cast<float>(sum + bound);
        // Bounds either side of 0 may round to -0 and +0, which compare equal.
        if (low == high && std::signbit(low) == std::signbit(high)) return low;
        return static_cast<float>(lawGain() * sample + addend);
    }

private:
    // At most once a frame, and only for a sample the close power cannot decide.
    double lawGain() {
        if (!lawKnown) {
            law = gainFromParameter(x, span);
            lawKnown = true;
        }
        return law;
    }

    float x;
    double span;
    double near;
    double law = 0.0;
    bool lawKnown = false;
};
