/*
 * Bridges the host's plain AEffect record to a C++ effect object. The constructor fills the record
 * and stores the object in it. The callbacks in the unnamed namespace recover the object with
 * fromRecord, forward each call to a virtual method and catch any exception. The dispatcher maps
 * the base opcodes onto those methods, and the remaining helpers call the host back or format
 * display texts in the deliverable's text variant.
 */
#include "frame/effect_base.h"

#include <cmath>
#include <cstring>

#include "frame/float_modes.h"
#include "frame/text_field.h"

// Starts null; nothing in this file sets it.
void* moduleHandle = nullptr;
SUITE_STATIC_TLS thread_local bool outOfMemory = false;

namespace {

// The record's unique id until a derived constructor calls setUniqueId.
constexpr VstInt32 kNoEffectId = fourCharCode('N', 'o', 'E', 'f');
// The fixed reply to effIdentify.
constexpr VstInt32 kIdentifyAnswer = fourCharCode('N', 'v', 'E', 'f');

// The record callbacks: find the object and forward. No exception crosses
// into the host; processing runs with denormals flushed.
VstIntPtr dispatchRecord(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    // A null record, or one with a null object, answers 0 without calling anything.
    EffectBase* object = EffectBase::fromRecord(effect);
    if (object == nullptr) return 0;
    try {
        // The record lives inside the object, so close runs first, then the delete, and 1 is
        // returned without touching the record again.
        if (opcode == effClose) {
            object->dispatcher(opcode, index, value, ptr, opt);
            delete object;
            return 1;
        }
        return object->dispatcher(opcode, index, value, ptr, opt);
    } catch (...) {
        return 0;
    }
}

void processRecord(AEffect* effect, float** inputs, float** outputs, VstInt32 sampleFrames) {
    EffectBase* object = EffectBase::fromRecord(effect);
    if (object == nullptr) return;
    // The scope object lives to the end of the function, so the whole call runs under it.
    FlushDenormalsScope flushing;
    try {
        object->process(inputs, outputs, sampleFrames);
    } catch (...) {
    }
}

void processReplacingRecord(AEffect* effect, float** inputs, float** outputs, VstInt32 sampleFrames) {
    EffectBase* object = EffectBase::fromRecord(effect);
    if (object == nullptr) return;
    FlushDenormalsScope flushing;
    try {
        object->processReplacing(inputs, outputs, sampleFrames);
    } catch (...) {
    }
}

void setParameterRecord(AEffect* effect, VstInt32 index, float value) {
    EffectBase* object = EffectBase::fromRecord(effect);
    if (object == nullptr) return;
    try {
        object->setParameter(index, value);
    } catch (...) {
    }
}

float getParameterRecord(AEffect* effect, VstInt32 index) {
    EffectBase* object = EffectBase::fromRecord(effect);
    if (object == nullptr) return 0.0f;
    try {
        return object->getParameter(index);
    } catch (...) {
        return 0.0f;
    }
}

}  // namespace

EffectBase* EffectBase::fromRecord(AEffect* effect) {
    // Valid only for records made by the EffectBase constructor, which stores this in object; the
    // cast from void checks nothing.
    return effect != nullptr ? static_cast<EffectBase*>(effect->object) : nullptr;
}

EffectBase::EffectBase(audioMasterCallback host, VstInt32 programCount, VstInt32 parameterCount)
    : hostCallback(host), numPrograms(programCount), numParams(parameterCount) {
    // Zeroing first leaves every field not assigned below at 0, flags included.
    std::memset(&record, 0, sizeof record);
    record.magic = kEffectMagic;
    record.dispatcher = dispatchRecord;
    record.process = processRecord;
    record.setParameter = setParameterRecord;
    record.getParameter = getParameterRecord;
    record.numPrograms = programCount;
    record.numParams = parameterCount;
    // One input and two outputs until a derived constructor calls setNumInputs or setNumOutputs.
    record.numInputs = 1;
    record.numOutputs = 2;
    record.ioRatio = 1.0f;
    record.object = this;
    record.uniqueID = kNoEffectId;
    record.version = 1;
    // The pointer is always filled, but the replacing flag stays clear until
    // canProcessReplacing(true) is called.
    record.processReplacing = processReplacingRecord;
}

EffectBase::~EffectBase() { delete editor; }

void EffectBase::setEditor(EditorBase* newEditor) {
    editor = newEditor;
    // The editor flag follows attachment, so detaching with null clears it.
    setFlag(effFlagsHasEditor, newEditor != nullptr);
}

void EffectBase::setFlag(VstInt32 flag, bool state) {
    if (state)
        record.flags |= flag;
    else
        record.flags &= ~flag;
}

VstIntPtr EffectBase::callHost(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    if (hostCallback == nullptr) return 0;
    // Passing this object's record lets the host tell which instance is calling.
    return hostCallback(&record, opcode, index, value, ptr, opt);
}

void EffectBase::setParameter(VstInt32, float) {}
float EffectBase::getParameter(VstInt32) { return 0.0f; }

void EffectBase::setParameterAutomated(VstInt32 index, float value) {
    // The value is stored before the host hears of it, so a host that reads it back during the
    // notification sees the new value.
    setParameter(index, value);
    callHost(audioMasterAutomate, index, 0, nullptr, value);
}

void EffectBase::processReplacing(float**, float**, VstInt32) {}

// The defaults hand the host an empty text.
void EffectBase::setProgramName(char* text) { copyText(text, "", 1); }
void EffectBase::getProgramName(char* text) { copyText(text, "", 1); }
void EffectBase::getParameterLabel(VstInt32, char* text) { copyText(text, "", 1); }
void EffectBase::getParameterDisplay(VstInt32, char* text) { copyText(text, "", 1); }
void EffectBase::getParameterName(VstInt32, char* text) { copyText(text, "", 1); }

VstInt32 EffectBase::getChunk(void**, bool) { return 0; }
VstInt32 EffectBase::setChunk(void*, VstInt32, bool) { return 0; }

VstIntPtr EffectBase::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    // Opcodes that write into or read from the host's buffer do nothing
    // when the host passes none.
    switch (opcode) {
        case effOpen:
            open();
            return 0;
        case effClose:
            close();
            return 0;
        case effSetProgram:
            // With numPrograms 16, values 0 to 15 reach setProgram, while 16 or -1 are dropped.
            if (value >= 0 && value < numPrograms) setProgram(static_cast<VstInt32>(value));
            return 0;
        case effGetProgram:
            return getProgram();
        case effSetProgramName:
            if (ptr != nullptr) setProgramName(static_cast<char*>(ptr));
            return 0;
        case effGetProgramName:
            if (ptr != nullptr) getProgramName(static_cast<char*>(ptr));
            return 0;
        case effGetParamLabel:
            if (ptr != nullptr) getParameterLabel(index, static_cast<char*>(ptr));
            return 0;
        case effGetParamDisplay:
            if (ptr != nullptr) getParameterDisplay(index, static_cast<char*>(ptr));
            return 0;
        case effGetParamName:
            if (ptr != nullptr) getParameterName(index, static_cast<char*>(ptr));
            return 0;
        case effGetVu: {
            // Truncation toward zero; a value the integer cannot hold reads as 0.
            const double vu = static_cast<double>(getVu()) * 32767.0;
            // The negated comparison also sends NaN to 0, since any comparison with NaN is false.
            if (!(std::fabs(vu) < 2147483647.0)) return 0;
            return static_cast<VstIntPtr>(static_cast<VstInt32>(vu));
        }
        case effSetSampleRate:
            setSampleRate(opt);
            return 0;
        case effSetBlockSize:
            setBlockSize(static_cast<VstInt32>(value));
            return 0;
        case effMainsChanged:
            if (value == 0)
                suspend();
            else
                resume();
            return 0;
        case effEditGetRect:
            // Without an editor or an out-pointer the host gets 0 and no rectangle.
            if (editor != nullptr && ptr != nullptr) return editor->getRect(static_cast<ERect**>(ptr));
            return 0;
        case effEditOpen:
            if (editor != nullptr) return editor->open(ptr);
            return 0;
        case effEditClose:
            if (editor != nullptr) editor->close();
            return 0;
        case effEditIdle:
            if (editor != nullptr) editor->idle();
            return 0;
        case effIdentify:
            return kIdentifyAnswer;
        case effGetChunk:
            // getChunk writes through ptr, so a null ptr answers 0 first; for both opcodes a
            // nonzero index means a preset.
            if (ptr == nullptr) return 0;
            return getChunk(static_cast<void**>(ptr), index != 0);
        case effSetChunk:
            return setChunk(ptr, static_cast<VstInt32>(value), index != 0);
        default:
            return 0;
    }
}

VstInt32 EffectBase::getMasterVersion() {
    const VstIntPtr version = callHost(audioMasterVersion);
    // A host answering 0, or no host at all, is taken as version 1.
    return version == 0 ? 1 : static_cast<VstInt32>(version);
}

VstInt32 EffectBase::getCurrentUniqueId() { return static_cast<VstInt32>(callHost(audioMasterCurrentId)); }

void EffectBase::masterIdle() { callHost(audioMasterIdle); }

// The host answers 0 for a connected pin; without a host every pin counts.
bool EffectBase::isInputConnected(VstInt32 input) { return callHost(audioMasterPinConnected, input, 0) == 0; }

// A value of 1 asks about an output pin, 0 about an input.
bool EffectBase::isOutputConnected(VstInt32 output) { return callHost(audioMasterPinConnected, output, 1) == 0; }

void EffectBase::decibelsToText(float gain, char* text) {
    // Zero and negative gains have no logarithm, so they show the minus-infinity text.
    if (gain <= 0) {
        copyText(text, minusInfinityText(deliverableTextVariant), kDisplayTextSize);
        return;
    }
    // Computed in double: gain 0.5 gives 20 × log10(0.5) ≈ -6.02, and gain 1 gives 0.
    floatToText(static_cast<float>(20.0 * std::log10(static_cast<double>(gain))), text);
}

void EffectBase::hertzToText(float periodSamples, char* text) {
    // A zero period would divide by zero, so it shows 0.
    if (periodSamples == 0) {
        floatToText(0.0f, text);
        return;
    }
    // Example: at 44100 Hz a period of 100 samples shows 441.
    floatToText(getSampleRate() / periodSamples, text);
}

void EffectBase::millisecondsToText(float samples, char* text) {
    // Example: 441 samples at 44100 Hz show 10 ms.
    floatToText(static_cast<float>(static_cast<double>(samples) * 1000.0 / getSampleRate()), text);
}

// The global qualifier reaches the free function that this member's name hides.
void EffectBase::floatToText(float value, char* text) { ::floatToText(value, text, deliverableTextVariant); }

void EffectBase::integerToText(VstInt32 value, char* text) { ::integerToText(value, text, deliverableTextVariant); }
