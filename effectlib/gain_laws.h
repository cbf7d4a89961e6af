// Mapping a normalised parameter (0..1) to a linear gain and to the decibel
// number shown for it, with a per-effect span. Arithmetic is in double
// precision.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "effectlib/lanes.h"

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

// 2 ^ (j / 64) for j = 0..63, each rounded to the nearest double.
inline constexpr double kTwoToSixtyFourths[64] = {
    0x1.0000000000000p+0, 0x1.02c9a3e778061p+0, 0x1.059b0d3158574p+0, 0x1.0874518759bc8p+0, 0x1.0b5586cf9890fp+0,
    0x1.0e3ec32d3d1a2p+0, 0x1.11301d0125b51p+0, 0x1.1429aaea92de0p+0, 0x1.172b83c7d517bp+0, 0x1.1a35beb6fcb75p+0,
    0x1.1d4873168b9aap+0, 0x1.2063b88628cd6p+0, 0x1.2387a6e756238p+0, 0x1.26b4565e27cddp+0, 0x1.29e9df51fdee1p+0,
    0x1.2d285a6e4030bp+0, 0x1.306fe0a31b715p+0, 0x1.33c08b26416ffp+0, 0x1.371a7373aa9cbp+0, 0x1.3a7db34e59ff7p+0,
    0x1.3dea64c123422p+0, 0x1.4160a21f72e2ap+0, 0x1.44e086061892dp+0, 0x1.486a2b5c13cd0p+0, 0x1.4bfdad5362a27p+0,
    0x1.4f9b2769d2ca7p+0, 0x1.5342b569d4f82p+0, 0x1.56f4736b527dap+0, 0x1.5ab07dd485429p+0, 0x1.5e76f15ad2148p+0,
    0x1.6247eb03a5585p+0, 0x1.6623882552225p+0, 0x1.6a09e667f3bcdp+0, 0x1.6dfb23c651a2fp+0, 0x1.71f75e8ec5f74p+0,
    0x1.75feb564267c9p+0, 0x1.7a11473eb0187p+0, 0x1.7e2f336cf4e62p+0, 0x1.82589994cce13p+0, 0x1.868d99b4492edp+0,
    0x1.8ace5422aa0dbp+0, 0x1.8f1ae99157736p+0, 0x1.93737b0cdc5e5p+0, 0x1.97d829fde4e50p+0, 0x1.9c49182a3f090p+0,
    0x1.a0c667b5de565p+0, 0x1.a5503b23e255dp+0, 0x1.a9e6b5579fdbfp+0, 0x1.ae89f995ad3adp+0, 0x1.b33a2b84f15fbp+0,
    0x1.b7f76f2fb5e47p+0, 0x1.bcc1e904bc1d2p+0, 0x1.c199bdd85529cp+0, 0x1.c67f12e57d14bp+0, 0x1.cb720dcef9069p+0,
    0x1.d072d4a07897cp+0, 0x1.d5818dcfba487p+0, 0x1.da9e603db3285p+0, 0x1.dfc97337b9b5fp+0, 0x1.e502ee78b3ff6p+0,
    0x1.ea4afa2a490dap+0, 0x1.efa1bee615a27p+0, 0x1.f50765b6e4540p+0, 0x1.fa7c1819e90d8p+0,
};

// The entries of kTwoToSixtyFourths at whole numbers 0..63: one, or one per lane.
inline double twoToSixtyFourths(uint64_t j) { return kTwoToSixtyFourths[j]; }
template <typename Whole>
inline auto twoToSixtyFourths(Whole j) {
    typedef double Real __attribute__((vector_size(sizeof(Whole))));
    static_assert(sizeof(Whole) == 16, "two lanes");
    return Real{kTwoToSixtyFourths[j[0]], kTwoToSixtyFourths[j[1]]};
}

// 10 ^ e for |e| < 30 within a relative 2^-46 of the true power (for the
// gains' exponents, |e| <= 2.4, within 2^-49): 2 ^ (e log2 10) in 64ths of
// an octave n + f, |f| <= 1/2, as 2 ^ (n / 64) from a table of the 64
// steps of one octave, its whole octaves put straight into the exponent
// bits, times e^(f ln 2 / 64) from its Taylor series to the fifth power (the
// first term left out is below 2^-54). The error is almost all the rounding of
// e log2 10, which grows with |e|.
// Real is double, or a vector of doubles whose every lane does the same
// operations; Whole is the unsigned 64-bit integer of the same shape. n comes
// from the bits of t + 1.5 * 2^52, whose low bits hold t rounded as a two's
// complement number, which needs no conversion to an integer (the baseline
// vector unit has none for doubles).
template <typename Real, typename Whole>
inline Real nearPowerOfTenOf(Real e) {
    constexpr double kSixtyFourthsPerDecade = 64.0 * 3.321928094887362347870;  // 64 log2 10
    constexpr double kLn2Over64 = 0.693147180559945309417 / 64.0;
    constexpr double kRound = 6755399441055744.0;  // 1.5 * 2^52: adding it rounds to a whole number
    const Real t = e * kSixtyFourthsPerDecade;
    const Real shifted = t + kRound;
    const Real whole = shifted - kRound;
    const Real y = (t - whole) * kLn2Over64;
    const Real y2 = y * y;
    const Real series = ((1.0 + y) + y2 * (1.0 / 2.0 + y * (1.0 / 6.0))) + (y2 * y2) * (1.0 / 24.0 + y * (1.0 / 120.0));
    const Real roundOnly = Real{} + kRound;
    Whole shiftedBits, roundBits;
    std::memcpy(&shiftedBits, &shifted, sizeof shiftedBits);
    std::memcpy(&roundBits, &roundOnly, sizeof roundBits);
    const Whole n = shiftedBits - roundBits;
    const Real step = twoToSixtyFourths(n & 63);
    Whole stepBits;
    std::memcpy(&stepBits, &step, sizeof stepBits);
    // The whole octaves, floor(n / 64), go into the exponent field: the bits
    // of n >> 6 that stay after << 52 are floor(n / 64)'s, whatever n's sign.
    const Whole scaleBits = stepBits + ((n >> 6) << 52);
    Real scale;
    std::memcpy(&scale, &scaleBits, sizeof scale);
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
    lanes::Floats4 operator()(lanes::Floats4 samples) {
        using namespace lanes;
        constexpr double kBound = 0x1p-40;
        const Doubles2 wide = widen(samples);
        const Doubles2 product = Doubles2::all(near) * wide;
        const Floats4 low = narrow(product * Doubles2::all(1.0 - kBound));
        const Floats4 high = narrow(product * Doubles2::all(1.0 + kBound));
        if (bothLow(equal(low, high))) return low;
        return narrow(Doubles2::all(lawGain()) * wide);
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
