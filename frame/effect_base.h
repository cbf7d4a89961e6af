// The effect object behind one AEffect record: the host's opcodes 0 to 24,
// default behaviour for every overridable operation, and the wrappers through
// which an effect calls its host.
#pragma once

#include <cstdint>

#include "frame/editor_base.h"
#include "frame/parameter_figure.h"
#include "frame/parameter_text.h"
#include "frame/vst2.h"

// Module-wide state of one loaded library.
extern void* moduleHandle;  // the library's own handle, for its resources
// Set by a constructor that could not allocate a part. It speaks of one
// construction only: main clears it before constructing, and each thread has
// its own, so one failure never fails later instances or another thread's.
// Static rather than dynamic thread-local storage: hosts built with
// LeakSanitizer crash at exit while scanning a loaded plug-in's dynamic TLS
// block; one byte fits the loader's static reserve.
#if defined(__ELF__)
#define SUITE_STATIC_TLS __attribute__((tls_model("initial-exec")))
#else
#define SUITE_STATIC_TLS
#endif
extern SUITE_STATIC_TLS thread_local bool outOfMemory;

class EffectBase {
public:
    EffectBase(audioMasterCallback host, VstInt32 programCount, VstInt32 parameterCount);
    virtual ~EffectBase();

    EffectBase(const EffectBase&) = delete;
    EffectBase& operator=(const EffectBase&) = delete;

    AEffect* getRecord() { return &record; }
    static EffectBase* fromRecord(AEffect* effect);

    // The host's threads: the dispatcher's opcodes come on its user-interface
    // thread, parameters from any thread (automation may use another),
    // processing on its audio thread; suspend and resume never overlap it.

    // Any thread.
    virtual void setParameter(VstInt32 index, float value);
    // Any thread.
    virtual float getParameter(VstInt32 index);
    // Audio thread.
    virtual void process(float** inputs, float** outputs, VstInt32 sampleFrames) = 0;
    // Audio thread.
    virtual void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames);
    // User-interface thread.
    virtual VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);
    // User-interface thread, through the dispatcher.
    virtual void open() {}
    // User-interface thread, through the dispatcher.
    virtual void close() {}
    // User-interface thread, through the dispatcher (and MIDI on the audio thread).
    virtual VstInt32 getProgram() { return curProgram; }
    // User-interface thread, through the dispatcher (and MIDI on the audio thread).
    virtual void setProgram(VstInt32 program) { curProgram = program; }
    // User-interface thread, through the dispatcher.
    virtual void setProgramName(char* text);
    // User-interface thread, through the dispatcher.
    virtual void getProgramName(char* text);
    // Any thread that asks the dispatcher; reads values set from any thread.
    virtual void getParameterLabel(VstInt32 index, char* text);
    // Any thread that asks the dispatcher; reads values set from any thread.
    virtual void getParameterDisplay(VstInt32 index, char* text);
    // Any thread that asks the dispatcher.
    virtual void getParameterName(VstInt32 index, char* text);
    // User-interface thread, through the dispatcher.
    virtual float getVu() { return 0.0f; }
    // User-interface thread while suspended, through the dispatcher.
    virtual void setSampleRate(float rate) { sampleRate = rate; }
    // User-interface thread while suspended, through the dispatcher.
    virtual void setBlockSize(VstInt32 size) { blockSize = size; }
    // User-interface thread; never while processing runs.
    virtual void suspend() {}
    // User-interface thread; never while processing runs.
    virtual void resume() {}
    // Any thread: how a format that shows figures reads the parameter (by
    // default the value itself, 0 to 1).
    virtual ParameterFigure parameterFigure(VstInt32 /*index*/) { return ParameterFigure::linear(1.0); }

    // Sets the value and tells the host, as a user's gesture does: the
    // editor's thread.
    void setParameterAutomated(VstInt32 index, float value);

    // Attaches an editor (owned from now on) or detaches it with null.
    void setEditor(EditorBase* newEditor);
    EditorBase* getEditor() const { return editor; }

    // The host's idle, which an editor runs from inside its mouse-tracking
    // loops: the UI thread.
    void masterIdle();

protected:
    // What an effect's constructor sets up: the record's fields and flags.
    void setUniqueId(VstInt32 id) { record.uniqueID = id; }
    void setNumInputs(VstInt32 count) { record.numInputs = count; }
    void setNumOutputs(VstInt32 count) { record.numOutputs = count; }
    void hasVu(bool state) { setFlag(effFlagsHasVu, state); }
    void hasClip(bool state) { setFlag(effFlagsHasClip, state); }
    void canMono(bool state) { setFlag(effFlagsCanMono, state); }
    void canProcessReplacing(bool state) { setFlag(effFlagsCanReplacing, state); }
    void programsAreChunks(bool state) { setFlag(effFlagsProgramChunks, state); }
    void setRealtimeQualities(VstInt32 qualities) { record.realQualities = qualities; }
    void setOfflineQualities(VstInt32 qualities) { record.offQualities = qualities; }
    void setInitialDelay(VstInt32 samples) { record.initialDelay = samples; }

    float getSampleRate() const { return sampleRate; }
    VstInt32 getBlockSize() const { return blockSize; }

    // Host services; each calls the host on the caller's thread.
    VstInt32 getMasterVersion();
    VstInt32 getCurrentUniqueId();
    bool isInputConnected(VstInt32 input);
    bool isOutputConnected(VstInt32 output);

    // Display texts in this deliverable's text variant.
    void decibelsToText(float gain, char* text);
    void hertzToText(float periodSamples, char* text);
    void millisecondsToText(float samples, char* text);
    void floatToText(float value, char* text);
    void integerToText(VstInt32 value, char* text);

    // Calls the host, or answers 0 when there is none.
    VstIntPtr callHost(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f);
    void setFlag(VstInt32 flag, bool state);

    float sampleRate = 44100.0f;
    EditorBase* editor = nullptr;
    audioMasterCallback hostCallback;
    VstInt32 numPrograms;
    VstInt32 numParams;
    VstInt32 curProgram = 0;
    VstInt32 blockSize = 1024;
    AEffect record;

private:
    // No effect keeps its programs as chunks: both answer 0.
    VstInt32 getChunk(void** data, bool isPreset);
    VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset);
};

// Makes the deliverable's effect for a host and returns its record, or null
// when the host answers no version or a part could not be made.
AEffect* createEffectRecord(audioMasterCallback host);

// Each deliverable defines these two in its own folder: which effect its
// main creates, and which style of fixed texts its displays use.
EffectBase* createDeliverableEffect(audioMasterCallback host);
extern const TextVariant deliverableTextVariant;
