#include "effects/tempoecho/tempo_echo_effect.h"

#include "effectlib/block_gain.h"
#include "effectlib/float_math.h"
#include "effectlib/gain_laws.h"
#include "effectlib/value_memo.h"
#include "frame/float_range.h"

namespace {

const ParameterInfo kParameters[] = {
    {"Input Gain", "dB", 0.5f, kGlideSteps, ParameterDisplay::gainOrMute(kSpan24)},
    {"Tempo", "BPM", 0.33333334f, kGlideSteps, ParameterDisplay::wholeNumber(wholeBeatsPerMinute, kTempoRangeBpm)},
    {"Depth", "%", 0.25f, kGlideSteps, ParameterDisplay::percent()},
    {"Spread", "%", 0.25f, kGlideSteps, ParameterDisplay::percent()},
};

// Each repeat is a quarter of the one before.
constexpr float kFeedback = 0.25f;

}  // namespace

TempoEchoEffect::TempoEchoEffect(audioMasterCallback host, VstInt32 uniqueId)
    : KetterhollowEffect(host, uniqueId, kParameters) {
    if (!delay.reallocate(getSampleRate())) outOfMemory = true;
}

void TempoEchoEffect::setParameter(VstInt32 index, float value) {
    KetterhollowEffect::setParameter(index, index == kTempo ? tempoTarget(value) : value);
}

void TempoEchoEffect::setSampleRate(float rate) {
    if (TempoDelay::isUsableSampleRate(rate)) KetterhollowEffect::setSampleRate(rate);
}

void TempoEchoEffect::suspend() {
    KetterhollowEffect::suspend();
    reallocateDelayLines();
}

// Should the new lines not be had, the old ones go on, silenced.
void TempoEchoEffect::reallocateDelayLines() { delay.reallocate(getSampleRate()); }

void TempoEchoEffect::process(float** inputs, float** outputs, VstInt32 sampleFrames) {
    render(inputs, outputs, sampleFrames, Write::add);
}

void TempoEchoEffect::processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) {
    render(inputs, outputs, sampleFrames, Write::replace);
}

void TempoEchoEffect::render(float** inputs, float** outputs, VstInt32 sampleFrames, Write write) {
    // Rate, line length and entry hold for the block: the laws of gain and
    // beat depend only on the values the ramps give.
    ValueMemo<double> gainMemo;
    BlockGain<double> gain(ramp(kInputGain), sampleFrames, kSpan24, gainMemo,
                           [](float x) { return gainFromParameterOrMute(x, kSpan24); });
    BlockRamp tempoRamp(ramp(kTempo));
    BlockRamp depthRamp(ramp(kDepth));
    BlockRamp spreadRamp(ramp(kSpread));
    const float sampleRate = getSampleRate();
    ValueMemo<TempoDelay::Beat> beatMemo;
    auto beatFor = [&](float tempo) {
        // Only the accumulating entry rounds the tempo down to the whole
        // beats per minute the display shows.
        const double bpm = write == Write::replace ? beatsPerMinute(tempo) : wholeBeatsPerMinute(tempo);
        return delay.beat(sampleRate, static_cast<float>(60000.0 / bpm));
    };
    const bool gainGlides = !gain.isSettled();
    const bool othersSettled = tempoRamp.isSettled() && depthRamp.isSettled() && spreadRamp.isSettled();
    renderGainOrOthersGliding(gain.isSettled(), othersSettled, [&](auto gainSettledType, auto othersSettledType) {
        constexpr bool kGainSettled = decltype(gainSettledType)::value;
        constexpr bool kOthersSettled = decltype(othersSettledType)::value;
        renderFrames(
            inputs, outputs, sampleFrames, write, [&](float inLeft, float inRight) __attribute__((always_inline)) {
                const auto [gainValue, power] = gain.next<kGainSettled>();
                float dryLeft;
                float dryRight;
                if (gainGlides) {
                    // A new power every frame: a close one decides the products,
                    // unless the gliding gain reaches the muting 0.
                    GainTimesSample gained(gainValue, kSpan24, power);
                    const StereoSample product =
                        gainValue == 0.0f ? StereoSample{0.0f * inLeft, 0.0f * inRight}
                                          : stereoSampleOfLanes(gained(lanes::Floats4::pair(inLeft, inRight)));
                    dryLeft = clampToFloatRange(product.left);
                    dryRight = clampToFloatRange(product.right);
                } else {
                    dryLeft = clampToFloatRange(static_cast<float>(power * inLeft));
                    dryRight = clampToFloatRange(static_cast<float>(power * inRight));
                }
                const auto [beatSamples, delaySamples] = beatMemo(tempoRamp.next<kOthersSettled>(), beatFor);

                delay.countFrame(beatSamples);
                float echoLeft = delay.leftEcho();
                float echoRight = delay.rightEcho();
                const float spread = spreadRamp.next<kOthersSettled>();
                if (spread > 0.0f) {
                    if (delay.isRightTurnedDown())
                        echoRight = (1.0f - spread) * echoRight;
                    else
                        echoLeft = (1.0f - spread) * echoLeft;
                }
                const float depth = depthRamp.next<kOthersSettled>();
                const float left = clampToFloatRange(depth * echoLeft + dryLeft);
                const float right = clampToFloatRange(depth * echoRight + dryRight);
                // The lines take the input before the gain, and their own value
                // before the turn-down.
                delay.feed(kFeedback, inLeft, inRight);
                delay.moveCursor(delaySamples);
                return StereoSample{left, right};
            });
    });
    delay.clearNonFinite();
}
