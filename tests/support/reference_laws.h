// The shared effect laws written out again from their definitions, so an
// expectation never borrows the code it checks: a wrong law in the library
// cannot be copied into the test that should catch it.
#pragma once

#include <cmath>
#include <cstdint>

namespace plugtest::reference {

// 10 ^ ((x - 0.5) x span x 0.1), the 0.1 a float constant, in double.
inline double gain(float x, double span) {
    return std::pow(10.0, (static_cast<double>(x) - 0.5) * span * static_cast<double>(0.1f));
}

inline double gainOrMute(float x, double span) { return x == 0.0f ? 0.0 : gain(x, span); }

// A parameter glide: `steps` equal float steps from where it stands to the
// new target, exactly the target on the last step.
class Glide {
public:
    Glide(int32_t steps, float initial) : steps(steps), target(initial), current(initial), start(initial) {}

    void setTarget(float value) {
        start = current;
        target = value;
        count = 0;
        increment = static_cast<float>((static_cast<double>(value) - current) / steps);
    }

    // One sample's step.
    void advance() {
        if (count >= steps) return;
        ++count;
        current = count < steps ? static_cast<float>(start + static_cast<double>(count) * increment) : target;
    }

    // What suspend does: the glide ends where it stands.
    void resetToCurrent() {
        target = start = current;
        count = 0;
        increment = 0.0f;
    }

    float value() const { return current; }
    float targetValue() const { return target; }

private:
    int32_t steps;
    int32_t count = 0;
    float target, current, start;
    float increment = 0.0f;
};

// y = 0.9999 y' + x - x', the pole a double, the memory floats.
class DcBlock {
public:
    float operator()(float x) {
        const double y = 0.9999 * previousOutput + x - previousInput;
        previousInput = x;
        previousOutput = static_cast<float>(y);
        return previousOutput;
    }

private:
    float previousInput = 0.0f;
    float previousOutput = 0.0f;
};

// Magnitudes up to the threshold pass; above it the stretch to 1 maps
// linearly onto threshold..ceiling and continues on that line.
inline float knee(float x, float threshold, float ceiling) {
    const double a = std::fabs(static_cast<double>(x));
    if (!(a > 0.0)) return 0.0f;
    const double b = threshold;
    const double bent = a > b && b < 1.0 ? b + (a - b) * (ceiling - b) / (1.0 - b) : a;
    return static_cast<float>(x < 0.0f ? -bent : bent);
}

}  // namespace plugtest::reference
