// The extended dispatcher, host services and speaker arrangements, through
// the binary interface of a plug-in that keeps every default.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "frame/tests/extended_probe_protocol.h"
#include "tests/support/plugtest.h"

using namespace plugtest;

namespace {

// Each test gets a fresh fixture: the probe library, and a TestHost whose answer function and
// recorded calls the test sets and reads.
class Extended : public ::testing::Test {
protected:
    Library library{"Extended Probe"};
    TestHost host;

    // A failed load stops the test here with the loader's message, before any Effect is built from
    // a library that is not there.
    void SetUp() override { ASSERT_TRUE(library.loaded()) << library.error(); }

    // The request travels by value. The effect gets its address as ptr through the probe opcode,
    // and the copy returned carries what the probe wrote into it, such as result or floatResult.
    static WrapperCall call(Effect& effect, WrapperCall request) {
        effect.dispatch(kExtendedProbeCall, 0, 0, &request);
        return request;
    }
};

// Pointer arguments that travel in the value slot, such as an arrangement source or the address of
// an input pointer, pass through this.
VstIntPtr address(const void* pointer) { return reinterpret_cast<VstIntPtr>(pointer); }

// The probe keeps every default, so each opcode from 25 to 76 must give its neutral answer, and
// opcodes beyond the range must answer 0.
TEST_F(Extended, DispatcherDefaultsForOpcodes25To76) {
    Effect effect(library, host);
    ASSERT_TRUE(effect);
    char scratch[256] = {};
    struct Case {
        VstInt32 opcode;
        VstIntPtr value;
        VstIntPtr expected;
    };
    // Worked values: effSetTotalSampleToProcess echoes the 4096 it is given,
    // effGetCurrentMidiProgram answers -1, effGetVstVersion answers 2300, and 77, 144 and 1000 lie
    // past the last opcode and answer 0.
    const Case cases[] = {
        {effProcessEvents, 0, 0},
        {effCanBeAutomated, 0, 1},
        {effString2Parameter, 0, 0},
        {effGetNumProgramCategories, 0, 1},
        {effGetProgramNameIndexed, 0, 0},
        {effCopyProgram, 0, 0},
        {effConnectInput, 0, 1},
        {effConnectOutput, 1, 1},
        {effGetInputProperties, 0, 0},
        {effGetOutputProperties, 0, 0},
        {effGetPlugCategory, 0, 0},
        {effGetCurrentPosition, 0, 0},
        {effGetDestinationBuffer, 0, 0},
        {effOfflineNotify, 0, 0},
        {effOfflinePrepare, 0, 0},
        {effOfflineRun, 0, 0},
        {effProcessVarIo, 0, 0},
        {effSetSpeakerArrangement, 0, 0},
        {effSetBypass, 1, 0},
        {effGetEffectName, 0, 0},
        {effGetErrorText, 0, 0},
        {effGetVendorString, 0, 0},
        {effGetProductString, 0, 0},
        {effGetVendorVersion, 0, 0},
        {effVendorSpecific, 0, 0},
        {effCanDo, 0, 0},
        {effGetTailSize, 0, 0},
        {effIdle, 0, 0},
        {effGetIcon, 0, 0},
        {effSetViewPosition, 0, 0},
        {effGetParameterProperties, 0, 0},
        {effKeysRequired, 0, 1},
        {effGetVstVersion, 0, 2300},
        {effEditKeyDown, 0, 0},
        {effEditKeyUp, 0, 0},
        {effSetEditKnobMode, 0, 0},
        {effGetMidiProgramName, 0, 0},
        {effGetCurrentMidiProgram, 0, -1},
        {effGetMidiProgramCategory, 0, 0},
        {effHasMidiProgramsChanged, 0, 0},
        {effGetMidiKeyName, 0, 0},
        {effBeginSetProgram, 0, 0},
        {effEndSetProgram, 0, 0},
        {effShellGetNextPlugin, 0, 0},
        {effStartProcess, 0, 0},
        {effStopProcess, 0, 0},
        {effSetTotalSampleToProcess, 4096, 4096},
        {effSetPanLaw, 0, 0},
        {effBeginLoadBank, 0, 0},
        {effBeginLoadProgram, 0, 0},
        {77, 0, 0},
        {144, 0, 0},
        {1000, 0, 0},
    };
    // Each case runs once with the zeroed scratch buffer and once with a null pointer, and the
    // answer must match both times.
    for (const Case& c : cases) {
        EXPECT_EQ(effect.dispatch(c.opcode, 0, c.value, scratch, 0.0f), c.expected) << "opcode " << c.opcode;
        // Pointer arguments may be missing without harm.
        EXPECT_EQ(effect.dispatch(c.opcode, 0, c.value, nullptr, 0.0f), c.expected) << "opcode " << c.opcode;
    }
    // The capability is copied into a writable buffer because canDo takes char*; every name,
    // including the empty one, is refused with 0.
    for (const char* capability : {"receiveVstEvents", "receiveVstMidiEvent", "sendVstEvents", "bypass", ""}) {
        char text[64];
        std::strcpy(text, capability);
        EXPECT_EQ(effect.dispatch(effCanDo, 0, 0, text), 0) << capability;
    }
    // Comparing all 256 bytes with zeros shows that no default wrote a name, version or property
    // into the buffer it was handed.
    EXPECT_EQ(std::string(scratch, sizeof scratch), std::string(sizeof scratch, '\0')) << "a default wrote";
}

// The extended dispatcher hands opcodes below 25 to the EffectBase table: the identify answer, the
// empty display text of parameter 0 and the block size stored by effSetBlockSize all come from
// there.
TEST_F(Extended, OpcodesBelow25ReachTheBaseTable) {
    Effect effect(library, host);
    EXPECT_EQ(effect.dispatch(effIdentify), 0x4E764566);
    EXPECT_EQ(effect.parameterDisplay(0), "");
    effect.dispatch(effSetProgram, 0, 1);  // one program only: ignored
    EXPECT_EQ(effect.dispatch(effGetProgram), 0);
    effect.dispatch(effSetBlockSize, 0, 256);
    EXPECT_EQ(call(effect, {kGetBlockSize}).result, 256);
}

// One opcode carries both: 512 frames in value and 48000 Hz in opt. The dispatcher answers 1, and
// both values are read back through the probe.
TEST_F(Extended, BlockSizeAndSampleRateArriveTogether) {
    Effect effect(library, host);
    EXPECT_EQ(effect.dispatch(effSetBlockSizeAndSampleRate, 0, 512, nullptr, 48000.0f), 1);
    EXPECT_EQ(call(effect, {kGetBlockSize}).result, 512);
    EXPECT_EQ(call(effect, {kGetSampleRate}).floatResult, 48000.0f);
}

// The input pointer's address travels in value and the output pointer's in ptr. Both start
// pointing at dummy, so the nulls written over them are visible.
TEST_F(Extended, GetSpeakerArrangementAnswersNullForBoth) {
    Effect effect(library, host);
    VstSpeakerArrangement dummy{};
    VstSpeakerArrangement* input = &dummy;
    VstSpeakerArrangement* output = &dummy;
    EXPECT_EQ(effect.dispatch(effGetSpeakerArrangement, 0, address(&input), &output), 0);
    EXPECT_EQ(input, nullptr);
    EXPECT_EQ(output, nullptr);
    // With value 0 there is no input slot to write, yet output is still nulled and the answer
    // stays 0.
    output = &dummy;
    EXPECT_EQ(effect.dispatch(effGetSpeakerArrangement, 0, 0, &output), 0);
    EXPECT_EQ(output, nullptr);
}

TEST_F(Extended, EditorOpcodesReachAnAttachedEditor) {
    // The host answers 2400 to the version query and 1 to kExtendedProbeWantEditor, which makes
    // the probe attach an editor; every other opcode gets 0.
    host.answer = [](VstInt32 opcode, VstInt32, VstIntPtr, void*, float) -> VstIntPtr {
        if (opcode == audioMasterVersion) return 2400;
        return opcode == kExtendedProbeWantEditor ? 1 : 0;
    };
    Effect effect(library, host);
    ASSERT_EQ(effect->flags & effFlagsHasEditor, effFlagsHasEditor);
    // Calls made while the effect was built are dropped, so the four recorded below are exactly
    // the ones the editor forwards.
    host.clearCalls();
    // Only the low byte of the virtual key and of the truncated modifier count.
    EXPECT_EQ(effect.dispatch(effEditKeyDown, 'a', 0x10C, nullptr, 2.9f), kProbeKeyDownAnswer);
    EXPECT_EQ(effect.dispatch(effEditKeyUp, 'b', 12, nullptr, 257.0f), kProbeKeyUpAnswer);
    EXPECT_EQ(effect.dispatch(effEditKeyUp, 'c', 1, nullptr, std::numeric_limits<float>::quiet_NaN()),
              kProbeKeyUpAnswer);
    EXPECT_EQ(effect.dispatch(effSetEditKnobMode, 0, 2), 1);
    const auto calls = host.calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].opcode, kExtendedProbeKeyDown);
    EXPECT_EQ(calls[0].index, 'a');
    // Worked: 0x10C keeps its low byte 12, and 2.9 truncates to 2, giving 12 | 512 = 524.
    EXPECT_EQ(calls[0].value, 12 | (2 << 8));
    EXPECT_EQ(calls[1].opcode, kExtendedProbeKeyUp);
    EXPECT_EQ(calls[1].index, 'b');
    // 257.0 truncates to 257, whose low byte is 1: 12 | 256 = 268.
    EXPECT_EQ(calls[1].value, 12 | (1 << 8));
    // The NaN modifier count adds no bits, which leaves only the key value 1.
    EXPECT_EQ(calls[2].value, 1);
    EXPECT_EQ(calls[3].opcode, kExtendedProbeKnobMode);
    EXPECT_EQ(calls[3].value, 2);
}

// Each wrapper calls its host opcode with its arguments in the right places
// and converts the answer; without a host it answers its default (all 0).
TEST_F(Extended, HostWrappersForwardAndConvert) {
    // One row per wrapper: its id and arguments, whether it gets the scratch buffer, the host call
    // it must make, the host's answer and the wrapper's converted result.
    struct Case {
        VstInt32 wrapper;
        VstIntPtr a, b;
        bool passesPtr;
        float opt;
        VstInt32 hostOpcode;
        VstInt32 index;
        VstIntPtr value;
        VstIntPtr answer;
        VstIntPtr expected;
    };
    // Worked rows: kOfflineRead turns readSource 5 into index 1 and 0 into index 0, with option 7
    // in value. kOfflineStart puts newCount 2 in index and count 3 in value. Boolean wrappers turn
    // 7, 2 or -3 into 1, but kCanHostDo turns -1 into 0 and kSendEventsToHost turns 2 into 0.
    const Case cases[] = {
        {kWantEvents, 1, 0, false, 0, audioMasterWantMidi, 0, 1, 0, 0},
        {kGetTimeInfo, 2560, 0, false, 0, audioMasterGetTime, 0, 2560, 0x5000, 0x5000},
        {kTempoAt, 0, 0, false, 0, audioMasterTempoAt, 0, 0, 1200000, 1200000},
        {kGetNumAutomatableParameters, 0, 0, false, 0, audioMasterGetNumAutomatableParameters, 0, 0, 5, 5},
        {kGetParameterQuantization, 0, 0, false, 0, audioMasterGetParameterQuantization, 0, 0, 3, 3},
        {kIoChanged, 0, 0, false, 0, audioMasterIOChanged, 0, 0, 7, 1},
        {kNeedIdle, 0, 0, false, 0, audioMasterNeedIdle, 0, 0, 2, 1},
        {kSizeWindow, 300, 262, false, 0, audioMasterSizeWindow, 300, 262, 1, 1},
        {kGetInputLatency, 0, 0, false, 0, audioMasterGetInputLatency, 0, 0, 64, 64},
        {kGetOutputLatency, 0, 0, false, 0, audioMasterGetOutputLatency, 0, 0, 128, 128},
        {kGetPreviousPlug, 5, 0, false, 0, audioMasterGetPreviousPlug, 0, 0, 0x7000, 0x7000},
        {kGetNextPlug, 6, 0, false, 0, audioMasterGetNextPlug, 0, 0, 0x7100, 0x7100},
        {kWillProcessReplacing, 0, 0, false, 0, audioMasterWillReplaceOrAccumulate, 0, 0, 1, 1},
        {kGetCurrentProcessLevel, 0, 0, false, 0, audioMasterGetCurrentProcessLevel, 0, 0, 2, 2},
        {kGetAutomationState, 0, 0, false, 0, audioMasterGetAutomationState, 0, 0, 3, 3},
        {kOfflineRead, 7, 5, true, 0, audioMasterOfflineRead, 1, 7, 9, 1},
        {kOfflineRead, 7, 0, true, 0, audioMasterOfflineRead, 0, 7, 0, 0},
        {kOfflineWrite, 9, 0, true, 0, audioMasterOfflineWrite, 0, 9, 4, 1},
        {kOfflineStart, 3, 2, true, 0, audioMasterOfflineStart, 2, 3, 1, 1},
        {kOfflineGetCurrentPass, 0, 0, false, 0, audioMasterOfflineGetCurrentPass, 0, 0, 5, 1},
        {kOfflineGetCurrentMetaPass, 0, 0, false, 0, audioMasterOfflineGetCurrentMetaPass, 0, 0, -3, 1},
        {kSetOutputSampleRate, 0, 0, false, 48000.0f, audioMasterSetOutputSampleRate, 0, 0, 0, 0},
        {kGetInputSpeakerArrangement, 0, 0, false, 0, audioMasterGetInputSpeakerArrangement, 0, 0, 0x8000, 0x8000},
        {kGetOutputSpeakerArrangement, 0, 0, false, 0, audioMasterGetOutputSpeakerArrangement, 0, 0, 0x8100, 0x8100},
        {kGetHostVendorString, 0, 0, true, 0, audioMasterGetVendorString, 0, 0, 1, 1},
        {kGetHostProductString, 0, 0, true, 0, audioMasterGetProductString, 0, 0, 1, 1},
        {kGetHostVendorVersion, 0, 0, false, 0, audioMasterGetVendorVersion, 0, 0, 2400, 2400},
        {kHostVendorSpecific, 3, 4, true, 0.5f, audioMasterVendorSpecific, 3, 4, -7, -7},
        {kCanHostDo, 0, 0, true, 0, audioMasterCanDo, 0, 0, 1, 1},
        {kCanHostDo, 0, 0, true, 0, audioMasterCanDo, 0, 0, -1, 0},
        {kGetHostLanguage, 0, 0, false, 0, audioMasterGetLanguage, 0, 0, 1, 1},
        {kOpenWindow, 0, 0, true, 0, audioMasterOpenWindow, 0, 0, 0x9000, 0x9000},
        {kCloseWindow, 0, 0, true, 0, audioMasterCloseWindow, 0, 0, 1, 1},
        {kGetDirectory, 0, 0, false, 0, audioMasterGetDirectory, 0, 0, 0xA000, 0xA000},
        {kUpdateDisplay, 0, 0, false, 0, audioMasterUpdateDisplay, 0, 0, 1, 1},
        {kBeginEdit, 4, 0, false, 0, audioMasterBeginEdit, 4, 0, 1, 1},
        {kEndEdit, 4, 0, false, 0, audioMasterEndEdit, 4, 0, 1, 1},
        {kOpenFileSelector, 0, 0, true, 0, audioMasterOpenFileSelector, 0, 0, 1, 1},
        {kSendEventsToHost, 0, 0, true, 0, audioMasterProcessEvents, 0, 0, 1, 1},
        {kSendEventsToHost, 0, 0, true, 0, audioMasterProcessEvents, 0, 0, 2, 0},
        {kCloseFileSelector, 0, 0, true, 0, audioMasterCloseFileSelector, 0, 0, 1, 1},
        {kGetChunkFile, 0, 0, true, 0, audioMasterGetChunkFile, 0, 0, 1, 1},
    };
    Effect effect(library, host);
    char scratch[64] = {};
    for (const Case& c : cases) {
        void* seenPtr = nullptr;
        // The host answers only the opcode the row expects and remembers the pointer it saw; a
        // call with any other opcode gets 0 and leaves seenPtr null.
        host.answer = [&](VstInt32 opcode, VstInt32, VstIntPtr, void* ptr, float) -> VstIntPtr {
            if (opcode != c.hostOpcode) return 0;
            seenPtr = ptr;
            return c.answer;
        };
        host.clearCalls();
        // ptr is the scratch buffer only for rows that pass one, so seenPtr shows whether the
        // wrapper hands it on unchanged.
        WrapperCall request{c.wrapper, c.a, c.b, c.passesPtr ? scratch : nullptr, c.opt};
        const WrapperCall done = call(effect, request);
        EXPECT_EQ(done.result, c.expected) << "wrapper " << c.wrapper;
        const auto calls = host.calls();
        // Each row allows exactly one host call, so any extra query before or after the real one
        // fails here.
        ASSERT_EQ(calls.size(), 1u) << "wrapper " << c.wrapper;
        EXPECT_EQ(calls[0].opcode, c.hostOpcode) << "wrapper " << c.wrapper;
        EXPECT_EQ(calls[0].index, c.index) << "wrapper " << c.wrapper;
        EXPECT_EQ(calls[0].value, c.value) << "wrapper " << c.wrapper;
        EXPECT_EQ(calls[0].opt, c.opt) << "wrapper " << c.wrapper;
        EXPECT_EQ(seenPtr, c.passesPtr ? scratch : nullptr) << "wrapper " << c.wrapper;

        request.withoutHost = true;
        EXPECT_EQ(call(effect, request).result, 0) << "wrapper " << c.wrapper << " without host";
    }
}

TEST_F(Extended, FileSelectorsWithoutRecordDoNotAskTheHost) {
    Effect effect(library, host);
    // Even with a host that answers 1 to everything, a file-selector or chunk-file request without
    // a record answers 0, and the empty call list shows the host was never asked.
    host.answer = [](VstInt32, VstInt32, VstIntPtr, void*, float) -> VstIntPtr { return 1; };
    host.clearCalls();
    for (const VstInt32 wrapper : {kOpenFileSelector, kCloseFileSelector, kGetChunkFile})
        EXPECT_EQ(call(effect, {wrapper}).result, 0) << wrapper;
    EXPECT_TRUE(host.calls().empty());
}

TEST_F(Extended, UpdatesKeepTheOldValueUnlessTheHostAnswersAPositiveOne) {
    VstIntPtr answer = 0;
    // The host answers 2400 to the version query and the current value of answer to everything
    // else, so each step below sets what the update opcodes receive.
    host.answer = [&](VstInt32 opcode, VstInt32, VstIntPtr, void*, float) -> VstIntPtr {
        return opcode == audioMasterVersion ? 2400 : answer;
    };
    Effect effect(library, host);
    // With an answer of 0, the starting 44100 Hz and 1024 frames stay.
    EXPECT_EQ(call(effect, {kUpdateSampleRate}).floatResult, 44100.0f);
    EXPECT_EQ(call(effect, {kUpdateBlockSize}).result, 1024);
    answer = -5;
    EXPECT_EQ(call(effect, {kUpdateSampleRate}).floatResult, 44100.0f);
    EXPECT_EQ(call(effect, {kUpdateBlockSize}).result, 1024);
    answer = VstIntPtr{1} << 40;  // no 32-bit block size
    // A positive answer too large for VstInt32 is refused just like a negative one.
    EXPECT_EQ(call(effect, {kUpdateBlockSize}).result, 1024);
    // 96000 and 256 are positive and fit, so they are adopted and also stored, as the getters then
    // read back.
    answer = 96000;
    EXPECT_EQ(call(effect, {kUpdateSampleRate}).floatResult, 96000.0f);
    EXPECT_EQ(call(effect, {kGetSampleRate}).floatResult, 96000.0f);
    answer = 256;
    EXPECT_EQ(call(effect, {kUpdateBlockSize}).result, 256);
    EXPECT_EQ(call(effect, {kGetBlockSize}).result, 256);

    WrapperCall hostless{kUpdateSampleRate};
    hostless.withoutHost = true;
    EXPECT_EQ(call(effect, hostless).floatResult, 44100.0f);
}

TEST_F(Extended, FlagSettersTouchOnlyTheirBitAndTheCategoryFollowsIsSynth) {
    Effect effect(library, host);
    const struct {
        VstInt32 wrapper;
        VstInt32 flag;
    } setters[] = {{kIsSynth, effFlagsIsSynth},
                   {kNoTail, effFlagsNoSoundInStop},
                   {kWantAsyncOperation, effFlagsExtIsAsync},
                   {kHasExternalBuffer, effFlagsExtHasBuffer}};
    // Each setter turns on only its own bit, so after each call the flags equal the starting flags
    // plus the bits set so far; clearing walks them back one by one.
    VstInt32 expected = effect->flags;
    for (const auto& s : setters) {
        call(effect, {s.wrapper, 1});
        expected |= s.flag;
        EXPECT_EQ(effect->flags, expected) << s.wrapper;
    }
    // With effFlagsIsSynth set the category is synth; once every flag is cleared it is unknown.
    EXPECT_EQ(effect.dispatch(effGetPlugCategory), kPlugCategSynth);
    for (const auto& s : setters) {
        call(effect, {s.wrapper, 0});
        expected &= ~s.flag;
        EXPECT_EQ(effect->flags, expected) << s.wrapper;
    }
    EXPECT_EQ(effect.dispatch(effGetPlugCategory), kPlugCategUnknown);
    // The default channel parameter answers 0 for channel 1, parameter 2.
    EXPECT_EQ(call(effect, {kGetChannelParameter, 1, 2}).floatResult, 0.0f);
}

// Arrangement blocks: 8 header bytes and 112 per speaker.
VstSpeakerProperties* speaker(VstSpeakerArrangement* arrangement, int i) {
    // Speakers start after the 8-byte header and step in units of the 112-byte speaker record, so
    // speaker 1 begins 120 bytes in.
    return reinterpret_cast<VstSpeakerProperties*>(reinterpret_cast<char*>(arrangement) + 8) + i;
}

TEST_F(Extended, ArrangementsAreZeroedBlocksOfTheirChannelCount) {
    Effect effect(library, host);
    // A 3-channel block is 8 + 112 x 3 = 344 bytes, and every byte must be zero except the channel
    // count.
    VstSpeakerArrangement* arrangement = nullptr;
    WrapperCall allocate{kAllocateArrangement, 3, 0, &arrangement};
    ASSERT_EQ(call(effect, allocate).result, 1);
    ASSERT_NE(arrangement, nullptr);
    EXPECT_EQ(arrangement->numChannels, 3);
    const auto* bytes = reinterpret_cast<const unsigned char*>(arrangement);
    // Reading the whole block is in bounds (checked by the sanitizer build).
    for (std::size_t i = 0; i < 8 + 112 * 3; ++i) {
        if (i >= 4 && i < 8) continue;  // the channel count
        ASSERT_EQ(bytes[i], 0) << "byte " << i;
    }

    // Allocating again releases the old block first.
    allocate.a = 0;
    ASSERT_EQ(call(effect, allocate).result, 1);
    EXPECT_EQ(arrangement->numChannels, 0);
    // A negative channel count fails and leaves the pointer null rather than pointing at the
    // released block.
    allocate.a = -1;
    EXPECT_EQ(call(effect, allocate).result, 0);
    EXPECT_EQ(arrangement, nullptr);

    // Releasing a pointer that is already null answers 1 and leaves it null.
    WrapperCall release{kDeallocateArrangement, 0, 0, &arrangement};
    EXPECT_EQ(call(effect, release).result, 1);
    EXPECT_EQ(arrangement, nullptr);
    EXPECT_EQ(call(effect, {kAllocateArrangement, 2}).result, 0) << "no place for the pointer";
}

TEST_F(Extended, MatchArrangementCopiesTypeAndEverySpeaker) {
    Effect effect(library, host);
    // Fills every field of two speakers, matches them onto a 5-channel block, and checks that the
    // match rebuilt the block at 2 channels with identical bytes.
    VstSpeakerArrangement* source = nullptr;
    ASSERT_EQ(call(effect, {kAllocateArrangement, 2, 0, &source}).result, 1);
    source->type = 1;  // stereo
    const char* names[] = {"L", "R"};
    for (int i = 0; i < 2; ++i) {
        VstSpeakerProperties* s = speaker(source, i);
        s->azimuth = i == 0 ? -0.5f : 0.5f;
        s->elevation = 0.25f;
        s->radius = 1.0f;
        s->reserved = 3.0f;
        std::strcpy(s->name, names[i]);
        s->type = i + 1;
        // future[27] is the last byte of a 112-byte speaker, so the memcmp below shows that each
        // speaker is copied to its very end.
        s->future[27] = 9;
    }
    VstSpeakerArrangement* copy = nullptr;
    ASSERT_EQ(call(effect, {kAllocateArrangement, 5, 0, &copy}).result, 1);  // replaced by the match
    ASSERT_EQ(call(effect, {kMatchArrangement, 0, address(source), &copy}).result, 1);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->type, 1);
    EXPECT_EQ(copy->numChannels, 2);
    // 8 + 112 x 2 = 232 bytes: the type, the count and both speakers.
    EXPECT_EQ(std::memcmp(copy, source, 8 + 112 * 2), 0);
    EXPECT_STREQ(speaker(copy, 1)->name, "R");

    // Matching a block onto itself keeps it; a null source or speaker fails.
    ASSERT_EQ(call(effect, {kMatchArrangement, 0, address(copy), &copy}).result, 1);
    EXPECT_STREQ(speaker(copy, 0)->name, "L");
    EXPECT_EQ(call(effect, {kMatchArrangement, 0, 0, &copy}).result, 0);
    EXPECT_EQ(call(effect, {kCopySpeaker, 0, address(speaker(source, 0)), nullptr}).result, 0);
    EXPECT_EQ(call(effect, {kCopySpeaker, 0, 0, speaker(copy, 0)}).result, 0);
    // Copying speaker 1 onto slot 0 answers 1 and replaces the L there with R.
    EXPECT_EQ(call(effect, {kCopySpeaker, 0, address(speaker(source, 1)), speaker(copy, 0)}).result, 1);
    EXPECT_STREQ(speaker(copy, 0)->name, "R");

    // Both blocks came from allocateArrangement, so they go back through deallocateArrangement,
    // which answers 1 each time.
    for (VstSpeakerArrangement** held : {&source, &copy})
        EXPECT_EQ(call(effect, {kDeallocateArrangement, 0, 0, held}).result, 1);
}

}  // namespace
