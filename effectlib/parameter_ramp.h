// A parameter value that glides to each new target in a fixed number of equal
// steps, one per sample, guarded by its own short lock because the host sets
// targets from another thread than the one that advances the ramp.
#pragma once

#include <cstdint>
#include <mutex>

#include "effectlib/spin_lock.h"

class ParameterRamp {
public:
    // steps <= 0: no glide, a new target takes effect at once.
    ParameterRamp(int32_t steps, float initial) : steps(steps), target(initial), current(initial), start(initial) {}

    ParameterRamp(const ParameterRamp&) = delete;
    ParameterRamp& operator=(const ParameterRamp&) = delete;

    void advance() {
        std::lock_guard<SpinLock> guard(lock);
        if (steps <= 0 || count >= steps) return;
        ++count;
        // Computed wide and rounded once, so the glide carries no drift.
        current = count < steps ? static_cast<float>(static_cast<double>(start) +
                                                     static_cast<double>(count) * static_cast<double>(increment))
                                : target;
    }

    void setTarget(float value) {
        std::lock_guard<SpinLock> guard(lock);
        retarget(value);
    }

    float getTarget() {
        std::lock_guard<SpinLock> guard(lock);
        return target;
    }

    float getCurrent() {
        std::lock_guard<SpinLock> guard(lock);
        return current;
    }

    // Ends a glide where it stands: the value reached becomes the target.
    void resetToCurrent() {
        std::lock_guard<SpinLock> guard(lock);
        target = start = current;
        count = 0;
        increment = 0.0f;
    }

private:
    void retarget(float value) {
        if (steps > 0) {
            start = current;
            count = 0;
            target = value;
            increment = static_cast<float>((static_cast<double>(value) - static_cast<double>(current)) /
                                           static_cast<double>(steps));
        } else {
            count = 0;
            target = start = current = value;
        }
    }

    SpinLock lock;
    int32_t steps;
    int32_t count = 0;
    float target;
    float current;
    float start;
    float increment = 0.0f;
};
