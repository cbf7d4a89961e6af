#include "effects/level/ceiling_effect.h"

#include "effectlib/gain_laws.h"
#include "effectlib/knee.h"
#include "frame/float_range.h"

namespace {

const ParameterInfo kParameters[] = {
    {"Input Gain", "dB", 0.5f, kGlideSteps, ParameterDisplay::decibels(kSpan24)},
    {"Ceiling", "dB", 1.0f, kGlideSteps, ParameterDisplay::amplitudeDecibels()},
};

// Inlined so the blocker, a local of the render, stays in registers.
[[gnu::always_inline]] inline float levelSample(DcBlocker& blocker, float x, float gain, float threshold, float ceiling,
                                                int32_t counter) {
    // A huge finite sample times the gain may overflow; the knee needs a finite
    // value (infinity times a flat slope is NaN). NaN stays NaN: the knee maps it to 0.
    const float driven = clampToFloatRange(gain * x);
    return blocker.filter(kneeCompress(driven, threshold, ceiling), counter);
}

}  // namespace

CeilingEffect::CeilingEffect(audioMasterCallback host, VstInt32 uniqueId)
    : KetterhollowEffect(host, uniqueId, kParameters) {}

// The level stage has only ever replaced its outputs; a host that accumulates
// gets its buffers back as they were.
void CeilingEffect::process(float**, float**, VstInt32) {}

void CeilingEffect::processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) {
    render(inputs, outputs, sampleFrames, Write::replace);
}

void CeilingEffect::render(float** inputs, float** outputs, VstInt32 sampleFrames, Write write) {
    ParameterRamp& gainRamp = ramp(kInputGain);
    ParameterRamp& ceilingRamp = ramp(kCeiling);
    // The filters run on copies for the block: the output buffers cannot
    // alias locals, so their state stays in registers from frame to frame.
    DcBlocker left = dcBlocker[0];
    DcBlocker right = dcBlocker[1];
    renderFrames(inputs, outputs, sampleFrames, write, [&](float inLeft, float inRight) {
        gainRamp.advance();
        ceilingRamp.advance();
        const float gain =
            gainMemo(gainRamp.getCurrent(), [](float x) { return gainFromParameterAsFloat(x, kSpan24); });
        // The knee starts at a tenth of the normalised gain parameter, not of the gain factor.
        const float threshold = static_cast<float>(gainRamp.getCurrent() * 0.1);
        advanceFrameCounter();
        const float ceiling = ceilingRamp.getCurrent();
        return StereoSample{levelSample(left, inLeft, gain, threshold, ceiling, frameCounter),
                            levelSample(right, inRight, gain, threshold, ceiling, frameCounter)};
    });
    dcBlocker[0] = left;
    dcBlocker[1] = right;
}
