// Opcodes: every text a host asks for, in guarded buffers; every opcode 0 to
// 80 with arguments a host may pass; and arguments a careless host passes
// (indices out of range, long names, parameter values outside 0..1 or NaN).
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "hostkit/guarded_memory.h"
#include "validate/support.h"
#include "validate/validate.h"

namespace plughost::validate {

namespace {

// Caps the parameter walks so a plug-in reporting a huge count cannot make a check run without
// end; parametersWalked takes the smaller of this and numParams, so a negative numParams gives a
// negative count and every loop bounded by it runs zero times.
constexpr int kMostParametersWalked = 2000;
constexpr int kMostProgramsWalked = 1000;

// A record the plug-in may fill: zeroed bytes, then guard bytes.
using GuardedRecord = hostkit::GuardedBytes;

// Each GuardedRecord is zeroed bytes followed by guard bytes, and guardIntact is false once any
// guard byte changed; the message names the opcode, the index asked and the record's size.
void checkRecordKept(CheckRun& run, const GuardedRecord& record, VstInt32 opcode, VstInt32 index) {
    if (!record.guardIntact())
        run.fail(opcodeName(opcode) + " index " + std::to_string(index) + ": wrote past the " +
                 std::to_string(record.size()) + "-byte record the host gave");
}

// Both walks use std::min, so 5000 parameters are walked as 2000 and 1500 programs as 1000.
int parametersWalked(Instance& instance) { return std::min(instance.effect()->numParams, kMostParametersWalked); }
int programsWalked(Instance& instance) { return std::min(instance.effect()->numPrograms, kMostProgramsWalked); }

// Gives labels such as "parameter 3 'Gain'", with the name asked from the plug-in each time the
// label is built.
std::string parameterLabelFor(Instance& instance, int index) {
    return "parameter " + std::to_string(index) + " '" + instance.plugin().parameterName(index) + "'";
}

// 8 characters is the interface's own limit for display texts. Hosts of the
// 2.4 generation give far larger buffers, and widely used 2.4 plug-ins write
// longer texts into them: below strictness 9 those are held to the buffer and
// the terminator only; plug-ins reporting an earlier version (or none), and
// every plug-in from strictness 9, to the 8 characters.
bool heldToEightCharacters(CheckRun& run, Instance& instance) {
    // A plug-in answering 2300, or 0 for no answer, is held to 8 characters at every strictness;
    // one answering 2400 only from strictness 9.
    return run.strictness() >= 9 || instance.plugin().dispatch(effGetVstVersion) < 2400;
}

// Asks the display text through askText, which does the buffer checks; the 8-character rule is
// applied here only when classicLimits is set.
void checkDisplay(CheckRun& run, Instance& instance, int index, const std::string& when, bool classicLimits) {
    const std::string display = askText(run, instance, effGetParamDisplay, index, "parameter " + std::to_string(index));
    if (classicLimits && display.size() > kDisplayCharacters)
        run.fail("display text of " + parameterLabelFor(instance, index) + " " + when + " is " +
                 std::to_string(display.size()) + " characters ('" + display + "'); the interface's limit is " +
                 std::to_string(kDisplayCharacters));
}

// Noise through the instance; fails when the last block is not finite.
void processAndExpectFinite(CheckRun& run, Instance& instance, int blocks, const std::string& when) {
    // A plug-in with no outputs has nothing to check, so this returns without a result.
    if (instance.outputs() == 0) return;
    AudioBuffers buffers(instance.inputs(), instance.outputs(), 512);
    // A fixed seed of 3 makes every call feed the same noise.
    SignalSource noise(Signal::noise, 44100.0, 3);
    // processReplacing when the plug-in offers it, otherwise the accumulating process call.
    const Call call = instance.canReplace() ? Call::replacing : Call::accumulating;
    NonFinite last;
    for (int b = 0; b < blocks; ++b) {
        noise.fill(buffers.inputs(), 512);
        buffers.process(instance, 512, call);
        buffers.checkGuards(run, when);
        // Only the last block's result is kept, so a non-finite stretch that ends before the last
        // block does not fail; the frame offset b * 512 places the report within the whole run, in
        // 64 bits.
        last = buffers.firstNonFinite(512, static_cast<int64_t>(b) * 512);
    }
    if (last.found) run.fail("non-finite output " + when + ": " + last.describe());
}

// An arrangement block with room for at least one speaker.
std::size_t arrangementBytesFor(int channels) {
    // Zero channels still get a block with room for one speaker, so the record is never sized for
    // an empty array while numChannels is written as 0.
    return speakerArrangementBytes(static_cast<std::size_t>(std::max(channels, 1)));
}

VstInt32 speakerType(int channels) {
    // One channel gives mono, two give stereo, and every other count, 0 included, gives
    // user-defined.
    return channels == 1 ? kSpeakerArrMono : channels == 2 ? kSpeakerArrStereo : kSpeakerArrUserDefined;
}

// The record must come from arrangementBytesFor with the same channel count, or the speakers
// written below run into the guard bytes.
void fillArrangement(GuardedRecord& record, int channels) {
    auto* arrangement = record.as<VstSpeakerArrangement>();
    arrangement->type = speakerType(channels);
    arrangement->numChannels = channels;
    for (int c = 0; c < channels; ++c) {
        // Speaker c starts at the offset of the speakers field plus c record sizes; with 3
        // channels, speaker 2 is two VstSpeakerProperties past that field.
        auto* speaker = reinterpret_cast<VstSpeakerProperties*>(
            static_cast<char*>(record.data()) + offsetof(VstSpeakerArrangement, speakers) +
            static_cast<std::size_t>(c) * sizeof(VstSpeakerProperties));
        // snprintf cuts the number to the name field and always ends it, so names "1", "2", "3"
        // follow the channel order.
        std::snprintf(speaker->name, sizeof speaker->name, "%d", c + 1);
        speaker->type = c % 2 == 0 ? 1 : 2;  // left, right
    }
}

// Each group of opcodes with arguments a host may pass. Opcodes whose
// pointer points at host data plughost does not have (offline tasks,
// variable I/O) get null, which a host passes when it has nothing to give.

// The texts of the effect, of each parameter and of each program.
void askTextsOf(CheckRun& run, Instance& instance, VstInt32 opcode) {
    // Per-parameter text opcodes are asked once for each walked parameter and indexed program
    // names once for each walked program; all other text opcodes are asked once at index 0 with no
    // label.
    switch (opcode) {
        case effGetParamLabel:
        case effGetParamDisplay:
        case effGetParamName:
            for (int i = 0; i < parametersWalked(instance); ++i)
                askText(run, instance, opcode, i, "parameter " + std::to_string(i));
            return;
        case effGetProgramNameIndexed:
            for (int p = 0; p < programsWalked(instance); ++p)
                askText(run, instance, opcode, p, "program " + std::to_string(p));
            return;
        default:
            askText(run, instance, opcode, 0, "");
            return;
    }
}

// An editor needs a window and may need the display to know its size: the
// editor check opens it, and hosts ask its size only when about to. One
// without an editor must ignore all of these.
void callEditorOpcode(CheckRun& run, Instance& instance, VstInt32 opcode) {
    // Returns for a plug-in that has an editor, so only plug-ins without one receive these calls.
    if (instance.hasEditor()) return;
    Plugin& plugin = instance.plugin();
    switch (opcode) {
        case effEditGetRect: {
            // effEditGetRect writes a pointer into the slot the host gives; a slot of exactly one
            // pointer lets the guard catch a plug-in that writes a whole rectangle or more.
            GuardedRecord slot(sizeof(ERect*));
            plugin.dispatch(opcode, 0, 0, slot.data());
            checkRecordKept(run, slot, opcode, 0);
            return;
        }
        case effEditDraw: {
            // A 100 by 100 rectangle at the origin as the area to draw.
            ERect area{0, 0, 100, 100};
            plugin.dispatch(opcode, 0, 0, &area);
            return;
        }
        case effEditMouse:
            plugin.dispatch(opcode, 10, 10);
            return;
        case effEditKey:
            plugin.dispatch(opcode, 0, 'a');
            return;
        case effEditKeyDown:
        case effEditKeyUp:
            // Key opcodes carry the character in the index for key down and up, and in the value
            // for effEditKey.
            plugin.dispatch(opcode, 'a', 0, nullptr, 0.0f);
            return;
        default:  // open, close, idle, top, sleep
            plugin.dispatch(opcode);
            return;
    }
}

// Per-parameter opcodes, for every parameter.
void callParameterOpcode(CheckRun& run, Instance& instance, VstInt32 opcode) {
    Plugin& plugin = instance.plugin();
    for (int i = 0; i < parametersWalked(instance); ++i) {
        // Feeds each parameter the text it shows at that moment, so a plug-in that reads its own
        // display back gets a text it wrote.
        if (opcode == effString2Parameter) {
            // The text the parameter shows now, which it should read back.
            std::string text = askText(run, instance, effGetParamDisplay, i, "parameter " + std::to_string(i));
            plugin.dispatch(opcode, i, 0, text.data());
            continue;
        }
        GuardedRecord record(kVstParameterPropertiesSize);
        // Only effGetParameterProperties gets the record; effCanBeAutomated gets null.
        plugin.dispatch(opcode, i, 0, opcode == effGetParameterProperties ? record.data() : nullptr);
        checkRecordKept(run, record, opcode, i);
    }
}

// Connections and properties of every input or output pin.
void callPinOpcode(CheckRun& run, Instance& instance, VstInt32 opcode) {
    Plugin& plugin = instance.plugin();
    // The two input opcodes walk the input count; the connect and properties opcodes for outputs
    // walk the output count.
    const bool inputs = opcode == effConnectInput || opcode == effGetInputProperties;
    const int count = inputs ? instance.inputs() : instance.outputs();
    for (int c = 0; c < count; ++c) {
        if (opcode == effConnectInput || opcode == effConnectOutput) {
            // A value of 1 reports the pin as connected.
            plugin.dispatch(opcode, c, 1);
            continue;
        }
        GuardedRecord record(sizeof(VstPinProperties));
        // Only a nonzero answer means the plug-in filled the record, so the label is searched for
        // its terminator only then; memchr looks across the whole label field.
        if (plugin.dispatch(opcode, c, 0, record.data()) != 0) {
            const auto* pin = record.as<VstPinProperties>();
            if (std::memchr(pin->label, '\0', sizeof pin->label) == nullptr)
                run.fail(opcodeName(opcode) + " pin " + std::to_string(c) + ": label without terminator");
        }
        // The guard is checked whatever the answer, since a plug-in answering 0 may still have
        // written.
        checkRecordKept(run, record, opcode, c);
    }
}

void setSpeakerArrangement(CheckRun& run, Instance& instance) {
    GuardedRecord input(arrangementBytesFor(instance.inputs())), output(arrangementBytesFor(instance.outputs()));
    fillArrangement(input, instance.inputs());
    fillArrangement(output, instance.outputs());
    // The opcode takes the input arrangement in the value, cast to VstIntPtr, and the output
    // arrangement in the pointer.
    instance.plugin().dispatch(effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(input.data()), output.data());
    checkRecordKept(run, input, effSetSpeakerArrangement, 0);
    checkRecordKept(run, output, effSetSpeakerArrangement, 0);
}

void getSpeakerArrangement(CheckRun& run, Instance& instance) {
    VstSpeakerArrangement* input = nullptr;
    VstSpeakerArrangement* output = nullptr;
    // The plug-in sets both host pointers to arrangements of its own; an answer of 0 means it
    // gives none and nothing is read.
    if (instance.plugin().dispatch(effGetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&input), &output) == 0)
        return;
    for (VstSpeakerArrangement* arrangement : {input, output})
        if (arrangement != nullptr && (arrangement->numChannels < 0 || arrangement->numChannels > 256))
            run.fail(opcodeName(effGetSpeakerArrangement) + ": an arrangement of " +
                     std::to_string(arrangement->numChannels) + " channels");
}

// The opcodes that fill a record of the host's: MIDI names, and the chunk
// information before a bank or program is loaded.
void callRecordOpcode(CheckRun& run, Instance& instance, VstInt32 opcode) {
    // The MIDI program name size is the default, used for effGetMidiProgramName and
    // effGetCurrentMidiProgram.
    std::size_t size = kMidiProgramNameSize;
    if (opcode == effGetMidiProgramCategory) size = kMidiProgramCategorySize;
    if (opcode == effGetMidiKeyName) size = kMidiKeyNameSize;
    if (opcode == effBeginLoadBank || opcode == effBeginLoadProgram) size = kVstPatchChunkInfoSize;
    GuardedRecord record(size);
    auto* fields = record.as<VstInt32>();
    if (opcode == effGetMidiKeyName) fields[1] = 60;  // the key asked for
    if (opcode == effBeginLoadBank || opcode == effBeginLoadProgram) {
        const AEffect* effect = instance.effect();
        fields[0] = 1;                 // version
        fields[1] = effect->uniqueID;  // plug-in ID
        fields[2] = effect->version;   // plug-in version
        // A bank claims the plug-in's program count but at least 1, so a plug-in with 0 programs
        // is told 1; a program load always claims 1.
        fields[3] = opcode == effBeginLoadBank ? std::max(1, effect->numPrograms) : 1;
    }
    instance.plugin().dispatch(opcode, 0, 0, record.data());
    checkRecordKept(run, record, opcode, 0);
}

// The opcodes that take plain values, each with one a host passes (two
// values: sent one after the other).
struct PlainCall {
    VstInt32 opcode;
    VstIntPtr value;
    float opt;
    // When set, the opcode is sent a second time with this value and the same opt, so
    // effMainsChanged and effSetBypass are switched on and then off again.
    std::optional<VstIntPtr> thenValue;
};
constexpr PlainCall kPlainCalls[] = {
    {effSetSampleRate, 0, 44100.0f, {}},
    {effSetBlockSize, 512, 0.0f, {}},
    {effMainsChanged, 1, 0.0f, 0},
    {effCopyProgram, 0, 0.0f, {}},
    {effSetBlockSizeAndSampleRate, 512, 44100.0f, {}},
    {effSetBypass, 1, 0.0f, 0},
    {effSetViewPosition, 0, 0.0f, {}},
    {effSetEditKnobMode, 2, 0.0f, {}},  // linear
    {effSetTotalSampleToProcess, 44100, 0.0f, {}},
    {effSetPanLaw, 0, 1.0f, {}},
};

// The first table entry for the opcode wins; false tells the caller the opcode is not a plain one
// and the switch must handle it.
bool callPlain(Instance& instance, VstInt32 opcode) {
    for (const PlainCall& call : kPlainCalls) {
        if (call.opcode != opcode) continue;
        instance.plugin().dispatch(opcode, 0, call.value, nullptr, call.opt);
        if (call.thenValue) instance.plugin().dispatch(opcode, 0, *call.thenValue, nullptr, call.opt);
        return true;
    }
    return false;
}

void callWithSafeArguments(CheckRun& run, Instance& instance, VstInt32 opcode) {
    Plugin& plugin = instance.plugin();
    // Opcodes in kPlainCalls never reach the switch below, so a case added there for one of them
    // would not run.
    if (callPlain(instance, opcode)) return;
    switch (opcode) {
        case effOpen:
        case effClose:
            return;  // sent when the instance is made and closed
        case effGetChunk:
        case effSetChunk:
            return;  // as a pair, after the sweep
        case effStopProcess:
            return;  // with effStartProcess
        case effSetProgram:
            // Program 0 is set only when programs exist, since any number is out of range for a
            // plug-in with none.
            if (instance.effect()->numPrograms > 0) plugin.dispatch(effSetProgram, 0, 0);
            return;
        case effSetProgramName: {
            // A writable copy, since the dispatcher takes a non-const pointer.
            std::string name = "Validated";
            plugin.dispatch(effSetProgramName, 0, 0, name.data());
            return;
        }
        case effGetProgramName:
        case effGetEffectName:
        case effGetErrorText:
        case effGetVendorString:
        case effGetProductString:
        case effShellGetNextPlugin:
        case effGetParamLabel:
        case effGetParamDisplay:
        case effGetParamName:
        case effGetProgramNameIndexed:
            return askTextsOf(run, instance, opcode);
        case effEditGetRect:
        case effEditOpen:
        case effEditClose:
        case effEditIdle:
        case effEditDraw:
        case effEditMouse:
        case effEditKey:
        case effEditKeyDown:
        case effEditKeyUp:
        case effEditTop:
        case effEditSleep:
            return callEditorOpcode(run, instance, opcode);
        case effProcessEvents: {
            // Value-initialised, so apart from a zero event count every field is 0.
            VstEvents events{};
            events.numEvents = 0;
            plugin.dispatch(opcode, 0, 0, &events);
            return;
        }
        case effCanBeAutomated:
        case effGetParameterProperties:
        case effString2Parameter:
            return callParameterOpcode(run, instance, opcode);
        case effConnectInput:
        case effConnectOutput:
        case effGetInputProperties:
        case effGetOutputProperties:
            return callPinOpcode(run, instance, opcode);
        case effSetSpeakerArrangement:
            return setSpeakerArrangement(run, instance);
        case effGetSpeakerArrangement:
            return getSpeakerArrangement(run, instance);
        case effCanDo:
            // Each capability goes in a writable copy; the last one is a name that none of the
            // others matches.
            for (const char* capability : {"receiveVstEvents", "receiveVstMidiEvent", "receiveVstTimeInfo",
                                           "sendVstEvents", "bypass", "plugAsChannelInsert", "noSuchCapability"}) {
                std::string text = capability;
                plugin.dispatch(opcode, 0, 0, text.data());
            }
            return;
        case effGetMidiProgramName:
        case effGetCurrentMidiProgram:
        case effGetMidiProgramCategory:
        case effGetMidiKeyName:
        case effBeginLoadBank:
        case effBeginLoadProgram:
            return callRecordOpcode(run, instance, opcode);
        case effStartProcess:
            // effStopProcess is sent straight after effStartProcess, which is why its own case
            // does nothing.
            plugin.dispatch(effStartProcess);
            plugin.dispatch(effStopProcess);
            return;
        default:
            // The rest take no pointer: effGetProgram, effGetVu, effIdentify,
            // counts, versions, idle, offline tasks and variable I/O (null),
            // the 32-bit processing precision (77), MIDI channel counts and 80.
            plugin.dispatch(opcode);
            return;
    }
}

}  // namespace

void checkTexts(CheckRun& run) {
    // A fresh instance, so the texts checked are those of the plug-in's initial state.
    Instance instance(run.path());
    instance.configure(44100.0, 512);
    for (VstInt32 opcode : {effGetEffectName, effGetVendorString, effGetProductString})
        askText(run, instance, opcode, 0, "");
    const int parameters = parametersWalked(instance);
    // steps 4 sets values 0, 0.25, 0.5, 0.75 and 1; steps 20 sets 21 values in 0.05 steps, which
    // is why the detail reports steps + 1.
    const int steps = run.strictness() >= 5 ? 20 : 4;
    const bool classicLimits = heldToEightCharacters(run, instance);
    for (int i = 0; i < parameters; ++i) {
        run.step("texts of parameter " + std::to_string(i));
        askText(run, instance, effGetParamName, i, "parameter " + std::to_string(i));
        askText(run, instance, effGetParamLabel, i, "parameter " + std::to_string(i));
        // Hosts store and draw a parameter as a value in 0..1.
        const auto valueInRange = [&](const std::string& when) {
            const float value = instance.plugin().getParameter(i);
            // Written as a negated range test so NaN, for which both comparisons are false, also
            // fails.
            if (!(value >= 0.0f && value <= 1.0f))
                run.fail("getParameter(" + std::to_string(i) + ") gives " + formatFloat(value) + " " + when +
                         ", outside 0..1");
            return value;
        };
        const float initial = valueInRange("at its initial value");
        checkDisplay(run, instance, i, "at its initial value", classicLimits);
        for (int s = 0; s <= steps; ++s) {
            const float value = static_cast<float>(s) / static_cast<float>(steps);
            instance.plugin().setParameter(i, value);
            valueInRange("after setParameter(" + formatFloat(value) + ")");
            checkDisplay(run, instance, i, "at value " + formatFloat(value), classicLimits);
        }
        // Each parameter is set back before the next one is walked, so later parameters start from
        // the plug-in's own values.
        instance.plugin().setParameter(i, initial);
    }
    const int programs = programsWalked(instance);
    for (int p = 0; p < programs; ++p) {
        run.step("program " + std::to_string(p));
        askText(run, instance, effGetProgramNameIndexed, p, "program " + std::to_string(p));
        // Each program is selected and read back, so a plug-in that ignores effSetProgram fails
        // for every p other than its current one.
        instance.plugin().dispatch(effSetProgram, 0, p);
        const VstIntPtr now = instance.plugin().dispatch(effGetProgram);
        if (now != p)
            run.fail("effSetProgram " + std::to_string(p) + " leaves effGetProgram at " + std::to_string(now));
        askText(run, instance, effGetProgramName, 0, "of program " + std::to_string(p));
    }
    // Leaves the instance at program 0 once programs were walked.
    if (programs > 0) instance.plugin().dispatch(effSetProgram, 0, 0);
    run.detail(std::to_string(parameters) + " parameters at " + std::to_string(steps + 1) + " values, " +
               std::to_string(programs) + " programs" +
               (classicLimits ? "" : "; display texts not held to 8 characters (the plug-in reports VST 2.4)"));
}

void checkAllOpcodes(CheckRun& run) {
    Instance instance(run.path());
    instance.configure(44100.0, 512);
    // A single instance takes every opcode in numeric order, so each call meets the state the
    // earlier ones left.
    for (VstInt32 opcode = 0; opcode <= 80; ++opcode) {
        run.step(opcodeName(opcode));
        callWithSafeArguments(run, instance, opcode);
    }
    // A chunk the plug-in gives must be one it takes back.
    for (int isProgram : {0, 1}) {
        run.step(std::string(opcodeName(effGetChunk)) + (isProgram ? " of a program" : " of the bank"));
        void* data = nullptr;
        // The plug-in sets data to memory of its own and answers with the size.
        const VstIntPtr size = instance.plugin().dispatch(effGetChunk, isProgram, 0, &data);
        // An answer of 0 or less means no chunk, so nothing is sent back.
        if (size <= 0) continue;
        if (data == nullptr) run.fail(opcodeName(effGetChunk) + " gave " + std::to_string(size) + " bytes at null");
        if (size > (1 << 30)) run.fail(opcodeName(effGetChunk) + " gave " + std::to_string(size) + " bytes");
        // The host's own copy goes to effSetChunk, so the plug-in never loads from the buffer it
        // gave out.
        std::vector<char> copy(static_cast<const char*>(data), static_cast<const char*>(data) + size);
        run.step(std::string(opcodeName(effSetChunk)) + " with what effGetChunk gave");
        // An answer of 0 counts as the plug-in refusing the chunk.
        if (instance.plugin().dispatch(effSetChunk, isProgram, size, copy.data()) == 0)
            run.fail(opcodeName(effSetChunk) + " answers 0 to the " + std::to_string(size) +
                     " bytes effGetChunk gave: the plug-in does not take its own chunk back");
    }
    run.step("processing after every opcode");
    // Configured again so processing starts at 44100 Hz and 512 frames, whatever the sweep left
    // set.
    instance.configure(44100.0, 512);
    instance.resume();
    processAndExpectFinite(run, instance, 8, "after every opcode");
    instance.suspend();
}

void checkBadArguments(CheckRun& run) {
    Instance instance(run.path());
    instance.configure(44100.0, 512);
    Plugin& plugin = instance.plugin();
    const AEffect* record = instance.effect();
    // With numParams 10 the indices are -1, 10, 11, INT_MAX and INT_MIN: one below the range, the
    // first two above it, and the extremes.
    const std::vector<VstInt32> badParameters = {-1, record->numParams, record->numParams + 1, INT_MAX, INT_MIN};
    run.step("parameter indices out of range");
    for (VstInt32 index : badParameters) {
        const std::string what = "index " + std::to_string(index);
        // Values read here are thrown away; only a crash or a write past a guard counts.
        plugin.setParameter(index, 0.5f);
        (void)plugin.getParameter(index);
        for (VstInt32 opcode : {effGetParamName, effGetParamLabel, effGetParamDisplay})
            askText(run, instance, opcode, index, what);
        plugin.dispatch(effCanBeAutomated, index);
        GuardedRecord properties(kVstParameterPropertiesSize);
        plugin.dispatch(effGetParameterProperties, index, 0, properties.data());
        checkRecordKept(run, properties, effGetParameterProperties, index);
        std::string text = "0.5";
        plugin.dispatch(effString2Parameter, index, 0, text.data());
    }

    run.step("program numbers out of range");
    const VstInt32 programs = record->numPrograms;
    // The list ends with the largest VstIntPtr, beyond any 32-bit program number.
    for (VstIntPtr number : {VstIntPtr{-1}, VstIntPtr{programs}, VstIntPtr{programs} + 1, VstIntPtr{INT_MAX},
                             VstIntPtr{INT_MIN}, std::numeric_limits<VstIntPtr>::max()}) {
        plugin.dispatch(effSetProgram, 0, number);
        const VstIntPtr now = plugin.dispatch(effGetProgram);
        // With no programs, any answer is accepted.
        if (programs > 0 && (now < 0 || now >= programs))
            run.fail("effSetProgram " + std::to_string(number) + " leaves effGetProgram at " + std::to_string(now) +
                     ", outside the " + std::to_string(programs) + " programs");
        askText(run, instance, effGetProgramName, 0, "after effSetProgram " + std::to_string(number));
        // The number is narrowed to VstInt32 here, so the largest VstIntPtr is asked as a 32-bit
        // index.
        askText(run, instance, effGetProgramNameIndexed, static_cast<VstInt32>(number),
                "program " + std::to_string(number));
    }
    // The input count, one past the last input, is also used for output properties, alongside -1,
    // 1000 and INT_MIN.
    for (VstInt32 pin : {-1, instance.inputs(), 1000, INT_MIN})
        for (VstInt32 opcode : {effGetInputProperties, effGetOutputProperties}) {
            GuardedRecord pinRecord(sizeof(VstPinProperties));
            plugin.dispatch(opcode, pin, 0, pinRecord.data());
            checkRecordKept(run, pinRecord, opcode, pin);
        }

    run.step("long program names");
    // Each of 24, 32 and 64 is tried one below, at and one above, then 255 and 4000.
    for (std::size_t length : {23u, 24u, 25u, 31u, 32u, 33u, 63u, 64u, 65u, 255u, 4000u}) {
        std::string name(length, 'N');
        // The letters A to Z repeat, so character 26 is 'A' again and a cut name shows where it
        // was cut.
        for (std::size_t i = 0; i < length; ++i) name[i] = static_cast<char>('A' + i % 26);
        // Program 0 is selected first, when programs exist, so every name goes to the same
        // program.
        if (programs > 0) plugin.dispatch(effSetProgram, 0, 0);
        plugin.dispatch(effSetProgramName, 0, 0, name.data());
        askText(run, instance, effGetProgramName, 0, "after a name of " + std::to_string(length) + " characters");
        if (programs > 0)
            askText(run, instance, effGetProgramNameIndexed, 0,
                    "after a name of " + std::to_string(length) + " characters");
    }
    run.step("long and odd texts to effString2Parameter");
    // At most 64 parameters, each sent six texts.
    for (int i = 0; i < std::min(parametersWalked(instance), 64); ++i) {
        const float initial = plugin.getParameter(i);
        // Taken by value, each text is a fresh writable copy for the non-const pointer.
        for (std::string text : {std::string(4000, '9'), std::string("nan"), std::string("-inf"), std::string(""),
                                 std::string("1e40"), std::string("\x7f\x80\xff")}) {
            plugin.dispatch(effString2Parameter, i, 0, text.data());
            askText(run, instance, effGetParamDisplay, i, "after effString2Parameter");
        }
        // The parameter is set back after its texts, so later parameters run from the plug-in's
        // own values.
        plugin.setParameter(i, initial);
    }

    // Values outside 0..1 and NaN: nothing may break, and once the host sets
    // values in range again the plug-in must work as before.
    const float odd[] = {-1.0f,
                         2.0f,
                         std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::max(),
                         -std::numeric_limits<float>::max(),
                         std::numeric_limits<float>::denorm_min(),
                         -0.0f,
                         1e30f};
    const int parameters = parametersWalked(instance);
    std::vector<float> initial(static_cast<std::size_t>(parameters));
    // The values before the odd ones, set back once every odd value has been tried.
    for (int i = 0; i < parameters; ++i) initial[static_cast<std::size_t>(i)] = plugin.getParameter(i);
    instance.resume();
    for (float value : odd) {
        run.step("parameter value " + formatFloat(value));
        for (int i = 0; i < parameters; ++i) {
            // Every walked parameter holds the same odd value before one block is processed.
            plugin.setParameter(i, value);
            (void)plugin.getParameter(i);
            askText(run, instance, effGetParamDisplay, i, "at value " + formatFloat(value));
        }
        if (instance.outputs() > 0) {
            AudioBuffers buffers(instance.inputs(), instance.outputs(), 512);
            SignalSource noise(Signal::noise, 44100.0);
            noise.fill(buffers.inputs(), 512);
            buffers.process(instance, 512, instance.canReplace() ? Call::replacing : Call::accumulating);
            // Only the guards are checked here: output may be anything while values are out of
            // range.
            buffers.checkGuards(run, "with every parameter at " + formatFloat(value));
        }
    }
    run.step("processing once the values are in range again");
    // In-range values come first, then a suspend and resume as a host does, before output must be
    // finite again.
    for (int i = 0; i < parameters; ++i) plugin.setParameter(i, initial[static_cast<std::size_t>(i)]);
    instance.suspend();
    instance.resume();
    // Long enough for glides and delay lines to pass the odd values on.
    processAndExpectFinite(run, instance, 3 * 44100 / 512, "3 s after every parameter is back in range");
    instance.suspend();
}

}  // namespace plughost::validate
