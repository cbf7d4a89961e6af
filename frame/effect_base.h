// The effect object behind one AEffect record: the host's opcodes 0 to 24,
// default behaviour for every overridable operation, and the wrappers through
// which an effect calls its host.
#pragma once

#include <cstdint>

#include "frame/editor_base.h"
#include "frame/parameter_text.h"
#include "frame/vst2.h"

// Module-wide state of one loaded library.
extern void* moduleHandle;   // the library's own handle, for its resources
extern bool outOfMemory;     // set by a constructor that could not allocate a part

class EffectBase {
public:
    EffectBase(audioMasterCallback host, VstInt32 programCount, VstInt32 parameterCount);
    virtual ~EffectBase();

    EffectBase(const EffectBase&) = delete;
    EffectBase& operator=(const EffectBase&) = delete;

    AEffect* getRecord() { return &record; }
    static EffectBase* fromRecord(AEffect* effect);

    virtual void setParameter(VstInt32 index, float value);
    virtual float getParameter(VstInt32 index);
    virtual void setParameterAutomated(VstInt32 index, float value);
    virtual void process(float** inputs, float** outputs, VstInt32 sampleFrames) = 0;
    virtual void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames);
    virtual VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);
    virtual void open() {}
    virtual void close() {}
    virtual VstInt32 getProgram() { return curProgram; }
    virtual void setProgram(VstInt32 program) { curProgram = program; }
    virtual void setProgramName(char* text);
    virtual void getProgramName(char* text);
    virtual void getParameterLabel(VstInt32 index, char* text);
    virtual void getParameterDisplay(VstInt32 index, char* text);
    virtual void getParameterName(VstInt32 index, char* text);
    virtual float getVu() { return 0.0f; }
    virtual VstInt32 getChunk(void** data, bool isPreset);
    virtual VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset);
    virtual void setSampleRate(float rate) { sampleRate = rate; }
    virtual void setBlockSize(VstInt32 size) { blockSize = size; }
    virtual void suspend() {}
    virtual void resume() {}
    virtual void setUniqueId(VstInt32 id) { record.uniqueID = id; }
    virtual void setNumInputs(VstInt32 count) { record.numInputs = count; }
    virtual void setNumOutputs(VstInt32 count) { record.numOutputs = count; }
    virtual void hasVu(bool state) { setFlag(effFlagsHasVu, state); }
    virtual void hasClip(bool state) { setFlag(effFlagsHasClip, state); }
    virtual void canMono(bool state) { setFlag(effFlagsCanMono, state); }
    virtual void canProcessReplacing(bool state) { setFlag(effFlagsCanReplacing, state); }
    virtual void programsAreChunks(bool state) { setFlag(effFlagsProgramChunks, state); }
    virtual void setRealtimeQualities(VstInt32 qualities) { record.realQualities = qualities; }
    virtual void setOfflineQualities(VstInt32 qualities) { record.offQualities = qualities; }
    virtual void setInitialDelay(VstInt32 samples) { record.initialDelay = samples; }
    virtual float getSampleRate() { return sampleRate; }
    virtual VstInt32 getBlockSize() { return blockSize; }
    virtual VstInt32 getMasterVersion();
    virtual VstInt32 getCurrentUniqueId();
    virtual void masterIdle();
    virtual bool isInputConnected(VstInt32 input);
    virtual bool isOutputConnected(VstInt32 output);
    virtual void decibelsToText(float gain, char* text);
    virtual void hertzToText(float periodSamples, char* text);
    virtual void millisecondsToText(float samples, char* text);
    virtual void floatToText(float value, char* text);
    virtual void integerToText(VstInt32 value, char* text);

    // Attaches an editor (owned from now on) or detaches it with null.
    void setEditor(EditorBase* newEditor);

protected:
    // Calls the host, or answers 0 when there is none.
    VstIntPtr callHost(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f);
    void setFlag(VstInt32 flag, bool state);

    float sampleRate = 44100.0f;
    EditorBase* editor = nullptr;
    audioMasterCallback hostCallback;
    VstInt32 numPrograms;
    VstInt32 numParams;
    VstInt32 curProgram = 0;
    VstInt32 blockSize = 1024;
    AEffect record;
};

// Each deliverable defines these two in its own folder: which effect its
// main creates, and which style of fixed texts its displays use.
EffectBase* createDeliverableEffect(audioMasterCallback host);
extern const TextVariant deliverableTextVariant;
