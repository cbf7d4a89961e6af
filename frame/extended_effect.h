// The second generation of the host interface on top of EffectBase: opcodes
// 25 to 76 (events, capabilities, names, pins, speaker arrangements, offline
// processing, MIDI programs) and the host services behind host opcodes 6 to 49.
// Every answer has a neutral default; an effect overrides the virtual ones it
// supports. An answer no effect overrides yet is a private function: make it
// virtual when one needs it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/effect_base.h"

class ExtendedEffect : public EffectBase {
public:
    ExtendedEffect(audioMasterCallback host, VstInt32 programCount, VstInt32 parameterCount)
        : EffectBase(host, programCount, parameterCount) {}

    // User-interface thread, or the audio thread for effProcessEvents.
    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override;

    // Answers an effect overrides where it has something to say.
    // Audio thread, through the dispatcher (MIDI).
    virtual VstInt32 processEvents(VstEvents* /*events*/) { return 0; }
    // User-interface thread, through the dispatcher.
    virtual bool copyProgram(VstInt32 /*destination*/) { return false; }
    // User-interface thread, through the dispatcher.
    virtual bool getInputProperties(VstInt32 /*index*/, VstPinProperties* /*properties*/) { return false; }
    // User-interface thread, through the dispatcher.
    virtual bool getOutputProperties(VstInt32 /*index*/, VstPinProperties* /*properties*/) { return false; }
    // User-interface thread, through the dispatcher.
    virtual VstInt32 getPlugCategory();
    // User-interface thread, through the dispatcher.
    virtual bool getEffectName(char* /*text*/) { return false; }
    // User-interface thread, through the dispatcher.
    virtual bool getVendorString(char* /*text*/) { return false; }
    // User-interface thread, through the dispatcher.
    virtual bool getProductString(char* /*text*/) { return false; }
    // User-interface thread, through the dispatcher.
    virtual VstInt32 getVendorVersion() { return 0; }
    // User-interface thread, through the dispatcher.
    virtual VstInt32 canDo(char* /*capability*/) { return 0; }

    // User-interface thread: the editor opens a gesture on a parameter.
    virtual bool beginEdit(VstInt32 index);
    // User-interface thread: the editor ends the gesture.
    virtual bool endEdit(VstInt32 index);

protected:
    // What an effect's constructor sets up.
    void isSynth(bool state) { setFlag(effFlagsIsSynth, state); }
    void noTail(bool state) { setFlag(effFlagsNoSoundInStop, state); }
    void wantAsyncOperation(bool state) { setFlag(effFlagsExtIsAsync, state); }
    void hasExternalBuffer(bool state) { setFlag(effFlagsExtHasBuffer, state); }

    // Host services; each calls the host on the caller's thread.
    void wantEvents(VstInt32 filter = 1);
    VstTimeInfo* getTimeInfo(VstInt32 mask);
    VstInt32 tempoAt(VstInt32 samplePosition);
    VstInt32 getNumAutomatableParameters();
    VstInt32 getParameterQuantization();
    bool ioChanged();
    bool needIdle();
    bool sizeWindow(VstInt32 width, VstInt32 height);
    float updateSampleRate();
    VstInt32 updateBlockSize();
    VstInt32 getInputLatency();
    VstInt32 getOutputLatency();
    AEffect* getPreviousPlug(VstInt32 input);
    AEffect* getNextPlug(VstInt32 output);
    VstInt32 willProcessReplacing();
    VstInt32 getCurrentProcessLevel();
    VstInt32 getAutomationState();
    bool offlineRead(VstOfflineTask* task, VstInt32 option, bool readSource = true);
    bool offlineWrite(VstOfflineTask* task, VstInt32 option);
    bool offlineStart(VstAudioFile* files, VstInt32 count, VstInt32 newCount);
    VstInt32 offlineGetCurrentPass();
    VstInt32 offlineGetCurrentMetaPass();
    void setOutputSampleRate(float rate);
    VstSpeakerArrangement* getInputSpeakerArrangement();
    VstSpeakerArrangement* getOutputSpeakerArrangement();
    bool getHostVendorString(char* text);
    bool getHostProductString(char* text);
    VstInt32 getHostVendorVersion();
    VstIntPtr hostVendorSpecific(VstInt32 a, VstIntPtr b, void* ptr, float opt);
    VstInt32 canHostDo(char* capability);
    VstInt32 getHostLanguage();
    void* openWindow(VstWindow* window);
    bool closeWindow(VstWindow* window);
    void* getDirectory();
    bool updateDisplay();
    bool openFileSelector(VstFileSelect* selection);
    bool sendEventsToHost(VstEvents* events);
    bool closeFileSelector(VstFileSelect* selection);
    bool getChunkFile(void* nativePath);

    EditorBase* getEditor() { return editor; }
    float getChannelParameter(VstInt32 /*channel*/, VstInt32 /*index*/) { return 0.0f; }
    // Arrangements made here are single zero-filled blocks of 8 + 112 x n
    // bytes, released only by deallocateArrangement.
    bool allocateArrangement(VstSpeakerArrangement** arrangement, VstInt32 channels);
    bool deallocateArrangement(VstSpeakerArrangement** arrangement);
    bool copySpeaker(VstSpeakerProperties* to, VstSpeakerProperties* from);
    bool matchArrangement(VstSpeakerArrangement** to, VstSpeakerArrangement* from);

private:
    // Neutral answers to the rest of the host's opcodes 25 to 76.
    bool canBeAutomated(VstInt32 /*index*/) { return true; }
    bool stringToParameter(VstInt32 /*index*/, char* /*text*/) { return false; }
    VstInt32 getNumCategories() { return 1; }
    bool getProgramNameIndexed(VstInt32 /*category*/, VstInt32 /*index*/, char* /*text*/) { return false; }
    void inputConnected(VstInt32 /*index*/, bool /*state*/) {}
    void outputConnected(VstInt32 /*index*/, bool /*state*/) {}
    VstInt32 reportCurrentPosition() { return 0; }
    float* reportDestinationBuffer() { return nullptr; }
    bool offlineNotify(VstAudioFile* /*files*/, VstInt32 /*count*/, bool /*start*/) { return false; }
    bool offlinePrepare(VstOfflineTask* /*task*/, VstInt32 /*count*/) { return false; }
    bool offlineRun(VstOfflineTask* /*task*/, VstInt32 /*count*/) { return false; }
    bool processVariableIo(VstVariableIo* /*io*/) { return false; }
    bool setSpeakerArrangement(VstSpeakerArrangement* /*input*/, VstSpeakerArrangement* /*output*/) { return false; }
    bool getSpeakerArrangement(VstSpeakerArrangement** input, VstSpeakerArrangement** output);
    void setBlockSizeAndSampleRate(VstInt32 size, float rate) {
        blockSize = size;
        sampleRate = rate;
    }
    bool setBypass(bool /*state*/) { return false; }
    bool getErrorText(char* /*text*/) { return false; }
    VstIntPtr vendorSpecific(VstInt32 /*a*/, VstIntPtr /*b*/, void* /*ptr*/, float /*opt*/) { return 0; }
    void* getIcon() { return nullptr; }
    bool setViewPosition(VstInt32 /*x*/, VstInt32 /*y*/) { return false; }
    VstInt32 getTailSize() { return 0; }
    VstInt32 effectIdle() { return 0; }
    bool getParameterProperties(VstInt32 /*index*/, VstParameterProperties* /*properties*/) { return false; }
    bool keysRequired() { return false; }
    VstInt32 getVstVersion() { return 2300; }
    VstInt32 getMidiProgramName(VstInt32 /*channel*/, MidiProgramName* /*name*/) { return 0; }
    VstInt32 getCurrentMidiProgram(VstInt32 /*channel*/, MidiProgramName* /*name*/) { return -1; }
    VstInt32 getMidiProgramCategory(VstInt32 /*channel*/, MidiProgramCategory* /*category*/) { return 0; }
    bool hasMidiProgramsChanged(VstInt32 /*channel*/) { return false; }
    bool getMidiKeyName(VstInt32 /*channel*/, MidiKeyName* /*name*/) { return false; }
    bool beginSetProgram() { return false; }
    bool endSetProgram() { return false; }
    VstInt32 setTotalSampleToProcess(VstInt32 value) { return value; }
    VstInt32 getNextShellPlugin(char* /*text*/) { return 0; }
    VstInt32 startProcess() { return 0; }
    VstInt32 stopProcess() { return 0; }
    bool setPanLaw(VstInt32 /*type*/, float /*value*/) { return false; }
    VstInt32 beginLoadBank(VstPatchChunkInfo* /*info*/) { return 0; }
    VstInt32 beginLoadProgram(VstPatchChunkInfo* /*info*/) { return 0; }
};
