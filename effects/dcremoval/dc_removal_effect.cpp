#include "effects/dcremoval/dc_removal_effect.h"

#include "effectlib/block_gain.h"
#include "effectlib/float_math.h"
#include "effectlib/gain_laws.h"

namespace {

const ParameterInfo kParameters[] = {
    {"Input Gain", "dB", 0.5f, kGlideSteps, ParameterDisplay::decibels(kSpan24)},
};

}  // namespace

DcRemovalEffect::DcRemovalEffect(audioMasterCallback host, VstInt32 uniqueId)
    : KetterhollowEffect(host, uniqueId, kParameters) {}

// Both entries replace the outputs: a host that accumulates gets them replaced.
void DcRemovalEffect::process(float** inputs, float** outputs, VstInt32 sampleFrames) {
    render(inputs, outputs, sampleFrames, Write::replace);
}

void DcRemovalEffect::processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) {
    render(inputs, outputs, sampleFrames, Write::replace);
}

void DcRemovalEffect::render(float** inputs, float** outputs, VstInt32 sampleFrames, Write write) {
    BlockGain<float> gain(ramp(kInputGain), sampleFrames, kSpan24, gainMemo,
                          [](float x) { return gainFromParameterAsFloat(x, kSpan24); });
    // The filters run on a copy for the block: the output buffers cannot
    // alias locals, so their state stays in registers from frame to frame.
    DcBlockerPair blockers(dcBlocker[0], dcBlocker[1]);
    renderSettledOrGliding(gain.isSettled(), [&](auto settledType) {
        constexpr bool kSettled = decltype(settledType)::value;
        renderFrames(inputs, outputs, sampleFrames, write, [&](float inLeft, float inRight) {
            const float gainFactor = gain.next<kSettled>().power;
            advanceFrameCounter();
            // A huge finite sample times the gain stays finite.
            const lanes::Floats4 gained =
                clampLanesToFloatRange(lanes::Floats4::all(gainFactor) * lanes::Floats4::pair(inLeft, inRight));
            return stereoSampleOfLanes(blockers.filter(gained, frameCounter));
        });
    });
    blockers.store(dcBlocker[0], dcBlocker[1]);
}
