#include "effectlib/block_gain.h"

#include <cstring>

#include "effectlib/gain_laws.h"

namespace {

// Two lanes of the vector unit; every lane's arithmetic is the scalar code's,
// operation for operation, so each lane rounds exactly as it would.
typedef double Doubles __attribute__((vector_size(16)));
typedef uint64_t Words __attribute__((vector_size(16)));
typedef float Floats __attribute__((vector_size(8)));

Doubles exponentsOf(const float* values, double span) {
    Floats x;
    std::memcpy(&x, values, sizeof x);
    return (__builtin_convertvector(x, Doubles) - 0.5) * span * static_cast<double>(0.1f);
}

}  // namespace

void gainsFromParametersAsFloat(const float* values, float* gains, int32_t count, double span) {
    int32_t i = 0;
    for (; i + 2 <= count; i += 2) {
        const Doubles e = exponentsOf(values + i, span);
        const Doubles near = nearPowerOfTenOf<Doubles, Words>(e);
        constexpr double kBound = 0x1p-40;  // as gainFromParameterAsFloat's
        const Floats low = __builtin_convertvector(near * (1.0 - kBound), Floats);
        const Floats high = __builtin_convertvector(near * (1.0 + kBound), Floats);
        std::memcpy(gains + i, &low, sizeof low);
        // A pair with a lane the close power cannot decide (about one in
        // 30000) or whose exponent is outside its range takes the scalar law.
        const auto decided = low == high;
        const Words inRange = (e > -30.0) & (e < 30.0);
        uint64_t decidedBits;
        std::memcpy(&decidedBits, &decided, sizeof decidedBits);
        if (__builtin_expect(decidedBits != ~uint64_t{0} || (inRange[0] & inRange[1]) == 0, 0)) {
            gains[i] = gainFromParameterAsFloat(values[i], span);
            gains[i + 1] = gainFromParameterAsFloat(values[i + 1], span);
        }
    }
    for (; i < count; ++i) gains[i] = gainFromParameterAsFloat(values[i], span);
}

void nearPowersOfTen(const float* values, double* powers, int32_t count, double span) {
    int32_t i = 0;
    for (; i + 2 <= count; i += 2) {
        const Doubles near = nearPowerOfTenOf<Doubles, Words>(exponentsOf(values + i, span));
        std::memcpy(powers + i, &near, sizeof near);
    }
    for (; i < count; ++i) powers[i] = nearPowerOfTen(gainExponent(values[i], span));
}
