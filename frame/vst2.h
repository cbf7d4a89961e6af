// The VST 2 binary interface: records, callback types, opcodes and flags.
// Written from the published names and numbers; pointer-sized value and
// result arguments so that 64-bit hosts get pointers and -1 answers intact.
#pragma once

#include <cstddef>
#include <cstdint>

// Declared ahead so the callback types below can take a pointer to it before its fields are
// defined.
struct AEffect;

using VstInt32 = int32_t;
using VstIntPtr = intptr_t;

// The interface's calling convention: plain C, named on Windows, where 32-bit
// builds know several.
#ifdef _WIN32
#define VSTCALLBACK __cdecl
#else
#define VSTCALLBACK
#endif

extern "C" {
using audioMasterCallback = VstIntPtr(VSTCALLBACK*)(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                                    void* ptr, float opt);
using AEffectDispatcherProc = VstIntPtr(VSTCALLBACK*)(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                                      void* ptr, float opt);
using AEffectProcessProc = void(VSTCALLBACK*)(AEffect* effect, float** inputs, float** outputs, VstInt32 sampleFrames);
using AEffectSetParameterProc = void(VSTCALLBACK*)(AEffect* effect, VstInt32 index, float value);
using AEffectGetParameterProc = float(VSTCALLBACK*)(AEffect* effect, VstInt32 index);
}

// Packs four characters into one 32-bit value with the first in the highest byte; each goes
// through uint8_t first so a negative char cannot sign-extend across the other bytes. For example
// 'V' is 0x56, so it fills bits 24 to 31.
constexpr VstInt32 fourCharCode(char a, char b, char c, char d) {
    return static_cast<VstInt32>((static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
                                 (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
                                 (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) |
                                 static_cast<uint32_t>(static_cast<uint8_t>(d)));
}

// The characters V, s, t, P packed by fourCharCode, 'V' in the highest byte.
constexpr VstInt32 kEffectMagic = fourCharCode('V', 's', 't', 'P');

// The record a plug-in hands the host: function pointers the host calls, counts and flags it
// reads, and two untyped pointers. On 64-bit builds the asserts further down pin every offset and
// the total of 192 bytes.
struct AEffect {
    VstInt32 magic;
    AEffectDispatcherProc dispatcher;
    AEffectProcessProc process;
    AEffectSetParameterProc setParameter;
    AEffectGetParameterProc getParameter;
    // On 64-bit builds the counts start at 40: magic and its four padding bytes take 0 to 8, then
    // four 8-byte function pointers.
    VstInt32 numPrograms;
    VstInt32 numParams;
    VstInt32 numInputs;
    VstInt32 numOutputs;
    VstInt32 flags;
    // Pointer-sized, so on 64-bit builds resvd1 starts at 64, after flags at 56 and four bytes of
    // padding.
    VstIntPtr resvd1;
    VstIntPtr resvd2;
    // Back to 32-bit fields: initialDelay at 80, realQualities 84, offQualities 88 and ioRatio 92,
    // which lets object land at 96 with no padding.
    VstInt32 initialDelay;
    VstInt32 realQualities;
    VstInt32 offQualities;
    float ioRatio;
    void* object;
    void* user;
    // uniqueID and version take 112 to 120, so processReplacing is 8-aligned at 120 and future
    // starts at 128; 128 + 60 = 188 rounds up to 192.
    VstInt32 uniqueID;
    VstInt32 version;
    AEffectProcessProc processReplacing;
    // Later hosts read the first slot as a double-precision process
    // function, so the whole tail stays zero.
    char future[60];
};

// Single bits meant to be combined; an effect with an editor that can replace has 1 | 16 = 17.
// Bits 64 and 128 have no name here.
enum EffectFlags : VstInt32 {
    effFlagsHasEditor = 1,
    effFlagsHasClip = 2,
    effFlagsHasVu = 4,
    effFlagsCanMono = 8,
    effFlagsCanReplacing = 16,
    effFlagsProgramChunks = 32,
    effFlagsIsSynth = 256,
    effFlagsNoSoundInStop = 512,
    effFlagsExtIsAsync = 1024,
    effFlagsExtHasBuffer = 2048,
    // processReplacing's 64-bit twin sits in the record's first reserved slot.
    effFlagsCanDoubleReplacing = 4096,
};

// Numbered implicitly from effOpen = 0, so each opcode's value is its position in the list;
// inserting or dropping a name shifts every later one.
enum EffectOpcodes : VstInt32 {
    effOpen = 0,
    effClose,
    effSetProgram,
    effGetProgram,
    effSetProgramName,
    effGetProgramName,
    effGetParamLabel,
    effGetParamDisplay,
    effGetParamName,
    effGetVu,
    effSetSampleRate,
    effSetBlockSize,
    effMainsChanged,
    effEditGetRect,
    effEditOpen,
    effEditClose,
    effEditDraw,
    effEditMouse,
    effEditKey,
    effEditIdle,
    effEditTop,
    effEditSleep,
    effIdentify,
    effGetChunk,
    effSetChunk,
    effProcessEvents,
    effCanBeAutomated,
    effString2Parameter,
    effGetNumProgramCategories,
    effGetProgramNameIndexed,
    effCopyProgram,
    effConnectInput,
    effConnectOutput,
    effGetInputProperties,
    effGetOutputProperties,
    effGetPlugCategory,
    effGetCurrentPosition,
    effGetDestinationBuffer,
    effOfflineNotify,
    effOfflinePrepare,
    effOfflineRun,
    effProcessVarIo,
    effSetSpeakerArrangement,
    effSetBlockSizeAndSampleRate,
    effSetBypass,
    effGetEffectName,
    effGetErrorText,
    effGetVendorString,
    effGetProductString,
    effGetVendorVersion,
    effVendorSpecific,
    effCanDo,
    effGetTailSize,
    effIdle,
    effGetIcon,
    effSetViewPosition,
    effGetParameterProperties,
    effKeysRequired,
    effGetVstVersion,
    effEditKeyDown,
    effEditKeyUp,
    effSetEditKnobMode,
    effGetMidiProgramName,
    effGetCurrentMidiProgram,
    effGetMidiProgramCategory,
    effHasMidiProgramsChanged,
    effGetMidiKeyName,
    effBeginSetProgram,
    effEndSetProgram,
    effGetSpeakerArrangement,
    effShellGetNextPlugin,
    effStartProcess,
    effStopProcess,
    effSetTotalSampleToProcess,
    effSetPanLaw,
    effBeginLoadBank,
    effBeginLoadProgram,
};
// Pins effSetChunk at 24 and the last name at 76, so a shifted list fails to build.
static_assert(effSetChunk == 24 && effBeginLoadProgram == 76, "opcode numbering");

// Numbered explicitly; 5 has no name here, so the values are not contiguous.
enum HostOpcodes : VstInt32 {
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterCurrentId = 2,
    audioMasterIdle = 3,
    audioMasterPinConnected = 4,
    audioMasterWantMidi = 6,
    audioMasterGetTime = 7,
    audioMasterProcessEvents = 8,
    audioMasterSetTime = 9,
    audioMasterTempoAt = 10,
    audioMasterGetNumAutomatableParameters = 11,
    audioMasterGetParameterQuantization = 12,
    audioMasterIOChanged = 13,
    audioMasterNeedIdle = 14,
    audioMasterSizeWindow = 15,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetInputLatency = 18,
    audioMasterGetOutputLatency = 19,
    audioMasterGetPreviousPlug = 20,
    audioMasterGetNextPlug = 21,
    audioMasterWillReplaceOrAccumulate = 22,
    audioMasterGetCurrentProcessLevel = 23,
    audioMasterGetAutomationState = 24,
    audioMasterOfflineStart = 25,
    audioMasterOfflineRead = 26,
    audioMasterOfflineWrite = 27,
    audioMasterOfflineGetCurrentPass = 28,
    audioMasterOfflineGetCurrentMetaPass = 29,
    audioMasterSetOutputSampleRate = 30,
    audioMasterGetOutputSpeakerArrangement = 31,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterGetVendorVersion = 34,
    audioMasterVendorSpecific = 35,
    audioMasterSetIcon = 36,
    audioMasterCanDo = 37,
    audioMasterGetLanguage = 38,
    audioMasterOpenWindow = 39,
    audioMasterCloseWindow = 40,
    audioMasterGetDirectory = 41,
    audioMasterUpdateDisplay = 42,
    audioMasterBeginEdit = 43,
    audioMasterEndEdit = 44,
    audioMasterOpenFileSelector = 45,
    audioMasterCloseFileSelector = 46,
    audioMasterEditFile = 47,
    audioMasterGetChunkFile = 48,
    audioMasterGetInputSpeakerArrangement = 49,
};

// Only the first three category values are named here.
enum VstPlugCategory : VstInt32 {
    kPlugCategUnknown = 0,
    kPlugCategEffect = 1,
    kPlugCategSynth = 2,
};

// Edges in the order top, left, bottom, right, each a 16-bit coordinate; the size is bottom - top
// by right - left.
struct ERect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

struct VstKeyCode {
    VstInt32 character;
    uint8_t virt;
    uint8_t modifier;
};

// VstKeyCode::virt values of the arrow keys, and the shift bit of modifier.
enum VstVirtualKey : uint8_t { VKEY_LEFT = 11, VKEY_UP = 12, VKEY_RIGHT = 13, VKEY_DOWN = 14 };
enum VstModifierKey : uint8_t { MODIFIER_SHIFT = 1 };

// Bits combined in VstTimeInfo::flags; 16 and 32 have no name here.
enum VstTimeInfoFlags : VstInt32 {
    kVstTransportChanged = 1,
    kVstTransportPlaying = 2,
    kVstTransportCycleActive = 4,
    kVstTransportRecording = 8,
    kVstAutomationWriting = 64,
    kVstAutomationReading = 128,
    kVstNanosValid = 256,
    kVstPpqPosValid = 512,
    kVstTempoValid = 1024,
    kVstBarsValid = 2048,
    kVstCyclePosValid = 4096,
    kVstTimeSigValid = 8192,
    kVstSmpteValid = 16384,
    kVstClockValid = 32768,
};

// Eight doubles fill bytes 0 to 63, so the six 32-bit fields run from 64 to 87 and the record is
// 88 bytes with no padding, as asserted below.
struct VstTimeInfo {
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    VstInt32 timeSigNumerator;
    VstInt32 timeSigDenominator;
    VstInt32 smpteOffset;
    VstInt32 smpteFrameRate;
    VstInt32 samplesToNextClock;
    VstInt32 flags;
};

enum VstEventTypes : VstInt32 {
    kVstMidiType = 1,
};

// The common 32-byte event: four 32-bit header fields, then 16 bytes laid out by the concrete
// type; type tells which layout to read it as.
struct VstEvent {
    VstInt32 type;
    VstInt32 byteSize;
    VstInt32 deltaFrames;
    VstInt32 flags;
    char data[16];
};

// A header then event pointers; reserved is pointer-sized, so on 64-bit builds four padding bytes
// follow numEvents and the array starts at 16.
struct VstEvents {
    VstInt32 numEvents;
    VstIntPtr reserved;
    VstEvent* events[2];  // really numEvents entries
};

// Shares VstEvent's header and 32-byte size: six 32-bit fields end at 24, the four MIDI bytes at
// 28, and four single chars bring it to 32.
struct VstMidiEvent {
    VstInt32 type;
    VstInt32 byteSize;
    VstInt32 deltaFrames;
    VstInt32 flags;
    VstInt32 noteLength;
    VstInt32 noteOffset;
    char midiData[4];
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};

enum VstPinPropertiesFlags : VstInt32 {
    kVstPinIsActive = 1,
    kVstPinIsStereo = 2,
    kVstPinUseSpeaker = 4,
};

// 64 + 4 + 4 + 8 + 48 = 128 bytes, with no padding since each field is 4-aligned or a char array.
struct VstPinProperties {
    char label[64];
    VstInt32 flags;
    VstInt32 arrangementType;
    char shortLabel[8];
    char future[48];
};

// Four floats (16 bytes), the 64-byte name, the 4-byte type and 28 reserved bytes add up to the
// 112 bytes asserted below.
struct VstSpeakerProperties {
    float azimuth;
    float elevation;
    float radius;
    float reserved;
    char name[64];
    VstInt32 type;
    char future[28];
};

// Declared with eight speakers; speakerArrangementBytes gives the size for any other count.
struct VstSpeakerArrangement {
    VstInt32 type;
    VstInt32 numChannels;
    VstSpeakerProperties speakers[8];  // really numChannels entries
};

// A system-exclusive message; the dump stays the sender's.
struct VstMidiSysexEvent {
    VstInt32 type;
    VstInt32 byteSize;
    VstInt32 deltaFrames;
    VstInt32 flags;
    // On 64-bit builds dumpBytes sits at 16 and four padding bytes precede resvd1 at 24, putting
    // the dump pointer at 32 and the record at 48 bytes.
    VstInt32 dumpBytes;
    VstIntPtr resvd1;
    char* sysexDump;
    VstIntPtr resvd2;
};
// The type value of a system-exclusive event, beside kVstMidiType's 1.
constexpr VstInt32 kVstSysExType = 6;

enum VstSpeakerArrangementType : VstInt32 {
    kSpeakerArrUserDefined = -2,
    kSpeakerArrMono = 0,
    kSpeakerArrStereo = 1,
};

// Bytes of an arrangement block with n speakers: the two 32-bit header
// fields, then n entries of 112 bytes.
constexpr std::size_t speakerArrangementBytes(std::size_t channels) {
    // With two channels: 2 × 4 + 2 × 112 = 232 bytes; with eight it matches
    // sizeof(VstSpeakerArrangement), 904.
    return 2 * sizeof(VstInt32) + channels * sizeof(VstSpeakerProperties);
}

// Each assert fails the build if the compiler lays a record out differently from the sizes and
// offsets worked out above.
static_assert(sizeof(VstEvent) == 32, "VstEvent layout");
static_assert(sizeof(VstMidiEvent) == 32, "VstMidiEvent layout");
static_assert(sizeof(VstSpeakerProperties) == 112, "VstSpeakerProperties layout");
static_assert(sizeof(VstPinProperties) == 128, "VstPinProperties layout");
static_assert(sizeof(VstTimeInfo) == 88 && offsetof(VstTimeInfo, timeSigNumerator) == 64 &&
                  offsetof(VstTimeInfo, flags) == 84,
              "VstTimeInfo layout");
// Four 16-bit fields, so right sits at 6 and the record is 8 bytes.
static_assert(sizeof(ERect) == 8 && offsetof(ERect, right) == 6, "ERect layout");
static_assert(offsetof(VstMidiEvent, midiData) == 24 && offsetof(VstMidiEvent, detune) == 28, "VstMidiEvent layout");
static_assert(sizeof(VstSpeakerArrangement) == 8 + 8 * 112, "VstSpeakerArrangement layout");

// The records that hold pointers, as every 64-bit host lays them out (x86-64
// and 64-bit ARM, Linux and Windows alike): pointers and pointer-sized
// fields on 8-byte boundaries, the padding where the host has it.
static_assert(sizeof(void*) != 8 || (offsetof(AEffect, dispatcher) == 8 && offsetof(AEffect, getParameter) == 32 &&
                                     offsetof(AEffect, numPrograms) == 40 && offsetof(AEffect, flags) == 56 &&
                                     offsetof(AEffect, resvd1) == 64 && offsetof(AEffect, initialDelay) == 80 &&
                                     offsetof(AEffect, ioRatio) == 92 && offsetof(AEffect, object) == 96 &&
                                     offsetof(AEffect, user) == 104 && offsetof(AEffect, uniqueID) == 112 &&
                                     offsetof(AEffect, version) == 116 && offsetof(AEffect, processReplacing) == 120 &&
                                     offsetof(AEffect, future) == 128 && sizeof(AEffect) == 192),
              "AEffect layout");
// The sizeof(void*) != 8 test lets these pass unchecked on 32-bit builds, where pointers are 4
// bytes and the offsets differ.
static_assert(sizeof(void*) != 8 || (offsetof(VstEvents, reserved) == 8 && offsetof(VstEvents, events) == 16),
              "VstEvents layout");
static_assert(sizeof(void*) != 8 ||
                  (offsetof(VstMidiSysexEvent, dumpBytes) == 16 && offsetof(VstMidiSysexEvent, resvd1) == 24 &&
                   offsetof(VstMidiSysexEvent, sysexDump) == 32 && offsetof(VstMidiSysexEvent, resvd2) == 40 &&
                   sizeof(VstMidiSysexEvent) == 48),
              "VstMidiSysexEvent layout");

// Opaque records that only pass through.
struct VstFileSelect;
struct VstVariableIo;
struct VstOfflineTask;
struct VstAudioFile;
struct VstParameterProperties;
struct MidiProgramName;
struct MidiProgramCategory;
struct MidiKeyName;
struct VstPatchChunkInfo;
struct VstWindow;

// Sizes of the opaque records above that a host allocates for the plug-in
// to fill.
constexpr std::size_t kVstParameterPropertiesSize = 152;
// Given as plain numbers because a type declared without a definition has no sizeof; each is the
// full record size in bytes.
constexpr std::size_t kMidiProgramNameSize = 80;
constexpr std::size_t kMidiProgramCategorySize = 76;
constexpr std::size_t kMidiKeyNameSize = 80;
constexpr std::size_t kVstPatchChunkInfoSize = 64;
