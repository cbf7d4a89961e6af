// Private opcodes and records shared by the extended probe plug-in and its
// tests.
#pragma once

#include "frame/vst2.h"

// Host opcodes the probe calls (well away from the published ones).
enum ExtendedProbeHostOpcode : VstInt32 {
    kExtendedProbeWantEditor = 9200,  // answer 1 to get an editor attached
    kExtendedProbeKeyDown,            // index = character, value = virtual key | modifier << 8
    kExtendedProbeKeyUp,
    kExtendedProbeKnobMode,  // value = mode
};

// What the probe editor answers, so a test sees the answer pass through.
constexpr VstInt32 kProbeKeyDownAnswer = 41;
constexpr VstInt32 kProbeKeyUpAnswer = 42;

// Dispatcher opcode that runs one operation of the effect, described by the
// WrapperCall record in ptr.
constexpr VstInt32 kExtendedProbeCall = 9300;

enum ExtendedWrapper : VstInt32 {
    kWantEvents,
    kGetTimeInfo,
    kTempoAt,
    kGetNumAutomatableParameters,
    kGetParameterQuantization,
    kIoChanged,
    kNeedIdle,
    kSizeWindow,
    kUpdateSampleRate,
    kUpdateBlockSize,
    kGetInputLatency,
    kGetOutputLatency,
    kGetPreviousPlug,
    kGetNextPlug,
    kWillProcessReplacing,
    kGetCurrentProcessLevel,
    kGetAutomationState,
    kOfflineRead,
    kOfflineWrite,
    kOfflineStart,
    kOfflineGetCurrentPass,
    kOfflineGetCurrentMetaPass,
    kSetOutputSampleRate,
    kGetInputSpeakerArrangement,
    kGetOutputSpeakerArrangement,
    kGetHostVendorString,
    kGetHostProductString,
    kGetHostVendorVersion,
    kHostVendorSpecific,
    kCanHostDo,
    kGetHostLanguage,
    kOpenWindow,
    kCloseWindow,
    kGetDirectory,
    kUpdateDisplay,
    kBeginEdit,
    kEndEdit,
    kOpenFileSelector,
    kSendEventsToHost,
    kCloseFileSelector,
    kGetChunkFile,
    kHostWrapperCount,  // the ones above call the host

    kIsSynth = kHostWrapperCount,
    kNoTail,
    kWantAsyncOperation,
    kHasExternalBuffer,
    kGetChannelParameter,
    kGetSampleRate,
    kGetBlockSize,
    kAllocateArrangement,    // ptr: VstSpeakerArrangement**, a: channels
    kDeallocateArrangement,  // ptr: VstSpeakerArrangement**
    kCopySpeaker,            // ptr: destination, b: source (as integer)
    kMatchArrangement,       // ptr: VstSpeakerArrangement** destination, b: source (as integer)
};

// One call: the operation's arguments (unused ones ignored) and its result.
// Booleans come back as 0 or 1, pointers as integers, float results in
// floatResult. withoutHost runs the operation on a second effect that has no
// host callback.
struct WrapperCall {
    VstInt32 wrapper;
    VstIntPtr a = 0;
    VstIntPtr b = 0;
    void* ptr = nullptr;
    float opt = 0.0f;
    bool withoutHost = false;
    VstIntPtr result = 0;
    float floatResult = 0.0f;
};
