#include "effectlib/ketterhollow_effect.h"

#include <cmath>

#include "effectlib/gain_laws.h"
#include "frame/text_field.h"

KetterhollowEffect::KetterhollowEffect(audioMasterCallback host, VstInt32 uniqueId, const ParameterInfo* table,
                                       VstInt32 count)
    : EffectBase(host, 1, count), parameters(table) {
    for (VstInt32 i = 0; i < count; ++i) ramps[i].emplace(table[i].rampSteps, table[i].initial);
    setNumInputs(2);
    setNumOutputs(2);
    setUniqueId(uniqueId);
    canMono(true);
    canProcessReplacing(true);
}

void KetterhollowEffect::setParameter(VstInt32 index, float value) {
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
    for (VstInt32 i = 0; i < numParams; ++i) ramp(i).resetToCurrent();
}

void KetterhollowEffect::gainOrMuteToText(float value, double span, char* text) {
    if (value == 0.0f)
        copyText(text, "-inf", kDisplayTextSize);
    else
        floatToText(decibelsFromParameter(value, span), text);
}
