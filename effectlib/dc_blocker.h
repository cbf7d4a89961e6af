// One-pole DC-blocking filter with its pole fixed at 0.9999.
#pragma once

#include <cmath>
#include <cstdint>

#include "effectlib/float_math.h"
#include "effectlib/lanes.h"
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
        : previousInput(lanes::Doubles2::of(left.previousInput, right.previousInput)),
          previousOutput(lanes::Doubles2::of(left.previousOutput, right.previousOutput)) {}

    void store(DcBlocker& left, DcBlocker& right) const {
        left.previousInput = static_cast<float>(lanes::first(previousInput));
        right.previousInput = static_cast<float>(lanes::second(previousInput));
        left.previousOutput = static_cast<float>(lanes::first(previousOutput));
        right.previousOutput = static_cast<float>(lanes::second(previousOutput));
    }

    // x: the two channels' samples in the low two lanes; the outputs come
    // back there. frameCounter <= 0 passes x through and leaves the states.
    lanes::Floats4 filter(lanes::Floats4 x, int32_t frameCounter) {
        using namespace lanes;
        if (frameCounter <= 0) return x;
        const Doubles2 wide = widen(x);
        const Doubles2 scaled = Doubles2::all(0.9999) * previousOutput;
        const Floats4 rounded = narrow((scaled + wide) - previousInput);
        // Each output feeds the next frame's, so that path bounds the
        // filter's speed. The same sum with x - previous input taken first has
        // one operation fewer on it, and rounds to the same floats in all but
        // the rarest frames; it goes ahead, and a frame where it differs (or
        // is not finite) is mended from the law's own, a branch the processor
        // predicts past rather than waits for.
        const Floats4 quick = narrow(scaled + (wide - previousInput));
        if (__builtin_expect(!bothLow(sameBits(quick, rounded) & finite(quick)), 0)) {
            const Mended mended = mend(wide, rounded);
            previousInput = mended.previousInput;
            previousOutput = mended.previousOutput;
            return mended.output;
        }
        previousInput = wide;
        previousOutput = widen(quick);
        return quick;
    }

private:
    struct Mended {
        lanes::Floats4 output;
        lanes::Doubles2 previousInput;
        lanes::Doubles2 previousOutput;
    };

    // The law's output, and the states after it: a lane whose output is not
    // finite starts afresh. Out of line and free of the object, so the
    // states stay in registers on the usual path.
    [[gnu::noinline]] static Mended mend(lanes::Doubles2 wide, lanes::Floats4 rounded) {
        using namespace lanes;
        const Mask2 finiteLanes = widen(finite(rounded));
        // The sum of two near-largest samples can overflow a float.
        return {clampLanesToFloatRange(rounded), keepWhere(finiteLanes, wide), keepWhere(finiteLanes, widen(rounded))};
    }

    lanes::Doubles2 previousInput;
    lanes::Doubles2 previousOutput;
};
