#include "effects/distortion/distortion_effect.h"

#include <algorithm>
#include <cmath>

#include "effectlib/block_gain.h"
#include "effectlib/float_math.h"
#include "effectlib/gain_laws.h"
#include "frame/float_range.h"
#include "frame/text_field.h"

namespace {

enum class Curve { squelch, squash, saturate };

// The thresholds are doubles and the comparisons strict, so a stored 0.3333f
// (just below the double 0.3333) still selects Squelch.
Curve curveFor(float type) {
    if (type > 0.6666) return Curve::saturate;
    if (type > 0.3333) return Curve::squash;
    return Curve::squelch;
}

const char* curveName(Curve curve) {
    switch (curve) {
        case Curve::saturate:
            return "Saturate";
        case Curve::squash:
            return "Squash";
        case Curve::squelch:
            break;
    }
    return "Squelch";
}

// The name of the curve a Type value selects.
const char* curveNameFor(float type) { return curveName(curveFor(type)); }

const ParameterInfo kParameters[] = {
    {"Input Gain", "dB", 0.5f, kGlideSteps, ParameterDisplay::decibels(kSpan24)},
    // A choice, not a level: it applies at once.
    {"Type", " ", 0.0f, 0, ParameterDisplay::namedList(curveNameFor)},
    {"Blast", "%", 0.5f, kGlideSteps, ParameterDisplay::percent()},
    {"Zeta", "mPu", 0.0f, kGlideSteps, ParameterDisplay::percent()},
};

constexpr double kPi = 3.14159265358979323846;

float clampZeta(float zeta, float lower, float upper) { return maxOf(minOf(zeta, upper), lower); }

// Each curve is made from a frame's Zeta value: what depends on Zeta alone is
// worked out there, once for as long as Zeta stays put; the call then shapes
// one sample x with the frame's Blast value.

// Only the positive side has the guard; negative samples always follow the
// sine ratio. (1 - k) scales the whole mix, dry part included.
struct Saturate {
    double k = 0.0;
    double guard = 0.0;  // 1 / k
    double kTimesPi = 0.0;
    double sineOfKPi = 0.0;

    Saturate() = default;
    explicit Saturate(float zeta)
        : k(clampZeta(zeta, 0.01f, 0.975f)), guard(1.0 / k), kTimesPi(k * kPi), sineOfKPi(std::sin(kTimesPi)) {}

    double operator()(double x, double blast) const {
        const double shaped = x > guard ? 1.0 : std::sin(kTimesPi * x) / sineOfKPi;
        return (1.0 - k) * (blast * shaped + (1.0 - blast) * x);
    }
};

// Odd-symmetric, through +-1 at x = +-1 for every k; the denominator stays
// above 3/4 over the whole range of k.
struct Squash {
    double k = 0.0;

    Squash() = default;
    explicit Squash(float zeta) : k(clampZeta(zeta, 0.001f, 0.99f)) {}

    double operator()(double x, double blast) const {
        const double magnitude = std::fabs(x);
        const double shaped = x * (k + magnitude) / (x * x + (k - 1.0) * magnitude + 1.0);
        return blast * shaped + (1.0 - blast) * x;
    }
};

// Uses only |x|, so it rectifies: the DC blocker after it removes the offset.
struct Squelch {
    double k = 0.0;

    Squelch() = default;
    explicit Squelch(float zeta) : k(clampZeta(zeta, 0.001f, 0.8f)) {}

    double operator()(double x, double blast) const {
        const double t = 2.0 * std::fabs(x) - k;
        const double bent = t / (1.0 - k);
        const double shaped = t / (1.0 + bent * bent) + k;
        // std::clamp lets NaN through, so it reaches the DC blocker and clears it.
        return std::clamp(blast * shaped + (1.0 - blast) * x, -1.0, 1.0);
    }
};

// Anything not at or above -1, NaN included, becomes -1.
float limitToFullScale(float y) {
    if (y > 1.0f) return 1.0f;
    if (!(y >= -1.0f)) return -1.0f;
    return y;
}

}  // namespace

DistortionEffect::DistortionEffect(audioMasterCallback host, VstInt32 uniqueId)
    : KetterhollowEffect(host, uniqueId, kParameters) {}

// The curve is chosen once a block: a Type set meanwhile is heard from the
// next block on, and the frame loop is made for one curve.
void DistortionEffect::render(float** inputs, float** outputs, VstInt32 sampleFrames, Write write) {
    switch (curveFor(ramp(kType).getCurrent())) {
        case Curve::saturate:
            renderCurve<Saturate>(inputs, outputs, sampleFrames, write);
            break;
        case Curve::squash:
            renderCurve<Squash>(inputs, outputs, sampleFrames, write);
            break;
        case Curve::squelch:
            renderCurve<Squelch>(inputs, outputs, sampleFrames, write);
            break;
    }
}

template <typename Shape>
void DistortionEffect::renderCurve(float** inputs, float** outputs, VstInt32 sampleFrames, Write write) {
    BlockGain<float> gain(ramp(kInputGain), sampleFrames, kSpan24, gainMemo,
                          [](float x) { return gainFromParameterAsFloat(x, kSpan24); });
    BlockRamp blastRamp(ramp(kBlast));
    BlockRamp zetaRamp(ramp(kZeta));
    ValueMemo<Shape> shapeMemo;
    // A huge finite sample times the gain may overflow; the curves need a
    // finite value to keep its sign (infinity times a zero blast is NaN).
    auto drive = [](float gain, float x) { return clampToFloatRange(gain * x); };
    // The filters run on a copy for the block: the output buffers cannot
    // alias locals, so their state stays in registers from frame to frame.
    DcBlockerPair blockers(dcBlocker[0], dcBlocker[1]);
    const bool settled = gain.isSettled() && blastRamp.isSettled() && zetaRamp.isSettled();
    renderSettledOrGliding(settled, [&](auto settledType) {
        constexpr bool kSettled = decltype(settledType)::value;
        renderFrames(
            inputs, outputs, sampleFrames, write, [&](float inLeft, float inRight) __attribute__((always_inline)) {
                const float zeta = zetaRamp.next<kSettled>();
                const double blast = blastRamp.next<kSettled>();
                const float gainFactor = gain.next<kSettled>().power;
                advanceFrameCounter();
                const Shape shape = shapeMemo(zeta, [](float value) { return Shape(value); });
                const auto shaped = [&](float x) __attribute__((always_inline)) {
                    return static_cast<float>(shape(drive(gainFactor, x), blast));
                };
                const StereoSample filtered = stereoSampleOfLanes(
                    blockers.filter(lanes::Floats4::pair(shaped(inLeft), shaped(inRight)), frameCounter));
                return StereoSample{limitToFullScale(filtered.left), limitToFullScale(filtered.right)};
            });
    });
    blockers.store(dcBlocker[0], dcBlocker[1]);
}

// Fyrel adds to what the outputs hold, unlike the other small effects.
void DistortionEffect::process(float** inputs, float** outputs, VstInt32 sampleFrames) {
    render(inputs, outputs, sampleFrames, Write::add);
}

void DistortionEffect::processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) {
    render(inputs, outputs, sampleFrames, Write::replace);
}
