// Ketterhollow Nulo through its binary interface.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/support/deliverable_fixture.h"

using namespace plugtest;

namespace {

// Each test loads the deliverable named "Ketterhollow Nulo" and uses the library and host this
// fixture provides.
class Nulo : public DeliverableTest {
protected:
    Nulo() : DeliverableTest("Ketterhollow Nulo") {}
};

TEST_F(Nulo, Identity) {
    Effect effect(library, host);
    EXPECT_EQ(effect->initialDelay, 0);
    // The expected ID "KHNU" is the four-character code the plug-in's entry file builds. At the
    // default 0.5, Input Gain displays "0.000000" dB.
    expectKetterhollowIdentity(effect, "KHNU", {{"Input Gain", "dB", 0.5f, "0.000000"}});
}

TEST_F(Nulo, DisplayShowsTheTargetAtOnce) {
    Effect effect(library, host);
    // These are (v - 0.5) * 24 for v = 0, 1 and 0.75. They show at once after setParameter,
    // although the gain itself glides.
    expectDisplays(effect, {{0, 0.0f, "-12.0000"}, {0, 1.0f, "12.00000"}, {0, 0.75f, "6.000000"}});
}

TEST_F(Nulo, ConstantInputPassesFirstThenDecays) {
    Effect effect(library, host);
    const auto out = effect.processReplacing(std::vector<float>(4, 0.5f));
    // y = 0.9999 * previous output + x - previous input, states rounded to float
    double previousOutput = 0.0;
    float previousInput = 0.0f;
    for (int i = 0; i < 4; ++i) {
        // Traced: frame 0 gives 0 + 0.5 - 0 = 0.5. Frame 1 gives 0.9999 * 0.5 + 0.5 - 0.5 =
        // 0.49995, rounded to float before it feeds frame 2.
        const double y = 0.9999 * previousOutput + 0.5f - previousInput;
        previousOutput = static_cast<float>(y);
        previousInput = 0.5f;
        EXPECT_EQ(out.left[i], static_cast<float>(y)) << i;
        EXPECT_EQ(out.right[i], static_cast<float>(y)) << i;
    }
    EXPECT_EQ(out.left[0], 0.5f);
}

TEST_F(Nulo, GainGlidesOver16384FramesAndSuspendKeepsWhatWasReached) {
    Effect effect(library, host);
    effect.setParameter(0, 1.0f);
    EXPECT_EQ(effect.parameterDisplay(0), "12.00000");
    // An impulse after n frames shows the gain in use on that frame.
    std::vector<float> input(8192, 0.0f);
    input.back() = 1.0f;
    const auto out = effect.processReplacing(input);
    // The impulse sits on index 8191, about halfway along the 16384-frame glide from 0.5 to 1.0,
    // so the parameter is near 0.75. That gives (0.75 - 0.5) * 24 = 6, times 0.1f about 0.6, so a
    // gain of about 3.98.
    const double expectedGain = std::pow(10.0, (0.75 - 0.5) * 24.0 * static_cast<double>(0.1f));
    EXPECT_NEAR(out.left.back(), expectedGain, 1e-5);
    // One frame short of the end of the glide, suspend freezes it.
    effect.processReplacing(std::vector<float>(8191, 0.0f));
    effect.suspend();
    // 8192 + 8191 = 16383 frames have run, each moving the value by 0.5 / 16384 = 1 / 32768.
    EXPECT_EQ(effect.getParameter(0), 0.5f + 16383.0f / 32768.0f);
}

TEST_F(Nulo, SuspendAfterHalfAGlideReportsTheValueReached) {
    Effect effect(library, host);
    effect.setParameter(0, 1.0f);
    effect.processReplacing(std::vector<float>(8192, 0.0f));
    effect.suspend();
    // 8192 steps of 1 / 32768 reach exactly 0.75. The 20000 frames after suspend must not resume
    // the glide.
    EXPECT_EQ(effect.getParameter(0), 0.75f);
    effect.processReplacing(std::vector<float>(20000, 0.0f));
    EXPECT_EQ(effect.getParameter(0), 0.75f);
    EXPECT_EQ(effect.parameterDisplay(0), "6.000000");
}

TEST_F(Nulo, ChannelsAndInstancesAreIndependent) {
    Effect first(library, host), second(library, host);
    const std::vector<float> offset(64, 0.5f), silence(64, 0.0f);
    // The left channel gets an offset and the right gets silence; the right output must stay
    // exactly silent.
    const auto out = first.processReplacing(offset, silence);
    EXPECT_EQ(out.right, silence);
    // A second instance fed the same left input must give the same left output, so no filter state
    // is shared between instances.
    const auto fresh = second.processReplacing(offset, offset);
    EXPECT_EQ(fresh.left, out.left);
}

TEST_F(Nulo, BothEntriesReplaceTheOutputs) {
    Effect a(library, host), b(library, host);
    const std::vector<float> input(32, 0.25f);
    // The two entries are given different third arguments, yet their left outputs must match.
    EXPECT_EQ(a.process(input, input, 9.0f).left, b.processReplacing(input, input, -3.0f).left);
}

TEST_F(Nulo, EmptyBlocksAndBadArgumentsChangeNothing) {
    Effect effect(library, host);
    sendOddBlocks(effect);
    // Nothing moved: the first real frame still passes unchanged.
    EXPECT_EQ(effect.processReplacing(std::vector<float>(1, 0.5f)).left[0], 0.5f);
}

TEST_F(Nulo, HostValuesOutsideTheRangeAreClamped) {
    Effect effect(library, host);
    // 7 clamps to 1 and -3 clamps to 0. NaN after -3 leaves 0, and infinity clamps to 1.
    effect.setParameter(0, 7.0f);
    EXPECT_EQ(effect.getParameter(0), 1.0f);
    effect.setParameter(0, -3.0f);
    EXPECT_EQ(effect.getParameter(0), 0.0f);
    effect.setParameter(0, kNaN);
    EXPECT_EQ(effect.getParameter(0), 0.0f);
    effect.setParameter(0, kInfinity);
    EXPECT_EQ(effect.getParameter(0), 1.0f);
}

TEST_F(Nulo, RecoversAfterNonFiniteInput) {
    Effect effect(library, host);
    std::vector<float> input(256, 0.1f);
    input[10] = kNaN;
    input[20] = kInfinity;
    const auto out = effect.processReplacing(input);
    // The check starts at 22, two frames after the infinity at 20.
    for (int i = 22; i < 256; ++i) ASSERT_TRUE(std::isfinite(out.left[i])) << i;
}

TEST_F(Nulo, TheLargestSamplesAtFullGainStayFinite) {
    Effect effect(library, host);
    effect.setParameter(0, 1.0f);
    // letGlidesEnd first lets the gain glide finish, so the whole block runs at full gain.
    letGlidesEnd(effect);
    const auto out =
        effect.processReplacing({kLargest, -kLargest, kLargest, 0.5f}, {-kLargest, kLargest, -kLargest, 0.5f});
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << i;
}

TEST_F(Nulo, LongProgramNamesAreCutAndTerminated) {
    Effect effect(library, host);
    std::string longName(100, 'x');
    effect.dispatch(effSetProgramName, 0, 0, longName.data());
    // The 100-character name is kept as its first 31 characters. The shorter name that follows
    // replaces it entirely.
    EXPECT_EQ(effect.programName(), std::string(31, 'x'));
    char name[] = "Bright";
    effect.dispatch(effSetProgramName, 0, 0, name);
    EXPECT_EQ(effect.programName(), "Bright");
}

}  // namespace
