// The frame's entry point, record, dispatcher and host wrappers, through the
// binary interface of a plug-in that keeps every default.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

#include "frame/tests/probe_protocol.h"
#include "tests/support/plugtest.h"

using namespace plugtest;

namespace {

// The processor's float modes, and the bits of them that flush denormals:
// MXCSR's flush-to-zero and denormals-are-zero, or FPCR's flush-to-zero.
#if defined(__SSE__) || defined(_M_X64)
constexpr uint64_t kFlushBits = 0x8040;
// MXCSR is 32 bits wide, so the 64-bit mode value is truncated when it is written back.
uint64_t floatModes() { return _mm_getcsr(); }
void setFloatModes(uint64_t modes) { _mm_setcsr(static_cast<unsigned>(modes)); }
#elif defined(__aarch64__)
constexpr uint64_t kFlushBits = uint64_t{1} << 24;
// FPCR is read and written with inline assembly; volatile keeps the compiler from caching or
// dropping these accesses around the calls under test.
uint64_t floatModes() {
    uint64_t modes;
    asm volatile("mrs %0, fpcr" : "=r"(modes));
    return modes;
}
void setFloatModes(uint64_t modes) { asm volatile("msr fpcr, %0" : : "r"(modes)); }
#endif

}  // namespace

namespace {

// Every test loads the probe library afresh, and SetUp stops the test with the loader's error if
// loading failed.
class Frame : public ::testing::Test {
protected:
    Library library{"Frame Probe"};
    TestHost host;

    void SetUp() override { ASSERT_TRUE(library.loaded()) << library.error(); }
};

// The host answers 0 to everything, including the version question, so creation is refused before
// any effect exists.
TEST_F(Frame, MainRefusesAHostThatAnswersVersionZero) {
    host.answer = [](VstInt32, VstInt32, VstIntPtr, void*, float) -> VstIntPtr { return 0; };
    EXPECT_EQ(library.create(host), nullptr);
    // Nothing was built: the only call was the version question.
    ASSERT_EQ(host.calls().size(), 1u);
    EXPECT_EQ(host.calls()[0].opcode, audioMasterVersion);
}

// The null callback is handed straight to the entry point, with no test host in between.
TEST_F(Frame, MainWithoutHostCallbackReturnsNull) { EXPECT_EQ(library.createWith(nullptr), nullptr); }

// Both creation paths must return separate records with separate state: a parameter set on the
// first leaves the second at its default 0.0, and each closes on its own with answer 1.
TEST_F(Frame, BothEntryPointsCreateIndependentEffects) {
    auto* viaMain = reinterpret_cast<Library::EntryPoint>(library.symbol("main"));
    ASSERT_NE(viaMain, nullptr);
    AEffect* first = viaMain(hostCallback);
    AEffect* second = library.createWith(hostCallback);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    first->setParameter(first, kShowFloat, 0.25f);
    EXPECT_EQ(second->getParameter(second, kShowFloat), 0.0f);
    EXPECT_EQ(first->dispatcher(first, effClose, 0, 0, nullptr, 0.0f), 1);
    EXPECT_EQ(second->dispatcher(second, effClose, 0, 0, nullptr, 0.0f), 1);
}

// Each field is checked against the value a plug-in that overrides nothing should publish,
// including the all-zero future bytes, and the initial sample rate (44100) and block size (1024)
// are read back through the probe's wrappers.
TEST_F(Frame, ANewRecordHoldsTheFrameDefaults) {
    Effect effect(library, host);
    ASSERT_TRUE(effect);
    EXPECT_EQ(effect->magic, 0x56737450);
    EXPECT_EQ(effect->numInputs, 1);
    EXPECT_EQ(effect->numOutputs, 2);
    EXPECT_EQ(effect->numPrograms, kProbePrograms);
    EXPECT_EQ(effect->numParams, kProbeParameters);
    EXPECT_EQ(effect->version, 1);
    EXPECT_EQ(effect->ioRatio, 1.0f);
    EXPECT_EQ(effect->uniqueID, 0x4E6F4566);
    EXPECT_EQ(effect->flags, 0);
    EXPECT_EQ(effect->initialDelay, 0);
    EXPECT_EQ(effect->realQualities, 0);
    EXPECT_EQ(effect->offQualities, 0);
    EXPECT_EQ(effect->resvd1, 0);
    EXPECT_EQ(effect->resvd2, 0);
    EXPECT_EQ(effect->user, nullptr);
    EXPECT_NE(effect->object, nullptr);
    EXPECT_NE(effect->processReplacing, nullptr);
    const char zeros[sizeof effect->future] = {};
    EXPECT_EQ(std::memcmp(effect->future, zeros, sizeof zeros), 0);
    EXPECT_EQ(effect.dispatch(kProbeCallWrapper, kWrapSampleRate), 44100);
    EXPECT_EQ(effect.dispatch(kProbeCallWrapper, kWrapBlockSize), 1024);
}

// Identify ignores its arguments. VU readings are symmetric in sign. Program numbers outside 0 to
// kProbePrograms - 1 are ignored, so the program stays 2. The listed opcodes have no handler and
// answer 0, and the new block size and sample rate set here are read back through the wrappers.
TEST_F(Frame, DispatcherAnswersItsTable) {
    Effect effect(library, host);
    EXPECT_EQ(effect.dispatch(effIdentify, 7, 9, nullptr, 3.0f), 0x4E764566);

    effect.setParameter(kVuValue, 0.5f);
    EXPECT_EQ(effect.dispatch(effGetVu), 16383);
    effect.setParameter(kVuValue, -0.5f);
    EXPECT_EQ(effect.dispatch(effGetVu), -16383);

    effect.dispatch(effSetProgram, 0, 2);
    EXPECT_EQ(effect.dispatch(effGetProgram), 2);
    effect.dispatch(effSetProgram, 0, kProbePrograms);
    effect.dispatch(effSetProgram, 0, -1);
    EXPECT_EQ(effect.dispatch(effGetProgram), 2);

    for (const VstInt32 opcode : {16, 17, 18, 20, 21, 25, 51, 58, 76, 1000})
        EXPECT_EQ(effect.dispatch(opcode, 1, 1, nullptr, 1.0f), 0) << opcode;

    effect.dispatch(effSetBlockSize, 0, 512);
    EXPECT_EQ(effect.dispatch(kProbeCallWrapper, kWrapBlockSize), 512);
    effect.dispatch(effSetSampleRate, 0, 0, nullptr, 96000.0f);
    EXPECT_EQ(effect.dispatch(kProbeCallWrapper, kWrapSampleRate), 96000);
    void* chunk = nullptr;
    EXPECT_EQ(effect.dispatch(effGetChunk, 0, 0, &chunk), 0);
    EXPECT_EQ(effect.dispatch(effSetChunk, 0, 4, &chunk), 0);
}

// Calls made during creation are cleared first, so only these events count. Any non-zero mains
// value resumes, and 0 suspends.
TEST_F(Frame, LifecycleOpcodesReachTheEffect) {
    Effect effect(library, host);
    host.clearCalls();
    effect.dispatch(effOpen);
    effect.dispatch(effMainsChanged, 0, 2);
    effect.dispatch(effMainsChanged, 0, 0);
    effect.dispatch(effMainsChanged, 0, 1);
    std::vector<VstInt32> events;
    for (const HostCall& call : host.calls()) events.push_back(call.opcode);
    EXPECT_EQ(events, (std::vector<VstInt32>{kProbeOpened, kProbeResumed, kProbeSuspended, kProbeResumed}));

    // Closing must report exactly one close and one destruction.
    host.clearCalls();
    EXPECT_EQ(effect.close(), 1);
    EXPECT_EQ(host.countCalls(kProbeClosed), 1);
    EXPECT_EQ(host.countCalls(kProbeDestroyed), 1);
}

// Each text opcode given a null buffer must answer 0 without writing anything.
TEST_F(Frame, TextOpcodesWithoutBufferDoNothing) {
    Effect effect(library, host);
    for (const VstInt32 opcode : {effSetProgramName, effGetProgramName, effGetParamLabel, effGetParamDisplay,
                                  effGetParamName, effEditGetRect, effGetChunk})
        EXPECT_EQ(effect.dispatch(opcode, 0, 0, nullptr), 0) << opcode;
}

// Setting a program name leaves the caller's buffer empty. Out-of-range parameter indices read
// 0.0, and writes to them must not crash.
TEST_F(Frame, DefaultTextsAreEmpty) {
    Effect effect(library, host);
    EXPECT_EQ(effect.programName(), "");
    EXPECT_EQ(effect.parameterName(0), "");
    EXPECT_EQ(effect.parameterLabel(0), "");
    EXPECT_EQ(effect.parameterDisplay(kVuValue), "");
    char name[32] = "keep me";
    effect.dispatch(effSetProgramName, 0, 0, name);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(effect.getParameter(-1), 0.0f);
    EXPECT_EQ(effect.getParameter(1000), 0.0f);
    effect.setParameter(-1, 1.0f);
    effect.setParameter(1000, 1.0f);
}

// Without an editor, every editor opcode answers 0 and the has-editor flag stays clear.
TEST_F(Frame, EditorOpcodesWithoutEditorAnswerZero) {
    Effect effect(library, host);
    ERect* rect = nullptr;
    EXPECT_EQ(effect.dispatch(effEditGetRect, 0, 0, &rect), 0);
    EXPECT_EQ(effect.dispatch(effEditOpen, 0, 0, &rect), 0);
    EXPECT_EQ(effect.dispatch(effEditClose), 0);
    EXPECT_EQ(effect.dispatch(effEditIdle), 0);
    EXPECT_EQ(effect->flags & effFlagsHasEditor, 0);
}

// Answering 1 to kProbeWantEditor gets an editor attached, which sets the flag. Open, idle and
// close are each reported once, and closing the effect also destroys the editor.
TEST_F(Frame, AnAttachedEditorIsDrivenAndDestroyedWithItsEffect) {
    host.answer = [](VstInt32 opcode, VstInt32, VstIntPtr, void*, float) -> VstIntPtr {
        if (opcode == audioMasterVersion) return 2400;
        return opcode == kProbeWantEditor ? 1 : 0;
    };
    Effect effect(library, host);
    EXPECT_EQ(effect->flags & effFlagsHasEditor, effFlagsHasEditor);
    ERect* rect = nullptr;
    EXPECT_EQ(effect.dispatch(effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right, 300);
    EXPECT_EQ(effect.dispatch(effEditOpen, 0, 0, &rect), 1);
    EXPECT_EQ(effect.dispatch(effEditIdle), 0);
    EXPECT_EQ(effect.dispatch(effEditClose), 0);
    EXPECT_EQ(host.countCalls(kProbeEditorOpened), 1);
    EXPECT_EQ(host.countCalls(kProbeEditorIdle), 1);
    EXPECT_EQ(host.countCalls(kProbeEditorClosed), 1);
    EXPECT_EQ(effect.close(), 1);
    EXPECT_EQ(host.countCalls(kProbeEditorDestroyed), 1);
    EXPECT_EQ(host.countCalls(kProbeDestroyed), 1);
}

// A version answer of 0 makes the wrapper return 1 instead. Pin answers are inverted: the host's 0
// means connected (1), and its 1 means not connected (0).
TEST_F(Frame, HostWrappersAskTheHost) {
    VstIntPtr pinAnswer = 0, versionAnswer = 0;
    host.answer = [&](VstInt32 opcode, VstInt32, VstIntPtr, void*, float) -> VstIntPtr {
        switch (opcode) {
            case audioMasterVersion:
                return versionAnswer;
            case audioMasterCurrentId:
                return 0x1234;
            case audioMasterPinConnected:
                return pinAnswer;
            default:
                return 0;
        }
    };
    versionAnswer = 2400;
    Effect effect(library, host);
    EXPECT_EQ(effect.dispatch(kProbeCallWrapper, kWrapMasterVersion), 2400);
    versionAnswer = 0;
    EXPECT_EQ(effect.dispatch(kProbeCallWrapper, kWrapMasterVersion), 1);
    EXPECT_EQ(effect.dispatch(kProbeCallWrapper, kWrapCurrentUniqueId), 0x1234);
    EXPECT_EQ(effect.dispatch(kProbeCallWrapper, kWrapInputConnected, 0), 1);
    pinAnswer = 1;
    EXPECT_EQ(effect.dispatch(kProbeCallWrapper, kWrapInputConnected, 0), 0);
    EXPECT_EQ(effect.dispatch(kProbeCallWrapper, kWrapOutputConnected, 1), 0);

    // Exactly three host calls, in call order, show that each wrapper makes one call with its
    // arguments passed through. Automate also stores 0.75 in parameter 3.
    host.clearCalls();
    effect.dispatch(kProbeCallWrapper, kWrapMasterIdle);
    effect.dispatch(kProbeCallWrapper, kWrapOutputConnected, 1);
    effect.dispatch(kProbeCallWrapper, kWrapAutomate, 3, nullptr, 0.75f);
    const auto calls = host.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].opcode, audioMasterIdle);
    EXPECT_EQ(calls[1].opcode, audioMasterPinConnected);
    EXPECT_EQ(calls[1].index, 1);
    EXPECT_EQ(calls[1].value, 1);
    EXPECT_EQ(calls[2].opcode, audioMasterAutomate);
    EXPECT_EQ(calls[2].index, 3);
    EXPECT_EQ(calls[2].opt, 0.75f);
    EXPECT_EQ(effect.getParameter(3), 0.75f);
}

// The caller's modes are cleared of the flush bits first. After each processing entry point the
// modes must match them exactly, so the frame's flushing stays inside the call. With
// kReplacingWritesFlushProbe set, the probe's first output is expected to read 0.0.
TEST_F(Frame, ProcessingRunsWithDenormalsFlushedAndRestoresTheCallersModes) {
    Effect effect(library, host);
    const uint64_t callerModes = floatModes() & ~kFlushBits;
    setFloatModes(callerModes);
    effect.setParameter(kReplacingWritesFlushProbe, 1.0f);
    const std::vector<float> input(4, 0.0f);
    EXPECT_EQ(effect.processReplacing(input).left[0], 0.0f);
    EXPECT_EQ(floatModes(), callerModes);
    EXPECT_EQ(effect.process(input, input).left[0], 0.0f);
    EXPECT_EQ(floatModes(), callerModes);
    // 1e-38 * 0.5 = 5e-39 lies below the smallest normal float, so it stays non-zero only if
    // flushing is off in the test itself; volatile stops the product being folded at compile time.
    volatile float smallest = 1.0e-38f;
    EXPECT_NE(smallest * 0.5f, 0.0f) << "the test itself ran with flushing on";
}

// Outputs are prefilled with 7.0, and a default processReplacing writes nothing, so every sample
// keeps 7.0.
TEST_F(Frame, DefaultProcessReplacingLeavesOutputsAlone) {
    Effect effect(library, host);
    const std::vector<float> input(16, 0.25f);
    const auto out = effect.processReplacing(input, input, 7.0f);
    EXPECT_EQ(out.left, std::vector<float>(16, 7.0f));
    EXPECT_EQ(out.right, std::vector<float>(16, 7.0f));
}

// This library build fails during construction: creation returns null, and the half-built effect
// must be destroyed exactly once.
TEST(FrameOutOfMemory, MainDestroysAHalfBuiltEffectAndReturnsNull) {
    Library library("Frame Probe Out Of Memory");
    ASSERT_TRUE(library.loaded()) << library.error();
    TestHost host;
    EXPECT_EQ(library.create(host), nullptr);
    EXPECT_EQ(host.countCalls(kProbeDestroyed), 1);
    // The failure belonged to that construction only: the next one succeeds.
    AEffect* second = library.create(host);
    ASSERT_NE(second, nullptr);
    second->dispatcher(second, effClose, 0, 0, nullptr, 0.0f);
}

}  // namespace
