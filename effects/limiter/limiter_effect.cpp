#include "effects/limiter/limiter_effect.h"

#include "effectlib/block_gain.h"
#include "effectlib/float_math.h"
#include "effectlib/gain_laws.h"

namespace {

const ParameterInfo kParameters[] = {
    {"Input Gain", "dB", 0.5f, kGlideSteps, ParameterDisplay::decibels(kSpan24)},
    {"Limit", "dB", 1.0f, kGlideSteps, ParameterDisplay::amplitudeDecibels()},
};

// Anything not at or above -limit, NaN included, becomes -limit.
float clipToLimit(float y, float limit) {
    if (y > limit) return limit;
    if (!(y >= -limit)) return -limit;
    return y;
}

}  // namespace

LimiterEffect::LimiterEffect(audioMasterCallback host, VstInt32 uniqueId)
    : KetterhollowEffect(host, uniqueId, kParameters) {}

// The limiter has only ever replaced its outputs; a host that accumulates
// gets its buffers back as they were.
void LimiterEffect::process(float**, float**, VstInt32) {}

void LimiterEffect::processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) {
    render(inputs, outputs, sampleFrames, Write::replace);
}

void LimiterEffect::render(float** inputs, float** outputs, VstInt32 sampleFrames, Write write) {
    BlockGain<double> gain(ramp(kInputGain), sampleFrames, kSpan24, gainMemo,
                           [](float x) { return gainFromParameter(x, kSpan24); });
    BlockRamp limitRamp(ramp(kLimit));
    const bool gainGlides = !gain.isSettled();
    renderSettledOrGliding(gain.isSettled() && limitRamp.isSettled(), [&](auto settledType) {
        constexpr bool kSettled = decltype(settledType)::value;
        renderFrames(inputs, outputs, sampleFrames, write, [&](float inLeft, float inRight) {
            const float limit = limitRamp.next<kSettled>();
            const auto [gainValue, power] = gain.next<kSettled>();
            // The gain stays in double; each product is rounded once.
            if (gainGlides) {
                // A new power every frame: a close one decides the products.
                GainTimesSample gained(gainValue, kSpan24, power);
                const StereoSample product = stereoSampleOfLanes(gained(lanes::Floats4::pair(inLeft, inRight)));
                return StereoSample{clipToLimit(product.left, limit), clipToLimit(product.right, limit)};
            }
            return StereoSample{clipToLimit(static_cast<float>(power * inLeft), limit),
                                clipToLimit(static_cast<float>(power * inRight), limit)};
        });
    });
}
