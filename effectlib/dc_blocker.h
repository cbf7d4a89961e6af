// One-pole DC-blocking filter with its pole fixed at 0.9999.
#pragma once

#include <emmintrin.h>

#include <cmath>
#include <cstdint>

#include "effectlib/float_math.h"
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

// Two DcBlockers, one per channel, in the two lanes of one register: each
// lane's arithmetic, rounding and recovery are DcBlocker::filter's. The
// states are held widened, as exact doubles of their float values.
class DcBlockerPair {
public:
    DcBlockerPair(const DcBlocker& left, const DcBlocker& right)
        : previousInput(_mm_set_pd(right.previousInput, left.previousInput)),
          previousOutput(_mm_set_pd(right.previousOutput, left.previousOutput)) {}

    void store(DcBlocker& left, DcBlocker& right) const {
        left.previousInput = static_cast<float>(_mm_cvtsd_f64(previousInput));
        right.previousInput = static_cast<float>(_mm_cvtsd_f64(_mm_unpackhi_pd(previousInput, previousInput)));
        left.previousOutput = static_cast<float>(_mm_cvtsd_f64(previousOutput));
        right.previousOutput = static_cast<float>(_mm_cvtsd_f64(_mm_unpackhi_pd(previousOutput, previousOutput)));
    }

    // x: the two channels' samples in the low two lanes; the outputs come
    // back there. frameCounter <= 0 passes x through and leaves the states.
    __m128 filter(__m128 x, int32_t frameCounter) {
        if (frameCounter <= 0) return x;
        const __m128d wide = _mm_cvtps_pd(x);
        const __m128d scaled = _mm_mul_pd(_mm_set1_pd(0.9999), previousOutput);
        const __m128 rounded = _mm_cvtpd_ps(_mm_sub_pd(_mm_add_pd(scaled, wide), previousInput));
        // Each output feeds the next frame's, so that path bounds the
        // filter's speed. The same sum with x - previous input taken first has
        // one operation fewer on it, and rounds to the same floats in all but
        // the rarest frames; it goes ahead, and a frame where it differs (or
        // is not finite) is mended from the law's own, a branch the processor
        // predicts past rather than waits for.
        const __m128 quick = _mm_cvtpd_ps(_mm_add_pd(scaled, _mm_sub_pd(wide, previousInput)));
        const __m128i exponent = _mm_set1_epi32(0x7f800000);
        const __m128i quickBits = _mm_castps_si128(quick);
        const __m128i agrees = _mm_and_si128(_mm_cmpeq_epi32(quickBits, _mm_castps_si128(rounded)),
                                             _mm_cmplt_epi32(_mm_and_si128(quickBits, exponent), exponent));
        if (__builtin_expect((_mm_movemask_ps(_mm_castsi128_ps(agrees)) & 3) != 3, 0)) {
            const Mended mended = mend(wide, rounded);
            previousInput = mended.previousInput;
            previousOutput = mended.previousOutput;
            return mended.output;
        }
        previousInput = wide;
        previousOutput = _mm_cvtps_pd(quick);
        return quick;
    }

private:
    struct Mended {
        __m128 output;
        __m128d previousInput;
        __m128d previousOutput;
    };

    // The law's output, and the states after it: a lane whose output is not
    // finite starts afresh. Out of line and free of the object, so the
    // states stay in registers on the usual path.
    [[gnu::noinline]] static Mended mend(__m128d wide, __m128 rounded) {
        const __m128i exponent = _mm_set1_epi32(0x7f800000);
        const __m128i finiteBits = _mm_cmplt_epi32(_mm_and_si128(_mm_castps_si128(rounded), exponent), exponent);
        const __m128d finite = _mm_castsi128_pd(_mm_unpacklo_epi32(finiteBits, finiteBits));
        // The sum of two near-largest samples can overflow a float.
        return {clampLanesToFloatRange(rounded), _mm_and_pd(finite, wide), _mm_and_pd(finite, _mm_cvtps_pd(rounded))};
    }

    __m128d previousInput;
    __m128d previousOutput;
};
