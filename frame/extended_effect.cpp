/*
 * Extends the base effect with the later opcodes and with wrappers for the host's later services.
 * The dispatcher turns each opcode's arguments into a virtual hook's parameters, usually answering
 * 1 or 0 for a bool, and hands any opcode it does not list to EffectBase::dispatcher. Most
 * remaining methods make one host call each and narrow or recast the pointer-sized answer.
 * Speaker-arrangement blocks are allocated with calloc and released with free.
 * allocateArrangement, deallocateArrangement and matchArrangement work through the same handle,
 * releasing the old block before a new one is stored.
 */
#include "frame/extended_effect.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

// Entry i of an arrangement block. The record declares a fixed array, but a
// block holds as many entries as its channel count, so entries are found by
// offset rather than by subscript.
VstSpeakerProperties* speakerAt(VstSpeakerArrangement* arrangement, VstInt32 i) {
    // The first entry's address is the block's address plus the field offset, and entry i lies i
    // entries further on, so i = 3 sits offsetof(speakers) + 3 × sizeof(VstSpeakerProperties)
    // bytes in.
    auto* first = reinterpret_cast<VstSpeakerProperties*>(reinterpret_cast<char*>(arrangement) +
                                                          offsetof(VstSpeakerArrangement, speakers));
    return first + i;
}

// The modifier byte of a key event travels in the float argument; a value no
// integer holds gives no modifiers rather than an undefined conversion.
uint8_t lowByteOfFloat(float value) {
    // NaN also fails this test and gives 0. Example: 260.0 becomes 260, whose low byte is 4.
    if (!(std::fabs(value) < 2147483647.0f)) return 0;
    return static_cast<uint8_t>(static_cast<VstInt32>(value) & 0xFF);
}

// Narrows the host's pointer-sized value to the 32 bits the hooks take; no range is checked.
VstInt32 toInt32(VstIntPtr value) { return static_cast<VstInt32>(value); }

}  // namespace

VstIntPtr ExtendedEffect::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    // Used only in cases that test ptr for null before passing the text on.
    auto* text = static_cast<char*>(ptr);
    // Requests that read or write the host's record or text answer 0 when
    // the host passes none, as the base opcodes do.
    switch (opcode) {
        case effProcessEvents:
            // ptr is passed on unchecked here and in the offline, variable-I/O and MIDI cases
            // below, so those hooks see whatever the host sent, null included.
            return processEvents(static_cast<VstEvents*>(ptr));
        case effCanBeAutomated:
            return canBeAutomated(index) ? 1 : 0;
        case effString2Parameter:
            // A missing text, or a false answer from the hook, gives 0.
            return ptr != nullptr && stringToParameter(index, text) ? 1 : 0;
        case effGetNumProgramCategories:
            return getNumCategories();
        case effGetProgramNameIndexed:
            // value is passed first and index second.
            return ptr != nullptr && getProgramNameIndexed(toInt32(value), index, text) ? 1 : 0;
        case effCopyProgram:
            return copyProgram(index) ? 1 : 0;
        case effConnectInput:
            // Connection changes are always acknowledged with 1; a nonzero value means connected.
            inputConnected(index, value != 0);
            return 1;
        case effConnectOutput:
            outputConnected(index, value != 0);
            return 1;
        case effGetInputProperties:
            return ptr != nullptr && getInputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
        case effGetOutputProperties:
            return ptr != nullptr && getOutputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
        case effGetPlugCategory:
            return getPlugCategory();
        case effGetCurrentPosition:
            // Pointers returned by hooks, here and for the icon, go to the host as integers.
            return reportCurrentPosition();
        case effGetDestinationBuffer:
            return reinterpret_cast<VstIntPtr>(reportDestinationBuffer());
        case effOfflineNotify:
            // The file count arrives in value, and a nonzero index becomes the hook's bool.
            return offlineNotify(static_cast<VstAudioFile*>(ptr), toInt32(value), index != 0) ? 1 : 0;
        case effOfflinePrepare:
            return offlinePrepare(static_cast<VstOfflineTask*>(ptr), toInt32(value)) ? 1 : 0;
        case effOfflineRun:
            return offlineRun(static_cast<VstOfflineTask*>(ptr), toInt32(value)) ? 1 : 0;
        case effProcessVarIo:
            return processVariableIo(static_cast<VstVariableIo*>(ptr)) ? 1 : 0;
        case effSetSpeakerArrangement:
            // The input arrangement's address travels in the integer argument, the output's in
            // ptr.
            return setSpeakerArrangement(reinterpret_cast<VstSpeakerArrangement*>(value),
                                         static_cast<VstSpeakerArrangement*>(ptr))
                       ? 1
                       : 0;
        case effSetBlockSizeAndSampleRate:
            // Block size comes in value and sample rate in the float; the request is always
            // acknowledged with 1.
            setBlockSizeAndSampleRate(toInt32(value), opt);
            return 1;
        case effSetBypass:
            return setBypass(value != 0) ? 1 : 0;
        case effGetEffectName:
            return ptr != nullptr && getEffectName(text) ? 1 : 0;
        case effGetErrorText:
            return ptr != nullptr && getErrorText(text) ? 1 : 0;
        case effGetVendorString:
            return ptr != nullptr && getVendorString(text) ? 1 : 0;
        case effGetProductString:
            return ptr != nullptr && getProductString(text) ? 1 : 0;
        case effGetVendorVersion:
            return getVendorVersion();
        case effVendorSpecific:
            return vendorSpecific(index, value, ptr, opt);
        case effCanDo:
            // canDo's answer is returned as it stands, not reduced to 1 or 0.
            return ptr != nullptr ? canDo(text) : 0;
        case effGetTailSize:
            return getTailSize();
        case effIdle:
            return effectIdle();
        case effGetIcon:
            return reinterpret_cast<VstIntPtr>(getIcon());
        case effSetViewPosition:
            return setViewPosition(index, toInt32(value)) ? 1 : 0;
        case effGetParameterProperties:
            return ptr != nullptr && getParameterProperties(index, static_cast<VstParameterProperties*>(ptr)) ? 1 : 0;
        case effKeysRequired:
            return keysRequired() ? 0 : 1;  // the host asks the inverted question
        case effGetVstVersion:
            return getVstVersion();
        case effEditKeyDown:
        // Both key opcodes build the same record: the character from index, the virtual key from
        // the low byte of value (0x1A3 gives 0xA3), and the modifiers from the float. Without an
        // editor the host gets 0.
        case effEditKeyUp: {
            if (editor == nullptr) return 0;
            VstKeyCode key{};
            key.character = index;
            key.virt = static_cast<uint8_t>(value & 0xFF);
            key.modifier = lowByteOfFloat(opt);
            return opcode == effEditKeyDown ? editor->keyDown(key) : editor->keyUp(key);
        }
        case effSetEditKnobMode:
            return editor != nullptr ? editor->setKnobMode(toInt32(value)) : 0;
        case effGetMidiProgramName:
            return getMidiProgramName(index, static_cast<MidiProgramName*>(ptr));
        case effGetCurrentMidiProgram:
            return getCurrentMidiProgram(index, static_cast<MidiProgramName*>(ptr));
        case effGetMidiProgramCategory:
            return getMidiProgramCategory(index, static_cast<MidiProgramCategory*>(ptr));
        case effHasMidiProgramsChanged:
            return hasMidiProgramsChanged(index) ? 1 : 0;
        case effGetMidiKeyName:
            return getMidiKeyName(index, static_cast<MidiKeyName*>(ptr)) ? 1 : 0;
        case effBeginSetProgram:
            return beginSetProgram() ? 1 : 0;
        case effEndSetProgram:
            return endSetProgram() ? 1 : 0;
        case effGetSpeakerArrangement:
            // Works as setting does, but each argument is the address of a pointer that the hook
            // fills: the input's in value, the output's in ptr.
            return getSpeakerArrangement(reinterpret_cast<VstSpeakerArrangement**>(value),
                                         static_cast<VstSpeakerArrangement**>(ptr))
                       ? 1
                       : 0;
        case effShellGetNextPlugin:
            return ptr != nullptr ? getNextShellPlugin(text) : 0;
        case effStartProcess:
            // startProcess, stopProcess and setTotalSampleToProcess answer the host with the
            // hook's own number.
            return startProcess();
        case effStopProcess:
            return stopProcess();
        case effSetTotalSampleToProcess:
            return setTotalSampleToProcess(toInt32(value));
        case effSetPanLaw:
            return setPanLaw(toInt32(value), opt) ? 1 : 0;
        case effBeginLoadBank:
            return beginLoadBank(static_cast<VstPatchChunkInfo*>(ptr));
        case effBeginLoadProgram:
            return beginLoadProgram(static_cast<VstPatchChunkInfo*>(ptr));
        default:
            // Unlisted opcodes, the base range included, fall through to the base dispatcher.
            return EffectBase::dispatcher(opcode, index, value, ptr, opt);
    }
}

// The filter travels in value.
void ExtendedEffect::wantEvents(VstInt32 filter) { callHost(audioMasterWantMidi, 0, filter); }

VstTimeInfo* ExtendedEffect::getTimeInfo(VstInt32 mask) {
    // The host answers with an address in the integer; with no host that is 0, a null pointer.
    return reinterpret_cast<VstTimeInfo*>(callHost(audioMasterGetTime, 0, mask));
}

VstInt32 ExtendedEffect::tempoAt(VstInt32 samplePosition) {
    return toInt32(callHost(audioMasterTempoAt, 0, samplePosition));
}

VstInt32 ExtendedEffect::getNumAutomatableParameters() {
    return toInt32(callHost(audioMasterGetNumAutomatableParameters));
}

VstInt32 ExtendedEffect::getParameterQuantization() { return toInt32(callHost(audioMasterGetParameterQuantization)); }

bool ExtendedEffect::ioChanged() { return callHost(audioMasterIOChanged) != 0; }

bool ExtendedEffect::needIdle() { return callHost(audioMasterNeedIdle) != 0; }

bool ExtendedEffect::sizeWindow(VstInt32 width, VstInt32 height) {
    return callHost(audioMasterSizeWindow, width, height) != 0;
}

float ExtendedEffect::updateSampleRate() {
    const VstIntPtr answer = callHost(audioMasterGetSampleRate);
    // Only a positive answer replaces the cached rate, and the answer is an integer: 48000 becomes
    // 48000.0f, while 0 keeps the previous rate.
    if (answer > 0) sampleRate = static_cast<float>(answer);
    return sampleRate;
}

VstInt32 ExtendedEffect::updateBlockSize() {
    const VstIntPtr answer = callHost(audioMasterGetBlockSize);
    // An answer no 32-bit count holds is no block size.
    if (answer > 0 && answer <= INT32_MAX) blockSize = toInt32(answer);
    return blockSize;
}

VstInt32 ExtendedEffect::getInputLatency() { return toInt32(callHost(audioMasterGetInputLatency)); }

VstInt32 ExtendedEffect::getOutputLatency() { return toInt32(callHost(audioMasterGetOutputLatency)); }

// The host is asked about the pin chain as a whole; which pin is not passed on.
AEffect* ExtendedEffect::getPreviousPlug(VstInt32) {
    return reinterpret_cast<AEffect*>(callHost(audioMasterGetPreviousPlug));
}

AEffect* ExtendedEffect::getNextPlug(VstInt32) { return reinterpret_cast<AEffect*>(callHost(audioMasterGetNextPlug)); }

VstInt32 ExtendedEffect::getPlugCategory() {
    // The category follows the synth flag alone, and every other effect reports unknown.
    return (record.flags & effFlagsIsSynth) != 0 ? kPlugCategSynth : kPlugCategUnknown;
}

VstInt32 ExtendedEffect::willProcessReplacing() { return toInt32(callHost(audioMasterWillReplaceOrAccumulate)); }

VstInt32 ExtendedEffect::getCurrentProcessLevel() { return toInt32(callHost(audioMasterGetCurrentProcessLevel)); }

VstInt32 ExtendedEffect::getAutomationState() { return toInt32(callHost(audioMasterGetAutomationState)); }

bool ExtendedEffect::offlineRead(VstOfflineTask* task, VstInt32 option, bool readSource) {
    // readSource picks 1 or 0 for index; option goes in value and the task in ptr.
    return callHost(audioMasterOfflineRead, readSource ? 1 : 0, option, task) != 0;
}

bool ExtendedEffect::offlineWrite(VstOfflineTask* task, VstInt32 option) {
    return callHost(audioMasterOfflineWrite, 0, option, task) != 0;
}

bool ExtendedEffect::offlineStart(VstAudioFile* files, VstInt32 count, VstInt32 newCount) {
    // newCount travels in index and count in value.
    return callHost(audioMasterOfflineStart, newCount, count, files) != 0;
}

// Any nonzero answer is reduced to 1.
VstInt32 ExtendedEffect::offlineGetCurrentPass() { return callHost(audioMasterOfflineGetCurrentPass) != 0 ? 1 : 0; }

VstInt32 ExtendedEffect::offlineGetCurrentMetaPass() {
    return callHost(audioMasterOfflineGetCurrentMetaPass) != 0 ? 1 : 0;
}

void ExtendedEffect::setOutputSampleRate(float rate) { callHost(audioMasterSetOutputSampleRate, 0, 0, nullptr, rate); }

VstSpeakerArrangement* ExtendedEffect::getInputSpeakerArrangement() {
    // Both arrangement queries return the host's address as is, so 0 becomes null.
    return reinterpret_cast<VstSpeakerArrangement*>(callHost(audioMasterGetInputSpeakerArrangement));
}

VstSpeakerArrangement* ExtendedEffect::getOutputSpeakerArrangement() {
    return reinterpret_cast<VstSpeakerArrangement*>(callHost(audioMasterGetOutputSpeakerArrangement));
}

bool ExtendedEffect::getHostVendorString(char* text) { return callHost(audioMasterGetVendorString, 0, 0, text) != 0; }

bool ExtendedEffect::getHostProductString(char* text) { return callHost(audioMasterGetProductString, 0, 0, text) != 0; }

VstInt32 ExtendedEffect::getHostVendorVersion() { return toInt32(callHost(audioMasterGetVendorVersion)); }

// Every argument goes to the host unchanged, and the answer comes back unchanged.
VstIntPtr ExtendedEffect::hostVendorSpecific(VstInt32 a, VstIntPtr b, void* ptr, float opt) {
    return callHost(audioMasterVendorSpecific, a, b, ptr, opt);
}

// Hosts answer 1 for "can", -1 for "cannot" and 0 for "don't know": only a
// positive answer counts as yes.
VstInt32 ExtendedEffect::canHostDo(char* capability) {
    return callHost(audioMasterCanDo, 0, 0, capability) > 0 ? 1 : 0;
}

VstInt32 ExtendedEffect::getHostLanguage() { return toInt32(callHost(audioMasterGetLanguage)); }

void* ExtendedEffect::openWindow(VstWindow* window) {
    return reinterpret_cast<void*>(callHost(audioMasterOpenWindow, 0, 0, window));
}

bool ExtendedEffect::closeWindow(VstWindow* window) { return callHost(audioMasterCloseWindow, 0, 0, window) != 0; }

void* ExtendedEffect::getDirectory() { return reinterpret_cast<void*>(callHost(audioMasterGetDirectory)); }

bool ExtendedEffect::updateDisplay() { return callHost(audioMasterUpdateDisplay) != 0; }

bool ExtendedEffect::getSpeakerArrangement(VstSpeakerArrangement** input, VstSpeakerArrangement** output) {
    // Clears each non-null out-pointer before answering false, so the host finds no stale pointer
    // in either.
    if (input != nullptr) *input = nullptr;
    if (output != nullptr) *output = nullptr;
    return false;
}

// The parameter index travels in index; a nonzero answer counts as success.
bool ExtendedEffect::beginEdit(VstInt32 index) { return callHost(audioMasterBeginEdit, index) != 0; }

bool ExtendedEffect::endEdit(VstInt32 index) { return callHost(audioMasterEndEdit, index) != 0; }

bool ExtendedEffect::openFileSelector(VstFileSelect* selection) {
    // A null selection answers false without calling the host.
    return selection != nullptr && callHost(audioMasterOpenFileSelector, 0, 0, selection) != 0;
}

bool ExtendedEffect::allocateArrangement(VstSpeakerArrangement** arrangement, VstInt32 channels) {
    if (arrangement == nullptr) return false;
    // Any block already held is released first, so after a failure below the handle holds null.
    deallocateArrangement(arrangement);
    if (channels < 0) return false;  // no block has a negative size
    // calloc zeroes the block, so type and every speaker field start at 0; speakerArrangementBytes
    // gives the size for channels entries.
    auto* block = static_cast<VstSpeakerArrangement*>(std::calloc(1, speakerArrangementBytes(channels)));
    if (block == nullptr) return false;
    // numChannels tells speakerAt's callers, matchArrangement among them, how many entries follow.
    block->numChannels = channels;
    *arrangement = block;
    return true;
}

bool ExtendedEffect::deallocateArrangement(VstSpeakerArrangement** arrangement) {
    // A null handle is accepted, freeing a null block does nothing, and the answer is always true.
    if (arrangement == nullptr) return true;
    std::free(*arrangement);
    *arrangement = nullptr;
    return true;
}

bool ExtendedEffect::copySpeaker(VstSpeakerProperties* to, VstSpeakerProperties* from) {
    if (to == nullptr || from == nullptr) return false;
    // memcpy onto itself would overlap, so copying an entry to itself is skipped.
    if (to != from) std::memcpy(to, from, sizeof *to);
    return true;
}

bool ExtendedEffect::matchArrangement(VstSpeakerArrangement** to, VstSpeakerArrangement* from) {
    // A null source answers false and leaves the target untouched.
    if (from == nullptr) return false;
    // Both may name the same block: nothing needs to change then, and
    // releasing it first would lose the source.
    if (to != nullptr && *to == from) return true;
    deallocateArrangement(to);
    // On failure the target handle is left null, and the old block has already been released.
    if (!allocateArrangement(to, from->numChannels)) return false;
    (*to)->type = from->type;
    // Entries are reached through speakerAt because blocks may hold more of them than the declared
    // array.
    for (VstInt32 i = 0; i < from->numChannels; ++i)
        if (!copySpeaker(speakerAt(*to, i), speakerAt(from, i))) return false;
    return true;
}

bool ExtendedEffect::sendEventsToHost(VstEvents* events) {
    // Unlike the other wrappers, only an answer of exactly 1 counts as success.
    return callHost(audioMasterProcessEvents, 0, 0, events) == 1;
}

bool ExtendedEffect::closeFileSelector(VstFileSelect* selection) {
    // The same null rule as openFileSelector applies.
    return selection != nullptr && callHost(audioMasterCloseFileSelector, 0, 0, selection) != 0;
}

bool ExtendedEffect::getChunkFile(void* nativePath) {
    // A null path answers false without asking the host.
    return nativePath != nullptr && callHost(audioMasterGetChunkFile, 0, 0, nativePath) != 0;
}
