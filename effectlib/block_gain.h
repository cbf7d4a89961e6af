// A gain parameter's ramp as the frames of one block see it, with each
// frame's power of ten. A settled ramp's power is worked out once. A gliding
// ramp needs a new power every frame: those are worked out some frames ahead
// of the frame loop, two at once in the vector unit, so the loop itself keeps
// only the effect's own work. Audio thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "effectlib/parameter_ramp.h"
#include "effectlib/value_memo.h"

// gains[i] = gainFromParameterAsFloat(values[i], span) for i < count.
void gainsFromParametersAsFloat(const float* values, float* gains, int32_t count, double span);

// powers[i] = nearPowerOfTen(gainExponent(values[i], span)) for i < count:
// for GainTimesSample, which completes such a power.
void nearPowersOfTen(const float* values, double* powers, int32_t count, double span);

// Power float: the gain law rounded to a float, in every frame.
// Power double: the settled ramp's exact gain, or a gliding ramp's close power
// for GainTimesSample to complete.
template <typename Power>
class BlockGain {
public:
    struct Frame {
        float value;
        Power power;
    };

    // blockFrames: the frames the block renders, past which the ramp does not
    // move. settledLaw(value) gives a settled ramp's power, through memo so
    // that a later block at the same value reuses it.
    template <typename Law>
    BlockGain(ParameterRamp& ramp, int32_t blockFrames, double span, ValueMemo<Power>& memo, Law&& settledLaw)
        : ramp(ramp), settled(ramp.takeTargetForBlock()), remaining(blockFrames), span(span) {
        if (settled) {
            const float value = ramp.getCurrent();
            settledFrame = {value, memo(value, settledLaw)};
        }
    }

    bool isSettled() const { return settled; }

    // The next frame's value and power; kSettled as a block whose ramps all
    // sit still, so that loop holds both in registers.
    template <bool kSettled>
    Frame next() {
        if (kSettled || settled) return settledFrame;
        if (index == filled) fillAhead();
        const Frame frame{values[index], powers[index]};
        ++index;
        return frame;
    }

private:
    static constexpr int32_t kAheadFrames = 64;

    [[gnu::noinline]] void fillAhead() {
        // At least one, so a frame beyond the block's count still reads a
        // value worked out for it.
        filled = std::max<int32_t>(1, std::min(kAheadFrames, remaining));
        remaining -= filled;
        index = 0;
        ramp.advanceInto(values, filled);
        if constexpr (std::is_same_v<Power, float>)
            gainsFromParametersAsFloat(values, powers, filled, span);
        else
            nearPowersOfTen(values, powers, filled, span);
    }

    ParameterRamp& ramp;
    const bool settled;
    Frame settledFrame{};
    int32_t remaining;
    const double span;
    int32_t index = 0;
    int32_t filled = 0;
    float values[kAheadFrames];
    Power powers[kAheadFrames];
};
