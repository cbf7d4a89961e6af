#include "effectlib/block_gain.h"

#include <cstring>

#include "effectlib/gain_laws.h"

namespace {

// Two lanes of the vector unit; every lane's arithmetic is the scalar code's,
// operation for operation, so each lane rounds exactly as it would.
typedef double Doubles __attribute__((vector_size(16)));
typedef int64_t Words __attribute__((vector_size(16)));
typedef float Floats __attribute__((vector_size(8)));

Doubles exponentsOf(const float* values, double span) {
    Floats x;
    std::memcpy(&x, values, sizeof x);
    return (__builtin_convertvector(x, Doubles) - 0.5) * span * static_cast<double>(0.1f);
}

// nearPowerOfTen of both lanes. The whole power of two comes from the bits of
// t + 1.5 * 2^52, whose low bits hold the rounded t, rather than from a
// conversion to an integer, which the baseline vector unit lacks for doubles.
Doubles nearPowersOfTen(Doubles e) {
    constexpr double kLog2Of10 = 3.321928094887362347870;
    constexpr double kLn2 = 0.693147180559945309417;
    constexpr double kRound = 6755399441055744.0;
    const Doubles t = e * kLog2Of10;
    const Doubles shifted = t + kRound;
    const Doubles whole = shifted - kRound;
    const Doubles y = (t - whole) * kLn2;
    const Doubles y2 = y * y;
    const Doubles y4 = y2 * y2;
    const Doubles y8 = y4 * y4;
    const Doubles c01 = 1.0 + y;
    const Doubles c23 = 1.0 / 2.0 + y * (1.0 / 6.0);
    const Doubles c45 = 1.0 / 24.0 + y * (1.0 / 120.0);
    const Doubles c67 = 1.0 / 720.0 + y * (1.0 / 5040.0);
    const Doubles c89 = 1.0 / 40320.0 + y * (1.0 / 362880.0);
    const Doubles c1011 = 1.0 / 3628800.0 + y * (1.0 / 39916800.0);
    const Doubles c1213 = 1.0 / 479001600.0 + y * (1.0 / 6227020800.0);
    const Doubles low = (c01 + y2 * c23) + y4 * (c45 + y2 * c67);
    const Doubles high = (c89 + y2 * c1011) + y4 * c1213;
    const Doubles series = low + y8 * high;
    const Doubles roundBits = {kRound, kRound};
    const Words exponentBits = (reinterpret_cast<Words>(shifted) - reinterpret_cast<Words>(roundBits) + 1023) << 52;
    return series * reinterpret_cast<Doubles>(exponentBits);
}

}  // namespace

void gainsFromParametersAsFloat(const float* values, float* gains, int32_t count, double span) {
    int32_t i = 0;
    for (; i + 2 <= count; i += 2) {
        const Doubles e = exponentsOf(values + i, span);
        const Doubles near = nearPowersOfTen(e);
        constexpr double kBound = 0x1p-40;  // as gainFromParameterAsFloat's
        const Floats low = __builtin_convertvector(near * (1.0 - kBound), Floats);
        const Floats high = __builtin_convertvector(near * (1.0 + kBound), Floats);
        std::memcpy(gains + i, &low, sizeof low);
        // A lane the close power cannot decide, about one in 30000, takes the
        // scalar law; so does an exponent outside the close power's range.
        for (int lane = 0; lane < 2; ++lane) {
            if (low[lane] != high[lane] || !(e[lane] > -30.0 && e[lane] < 30.0))
                gains[i + lane] = gainFromParameterAsFloat(values[i + lane], span);
        }
    }
    for (; i < count; ++i) gains[i] = gainFromParameterAsFloat(values[i], span);
}

void nearPowersOfTen(const float* values, double* powers, int32_t count, double span) {
    int32_t i = 0;
    for (; i + 2 <= count; i += 2) {
        const Doubles near = nearPowersOfTen(exponentsOf(values + i, span));
        std::memcpy(powers + i, &near, sizeof near);
    }
    for (; i < count; ++i) powers[i] = nearPowerOfTen(gainExponent(values[i], span));
}
