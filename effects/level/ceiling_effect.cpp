#include "effects/level/ceiling_effect.h"

#include "effectlib/gain_laws.h"
#include "frame/float_range.h"
#include "effectlib/knee.h"

namespace {

const ParameterInfo kParameters[] = {
    {"Input Gain", "dB", 0.5f, kGlideSteps, ParameterDisplay::decibels(kSpan24)},
    {"Ceiling", "dB", 1.0f, kGlideSteps, ParameterDisplay::amplitudeDecibels()},
};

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
    renderFrames(inputs, outputs, sampleFrames, write, [&](float inLeft, float inRight) {
        gainRamp.advance();
        ceilingRamp.advance();
        const float gain = gainMemo(gainRamp.getCurrent(),
                                    [](float x) { return static_cast<float>(gainFromParameter(x, kSpan24)); });
        // The knee starts at a tenth of the normalised gain parameter, not of the gain factor.
        const float threshold = static_cast<float>(gainRamp.getCurrent() * 0.1);
        advanceFrameCounter();
        return StereoSample{levelSample(0, inLeft, gain, threshold, ceilingRamp.getCurrent()),
                            levelSample(1, inRight, gain, threshold, ceilingRamp.getCurrent())};
    });
}

float CeilingEffect::levelSample(int channel, float x, float gain, float threshold, float ceiling) {
    // A huge finite sample times the gain may overflow; the knee needs a finite
    // value (infinity times a flat slope is NaN). NaN stays NaN: the knee maps it to 0.
    const float driven = clampToFloatRange(gain * x);
    return dcBlocker[channel].filter(kneeCompress(driven, threshold, ceiling), frameCounter);
}
