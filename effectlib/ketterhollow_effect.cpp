/*
 * The shared base of the Ketterhollow effects builds one ParameterRamp per row of a ParameterInfo
 * table and answers the host's parameter, program and display calls from that table. setParameter
 * stores a host value only as a ramp's target, and getParameter reads that target back, so the
 * host sees its own value while the audio thread is still gliding toward it. suspend zeroes the
 * frame counter and ends every glide. Rows of kind custom are handed to the virtual hooks.
 */
#include "effectlib/ketterhollow_effect.h"

#include <cmath>

#include "effectlib/gain_laws.h"
#include "frame/text_field.h"

KetterhollowEffect::KetterhollowEffect(audioMasterCallback host, VstInt32 uniqueId, const ParameterInfo* table,
                                       VstInt32 count)
    : EffectBase(host, 1, count), parameters(table) {
    // Each ramp is built in place because ParameterRamp cannot be copied. Slots at count and above
    // stay empty, so ramp() must only be called with an index that passes isParameter.
    for (VstInt32 i = 0; i < count; ++i) ramps[i].emplace(table[i].rampSteps, table[i].initial);
    setNumInputs(2);
    setNumOutputs(2);
    setUniqueId(uniqueId);
    canMono(true);
    canProcessReplacing(true);
}

void KetterhollowEffect::setParameter(VstInt32 index, float value) {
    // NaN is tested first because fmax(NaN, 0) gives 0 and would set the target to 0. Values
    // outside the range are clamped: 1.5 becomes 1 and -0.2 becomes 0.
    if (isParameter(index) && !std::isnan(value)) ramp(index).setTarget(std::fmin(std::fmax(value, 0.0f), 1.0f));
    if (editor != nullptr) editor->postUpdate();
}

float KetterhollowEffect::getParameter(VstInt32 index) { return isParameter(index) ? ramp(index).getTarget() : 0.0f; }

void KetterhollowEffect::getParameterName(VstInt32 index, char* text) {
    if (isParameter(index)) copyText(text, parameters[index].name, kParameterNameSize);
}

void KetterhollowEffect::getParameterLabel(VstInt32 index, char* text) {
    if (isParameter(index)) copyText(text, parameters[index].label, kDisplayTextSize);
}

void KetterhollowEffect::setProgramName(char* text) { copyText(programName, text, kProgramNameSize); }

void KetterhollowEffect::getProgramName(char* text) { copyText(text, programName, kProgramNameSize); }

void KetterhollowEffect::suspend() {
    frameCounter = 0;
    // resetToCurrent first takes any target that is still pending, then ends the glide wherever it
    // stands. After a resume, each ramp starts from the value the audio last reached.
    for (VstInt32 i = 0; i < numParams; ++i) ramp(i).resetToCurrent();
}

void KetterhollowEffect::getParameterDisplay(VstInt32 index, char* text) {
    if (!isParameter(index)) return;
    const ParameterDisplay& display = parameters[index].display;
    // This is the target, not the gliding value, so the text follows a host change at once.
    const float value = getParameter(index);
    switch (display.kind) {
        case DisplayKind::gainOrMute:
            if (value == 0.0f) {
                copyText(text, "-inf", kDisplayTextSize);
                break;
            }
            // A nonzero gainOrMute value is shown in decibels, just like the decibels kind.
            [[fallthrough]];
        case DisplayKind::decibels:
            floatToText(decibelsFromParameter(value, display.span), text);
            break;
        case DisplayKind::amplitudeDecibels:
            decibelsToText(value, text);
            break;
        case DisplayKind::scaled:
            floatToText(value * display.factor, text);
            break;
        case DisplayKind::wholeNumber:
            integerToText(static_cast<VstInt32>(display.wholeNumberOf(value)), text);
            break;
        case DisplayKind::namedList:
            // Display texts hold 8 characters: longer names are cut there.
            copyText(text, display.nameOf(value), kDisplayTextSize);
            break;
        case DisplayKind::custom:
            customParameterDisplay(index, value, text);
            break;
    }
}

ParameterFigure KetterhollowEffect::parameterFigure(VstInt32 index) {
    if (!isParameter(index)) return ParameterFigure::linear(1.0);
    const ParameterDisplay& display = parameters[index].display;
    switch (display.kind) {
        case DisplayKind::decibels:
            return ParameterFigure::linear(display.span, -0.5 * display.span);
        case DisplayKind::gainOrMute:
            return ParameterFigure::linear(display.span, -0.5 * display.span, -0.5 * display.span, "-inf");
        case DisplayKind::amplitudeDecibels:
            return ParameterFigure::decibels(kLowestDecibels);
        case DisplayKind::scaled:
            return ParameterFigure::linear(display.factor);
        case DisplayKind::wholeNumber:
            // A nonzero figureScale gives a continuous figure instead of whole steps.
            if (display.figureScale != 0.0) return ParameterFigure::linear(display.figureScale, 0.0, 1.0);
            return ParameterFigure::steps(display.wholeNumberOf, nullptr);
        case DisplayKind::namedList:
            return ParameterFigure::steps(nullptr, display.nameOf);
        case DisplayKind::custom:
            break;
    }
    return customParameterFigure(index);
}
