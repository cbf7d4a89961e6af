// Private host opcodes and parameter slots shared by the probe plug-in and
// the frame tests.
#pragma once

#include "frame/vst2.h"

constexpr VstInt32 kProbePrograms = 3;
constexpr VstInt32 kProbeParameters = 8;

// Parameters: what each display shows of its raw value.
enum ProbeParameter : VstInt32 {
    kShowFloat,
    kShowDecibels,
    kShowHertz,
    kShowMilliseconds,
    kShowInteger,
    kVuValue,
    kReplacingWritesFlushProbe,
};

// Host opcodes the probe calls (well away from the published ones).
enum ProbeHostOpcode : VstInt32 {
    kProbeWantEditor = 9000,  // answer 1 to get an editor attached
    kProbeDestroyed,
    kProbeOpened,
    kProbeClosed,
    kProbeSuspended,
    kProbeResumed,
    kProbeEditorOpened,
    kProbeEditorClosed,
    kProbeEditorIdle,
    kProbeEditorDestroyed,
};

// Dispatcher opcode that calls one host wrapper, chosen by index.
constexpr VstInt32 kProbeCallWrapper = 9100;
enum ProbeWrapper : VstInt32 {
    kWrapMasterVersion,
    kWrapCurrentUniqueId,
    kWrapMasterIdle,
    kWrapInputConnected,
    kWrapOutputConnected,
    kWrapAutomate,
    kWrapSampleRate,
    kWrapBlockSize,
};
