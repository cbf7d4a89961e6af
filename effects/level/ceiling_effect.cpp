#include "effects/level/ceiling_effect.h"

#include "effectlib/block_gain.h"
#include "effectlib/float_math.h"
#include "effectlib/gain_laws.h"
#include "effectlib/knee.h"
#include "frame/float_range.h"

namespace {

const ParameterInfo kParameters[] = {
    {"Input Gain", "dB", 0.5f, kGlideSteps, ParameterDisplay::decibels(kSpan24)},
    {"Ceiling", "dB", 1.0f, kGlideSteps, ParameterDisplay::amplitudeDecibels()},
};

// Both channels of a frame: the gain, the knee and the DC blockers, each
// channel in one lane.
[[gnu::always_inline]] inline StereoSample levelFrame(DcBlockerPair& blockers, float inLeft, float inRight, float gain,
                                                      float threshold, float ceiling, int32_t counter) {
    // A huge finite sample times the gain may overflow; the knee needs a finite
    // value (infinity times a flat slope is NaN). NaN stays NaN: the knee maps it to 0.
    const lanes::Floats4 driven =
        clampLanesToFloatRange(lanes::Floats4::all(gain) * lanes::Floats4::pair(inLeft, inRight));
    const lanes::Floats4 out = blockers.filter(kneeCompressPair(driven, threshold, ceiling), counter);
    return stereoSampleOfLanes(out);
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
    BlockGain<float> gain(ramp(kInputGain), sampleFrames, kSpan24, gainMemo,
                          [](float x) { return gainFromParameterAsFloat(x, kSpan24); });
    BlockRamp ceilingRamp(ramp(kCeiling));
    // The filters run on a copy for the block: the output buffers cannot
    // alias locals, so their state stays in registers from frame to frame.
    DcBlockerPair blockers(dcBlocker[0], dcBlocker[1]);
    renderSettledOrGliding(gain.isSettled() && ceilingRamp.isSettled(), [&](auto settledType) {
        constexpr bool kSettled = decltype(settledType)::value;
        renderFrames(inputs, outputs, sampleFrames, write, [&](float inLeft, float inRight) {
            const auto [gainValue, gainFactor] = gain.next<kSettled>();
            const float ceiling = ceilingRamp.next<kSettled>();
            // The knee starts at a tenth of the normalised gain parameter, not of the gain factor.
            const float threshold = static_cast<float>(gainValue * 0.1);
            advanceFrameCounter();
            return levelFrame(blockers, inLeft, inRight, gainFactor, threshold, ceiling, frameCounter);
        });
    });
    blockers.store(dcBlocker[0], dcBlocker[1]);
}
