#include "effects/filteredecho/filtered_echo_effect.h"

#include <cmath>
#include <iterator>

#include "effectlib/block_gain.h"
#include "effectlib/gain_laws.h"
#include "effectlib/value_memo.h"
#include "frame/float_range.h"

namespace {

const ParameterInfo kParameters[] = {
    {"Input Gain", "dB", 0.5f, kGlideSteps, ParameterDisplay::gainOrMute(kSpan24)},
    {"Tempo", "BPM", 0.33333334f, kGlideSteps, ParameterDisplay::wholeNumber(wholeBeatsPerMinute, kTempoRangeBpm)},
    {"Cutoff", "Hz", 0.05f, kGlideSteps, ParameterDisplay::custom()},
    {"Feedback", "%", 0.25f, kGlideSteps, ParameterDisplay::percent()},
};

// A row's cutoff value times this is the frequency shown.
constexpr float kCutoffDisplayHz = 20000.0f;

struct CutoffRow {
    float cutoff;  // the least parameter value that selects the row
    float divisor;
    float pole;
};

// First-order high-pass steps designed for 44100 Hz, from 15000 Hz down to
// 0 Hz. The two top rows keep the positive poles the effect has always had,
// though their divisors were made for negative ones.
constexpr CutoffRow kCutoffRows[] = {
    {0.75f, 2.8208363f, 0.2909904f},  {0.6f, 2.1495411f, 0.06956889f},  {0.5f, 1.8636743f, 0.07314893f},
    {0.45f, 1.7463194f, 0.14526586f}, {0.4f, 1.6408323f, 0.2188936f},   {0.35f, 1.5445709f, 0.29485795f},
    {0.3f, 1.4555112f, 0.3740877f},   {0.25f, 1.3720589f, 0.45766342f}, {0.2f, 1.2929232f, 0.54688233f},
    {0.15f, 1.217028f, 0.6433475f},   {0.125f, 1.180002f, 0.69491243f}, {0.1f, 1.1434478f, 0.74909604f},
    {0.075f, 1.1072655f, 0.8062516f}, {0.05f, 1.0713587f, 0.86678845f}, {0.045f, 1.0642022f, 0.8793422f},
    {0.04f, 1.0570521f, 0.89205426f}, {0.035f, 1.0499079f, 0.9049289f}, {0.03f, 1.0427688f, 0.91797066f},
    {0.025f, 1.035634f, 0.9311841f},  {0.02f, 1.028503f, 0.944574f},    {0.015f, 1.0213746f, 0.9581454f},
    {0.01f, 1.0142486f, 0.97190326f}, {0.005f, 1.007124f, 0.98585296f}, {0.0f, 1.0f, 1.0f},
};

// The first row whose cutoff value is at most value. A value below every
// row (negative, or NaN) gets the last one, 0 Hz, whose divisor of 1 keeps
// the filter defined.
const CutoffRow& cutoffRow(float value) {
    for (const CutoffRow& row : kCutoffRows)
        if (row.cutoff <= value) return row;
    return kCutoffRows[std::size(kCutoffRows) - 1];
}

// The frequency the display shows for the row a value selects.
double cutoffFigureHz(float value) { return cutoffRow(value).cutoff * kCutoffDisplayHz; }

constexpr double kEchoLevel = 0.33333;
// 1 - 0.93, the level left to the turned-down side's echo.
constexpr double kTurnedDownLevel = 0.06999999999999995;

}  // namespace

FilteredEchoEffect::FilteredEchoEffect(audioMasterCallback host, VstInt32 uniqueId)
    : KetterhollowEffect(host, uniqueId, kParameters) {
    if (!delay.reallocate(getSampleRate())) outOfMemory = true;
}

void FilteredEchoEffect::setParameter(VstInt32 index, float value) {
    KetterhollowEffect::setParameter(index, index == kTempo ? tempoTarget(value) : value);
}

void FilteredEchoEffect::setSampleRate(float rate) {
    if (TempoDelay::isUsableSampleRate(rate)) KetterhollowEffect::setSampleRate(rate);
}

void FilteredEchoEffect::suspend() {
    KetterhollowEffect::suspend();
    reallocateDelayLines();
}

// Should the new lines not be had, the old ones go on, silenced.
void FilteredEchoEffect::reallocateDelayLines() { delay.reallocate(getSampleRate()); }

// The cutoff shows the frequency of the row the value selects.
void FilteredEchoEffect::customParameterDisplay(VstInt32 index, float value, char* text) {
    if (index == kCutoff) floatToText(cutoffRow(value).cutoff * kCutoffDisplayHz, text);
}

ParameterFigure FilteredEchoEffect::customParameterFigure(VstInt32 index) {
    return index == kCutoff ? ParameterFigure::steps(cutoffFigureHz, nullptr) : ParameterFigure::linear(1.0);
}

// The memory keeps divided inputs, so right after a change of row the
// difference mixes the old divisor and the new.
float FilteredEchoEffect::highPassSample(HighPassMemory& memory, float x, float divisor, float pole) {
    memory.x1 = memory.x0;
    memory.x0 = x / divisor;
    memory.y1 = memory.y0;
    const float y = pole * memory.y1 + (memory.x0 - memory.x1);
    // The difference of two huge finite inputs of opposite sign overflows;
    // a NaN or infinity that came in is left to the clearing after the block.
    memory.y0 = std::isfinite(memory.x0) && std::isfinite(memory.x1) ? clampToFloatRange(y) : y;
    return memory.y0;
}

void FilteredEchoEffect::process(float** inputs, float** outputs, VstInt32 sampleFrames) {
    render(inputs, outputs, sampleFrames, Write::add);
}

void FilteredEchoEffect::processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) {
    render(inputs, outputs, sampleFrames, Write::replace);
}

void FilteredEchoEffect::render(float** inputs, float** outputs, VstInt32 sampleFrames, Write write) {
    const float sampleRate = getSampleRate();
    // Rate and line length hold for the block: the laws of gain, beat and
    // cutoff row depend only on the values the ramps give.
    ValueMemo<double> gainMemo;
    BlockGain<double> gain(ramp(kInputGain), sampleFrames, kSpan24, gainMemo,
                           [](float x) { return gainFromParameterOrMute(x, kSpan24); });
    const bool gainGlides = !gain.isSettled();
    ValueMemo<TempoDelay::Beat> beatMemo;
    ValueMemo<const CutoffRow*> rowMemo;
    auto beatFor = [&](float tempo) {
        return delay.beat(sampleRate, static_cast<float>(60000.0 / wholeBeatsPerMinute(tempo)));
    };
    BlockRamp tempoRamp(ramp(kTempo));
    BlockRamp cutoffRamp(ramp(kCutoff));
    BlockRamp feedbackRamp(ramp(kFeedback));
    const bool settled =
        gain.isSettled() && tempoRamp.isSettled() && cutoffRamp.isSettled() && feedbackRamp.isSettled();
    // The filters run on copies for the block: the delay lines and output
    // buffers cannot alias locals, so their state stays in registers.
    HighPassMemory leftHighPass = highPass[0];
    HighPassMemory rightHighPass = highPass[1];
    renderSettledOrGliding(settled, [&](auto settledType) {
        constexpr bool kSettled = decltype(settledType)::value;
        renderFrames(
            inputs, outputs, sampleFrames, write, [&](float inLeft, float inRight) __attribute__((always_inline)) {
                const auto [gainValue, power] = gain.next<kSettled>();
                const auto [beatSamples, delaySamples] = beatMemo(tempoRamp.next<kSettled>(), beatFor);
                const CutoffRow& row = *rowMemo(cutoffRamp.next<kSettled>(), [](float x) { return &cutoffRow(x); });
                const float feedback = feedbackRamp.next<kSettled>();
                const float highLeft = highPassSample(leftHighPass, inLeft, row.divisor, row.pole);
                const float highRight = highPassSample(rightHighPass, inRight, row.divisor, row.pole);

                delay.countFrame(beatSamples);
                float echoLeft = delay.leftEcho();
                float echoRight = delay.rightEcho();
                if (delay.isRightTurnedDown())
                    echoRight = static_cast<float>(echoRight * kTurnedDownLevel);
                else
                    echoLeft = static_cast<float>(echoLeft * kTurnedDownLevel);
                const double echoPartLeft = kEchoLevel * echoLeft;
                const double echoPartRight = kEchoLevel * echoRight;
                float left;
                float right;
                if (gainGlides && gainValue != 0.0f) {
                    // A new power every frame: a close one decides the sums.
                    GainTimesSample gained(gainValue, kSpan24, power);
                    left = gained.plus(highLeft, echoPartLeft);
                    right = gained.plus(highRight, echoPartRight);
                } else {
                    // A gain gliding onto 0 mutes, as the law says.
                    const double gainFactor = gainGlides ? 0.0 : power;
                    left = static_cast<float>(gainFactor * highLeft + echoPartLeft);
                    right = static_cast<float>(gainFactor * highRight + echoPartRight);
                }
                left = clampToFloatRange(left);
                right = clampToFloatRange(right);
                // The lines take the high-passed input before the gain, and their
                // own value before the turn-down.
                delay.feed(feedback, highLeft, highRight);
                delay.moveCursor(delaySamples);
                return StereoSample{left, right};
            });
    });
    highPass[0] = leftHighPass;
    highPass[1] = rightHighPass;
    delay.clearNonFinite();
    // A NaN or infinity would stay in the filter for good.
    for (HighPassMemory& memory : highPass)
        if (!memory.isFinite()) memory = HighPassMemory{};
}
