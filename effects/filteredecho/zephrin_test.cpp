// Ketterhollow Zephrin through its binary interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "tests/support/deliverable_fixture.h"

using namespace plugtest;

namespace {

enum { kInputGain, kTempo, kCutoff, kFeedback };
constexpr std::size_t kBeat100 = 26460;  // one beat at 100 BPM and 44100 Hz
constexpr double kEchoLevel = 0.33333;
constexpr double kTurnedDownLevel = 0.06999999999999995;

// alternating() passes every row's high-pass with its sign, so with an even
// delay the lines hold, at every frame, a value of the input's sign. After
// settle() the lines and (with silent input) the filter are silent. With one
// input on both sides, only a turned-down echo makes firstDifference() find one.

// One row's first-order high-pass on divided inputs.
struct HighPass {
    float divisor, pole;
    float x0 = 0.0f, y0 = 0.0f;
    float operator()(float x) {
        const float x1 = x0;
        x0 = x / divisor;
        y0 = pole * y0 + (x0 - x1);
        return y0;
    }
};

class Zephrin : public DeliverableTest {
protected:
    Zephrin() : DeliverableTest("Ketterhollow Zephrin") {}
};

TEST_F(Zephrin, Identity) {
    Effect effect(library, host);
    expectKetterhollowIdentity(effect, "KHZE",
                               {{"Input Gain", "dB", 0.5f, "0.000000"},
                                {"Tempo", "BPM", 0.33333334f, "    100"},
                                {"Cutoff", "Hz", 0.05f, "1000.000"},
                                {"Feedback", "%", 0.25f, "25.00000"}});
}

TEST_F(Zephrin, DisplaysShowTheTarget) {
    Effect effect(library, host);
    // The text for each value, and the value read back.
    expectDisplays(effect, {
                               // Cutoff snaps down to the row the value reaches.
                               {kCutoff, 0.07f, "1000.000", 0.07f},
                               {kCutoff, 1.0f, "15000.00", 1.0f},
                               {kCutoff, 0.6f, "12000.00", 0.6f},
                               {kCutoff, 0.74f, "12000.00", 0.74f},
                               {kCutoff, 0.005f, "100.0000", 0.005f},
                               {kCutoff, 0.0049f, "0.000000", 0.0049f},
                               {kCutoff, 0.0f, "0.000000", 0.0f},
                               {kCutoff, -1.0f, "0.000000", 0.0f},
                               {kFeedback, 1.0f, "100.0000", 1.0f},
                               {kInputGain, 0.0f, "-inf", 0.0f},
                               {kInputGain, 0.75f, "6.000000", 0.75f},
                               {kTempo, 0.3f, "     90", 0.3f},
                               {kTempo, 0.0f, "      1", 0.0033333334f},
                           });
}

TEST_F(Zephrin, DryOutputIsHighPassedByTheSelectedRow) {
    const struct {
        float cutoff, divisor, pole;
    } rows[] = {
        {0.05f, 1.0713587f, 0.86678845f},  // row 13, the default
        {0.07f, 1.0713587f, 0.86678845f},  // row 13 too
        {1.0f, 2.8208363f, 0.2909904f},    // row 0, pole positive as stored
        {0.6f, 2.1495411f, 0.06956889f},   // row 1, likewise
        {0.3f, 1.4555112f, 0.3740877f},    // row 6
        {0.0f, 1.0f, 1.0f},                // row 23 passes the input
    };
    const auto left = noise(2000, 1), right = noise(2000, 2);
    for (const auto& row : rows) {
        Effect effect(library, host);
        settle(effect, {{kCutoff, row.cutoff}});
        const auto out = effect.processReplacing(left, right);
        HighPass leftFilter{row.divisor, row.pole}, rightFilter{row.divisor, row.pole};
        for (std::size_t i = 0; i < left.size(); ++i) {
            ASSERT_EQ(out.left[i], leftFilter(left[i])) << row.cutoff << " frame " << i;
            ASSERT_EQ(out.right[i], rightFilter(right[i])) << row.cutoff << " frame " << i;
        }
    }
}

TEST_F(Zephrin, EnteringTheLastRowKeepsTheOffsetOfTheDividedMemory) {
    Effect effect(library, host);
    const std::vector<float> ones(4000, 1.0f);
    const auto settled = effect.processReplacing(ones);
    EXPECT_LT(std::fabs(settled.left.back()), 1e-30f);
    // Gliding to 0 Hz, each change of row adds input × (1/new − 1/old
    // divisor) to the memory, which the rows' poles let die away, except for
    // the last: entering row 23 adds 1 − 1/1.007124, and its pole of 1 holds it.
    effect.setParameter(kCutoff, 0.0f);
    const auto out = effect.processReplacing(std::vector<float>(kGlideFrames + 1000, 1.0f));
    const float held = out.left.back();
    EXPECT_NEAR(held, 1.0f - 1.0f / 1.007124f, 1e-7f);
    for (std::size_t i = kGlideFrames; i < out.left.size(); ++i) ASSERT_EQ(out.left[i], held) << i;
}

TEST_F(Zephrin, EchoesComeAtTheFixedLevelAndRepeatTimesTheFeedback) {
    for (const float feedback : {0.25f, 1.0f}) {
        Effect effect(library, host);
        settle(effect, {{kCutoff, 0.0f}, {kFeedback, feedback}});
        const auto out = effect.processReplacing(impulse(4 * kBeat100 + 1));
        EXPECT_EQ(out.left[0], 1.0f);
        std::size_t nonSilent = 0;
        for (std::size_t i = 0; i < out.left.size(); ++i) nonSilent += out.left[i] != 0.0f || out.right[i] != 0.0f;
        EXPECT_EQ(nonSilent, 5u) << feedback;
        std::vector<bool> leftDown;
        float line = 1.0f;
        for (std::size_t k = 1; k <= 4; ++k, line *= feedback) {
            const float left = out.left[k * kBeat100], right = out.right[k * kBeat100];
            const float whole = static_cast<float>(kEchoLevel * line);
            const float down = static_cast<float>(kEchoLevel * static_cast<float>(line * kTurnedDownLevel));
            EXPECT_EQ(std::max(left, right), whole) << feedback << " " << k;
            EXPECT_EQ(std::min(left, right), down) << feedback << " " << k;
            leftDown.push_back(left < right);
        }
        // The turned-down side alternates from beat to beat.
        const bool first = leftDown[0];
        EXPECT_EQ(leftDown, (std::vector<bool>{first, !first, first, !first})) << feedback;
    }
}

TEST_F(Zephrin, LinesAreFedTheHighPassedInput) {
    Effect effect(library, host);
    const auto out = effect.processReplacing(impulse(kBeat100 + 1));
    // At the default row the impulse enters the filter as 1 / 1.0713587.
    const float highPassed = 1.0f / 1.0713587f;
    EXPECT_EQ(out.left[0], highPassed);
    EXPECT_EQ(std::max(out.left[kBeat100], out.right[kBeat100]), static_cast<float>(kEchoLevel * highPassed));
}

TEST_F(Zephrin, DelayFollowsTheWholeTempo) {
    // Beats longer than the ten-second lines echo at the longest whole
    // fraction of the beat that fits: 4 BPM at half a beat, 1 BPM at a sixth.
    const struct {
        float tempo;
        bool replacing;
        std::size_t delay;
    } cases[] = {{0.33333334f, true, 26460}, {1.0f, true, 8820},         {0.3f, true, 29400},
                 {0.3f, false, 29400},       {4.0f / 300, true, 330750}, {0.0f, true, 441000}};
    for (const auto& c : cases) {
        Effect effect(library, host);
        settle(effect, {{kTempo, c.tempo}, {kCutoff, 0.0f}});
        const auto input = impulse(c.delay + 1);
        const auto out = c.replacing ? effect.processReplacing(input) : effect.process(input, input);
        EXPECT_EQ(firstEcho(out.right), c.delay) << c.tempo << (c.replacing ? " replacing" : " process");
    }
}

TEST_F(Zephrin, MutedInputStillFeedsTheEchoes) {
    Effect effect(library, host);
    settle(effect, {{kInputGain, 0.0f}, {kCutoff, 0.0f}});
    EXPECT_EQ(effect.parameterDisplay(kInputGain), "-inf");
    const auto out = effect.processReplacing(impulse(kBeat100 + 1));
    EXPECT_EQ(out.left[0], 0.0f);
    EXPECT_EQ(out.right[0], 0.0f);
    EXPECT_EQ(std::max(out.left[kBeat100], out.right[kBeat100]), static_cast<float>(kEchoLevel));
}

TEST_F(Zephrin, UnusableSampleRatesKeepTheLastUsableOne) {
    Effect effect(library, host);
    settle(effect, {{kCutoff, 0.0f}});
    for (const float rate : {0.0f, -48000.0f, kNaN, kInfinity, 1e-30f, 1e9f}) {
        effect.setSampleRate(rate);
        effect.processReplacing(silence(1000));
        effect.suspend();
        const auto out = effect.processReplacing(impulse(kBeat100 + 1));
        EXPECT_EQ(firstEcho(out.right), kBeat100) << rate;
    }
}

TEST_F(Zephrin, NonFiniteInputLeavesTheFilterAndTheOtherEchoesWhole) {
    Effect effect(library, host);
    settle(effect, {{kCutoff, 0.0f}});
    effect.processReplacing(impulse(1));
    auto hostileLeft = silence(99), hostileRight = silence(99);
    hostileLeft[9] = kNaN;
    hostileRight[19] = -kInfinity;
    effect.processReplacing(hostileLeft, hostileRight);
    // The next block's input comes through as if nothing had happened.
    auto after = silence(2 * kBeat100);
    after[0] = 0.5f;
    const auto out = effect.processReplacing(after, after);
    for (std::size_t i = 0; i < out.left.size(); ++i)
        ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << i;
    EXPECT_EQ(out.left[0], 0.5f);
    EXPECT_EQ(out.right[0], 0.5f);
    // The impulse's echo, overall frame kBeat100, is still there; the cells
    // the bad samples reached are silent.
    const std::size_t echo = kBeat100 - 100;
    EXPECT_EQ(std::max(out.left[echo], out.right[echo]), static_cast<float>(kEchoLevel));
    EXPECT_EQ(out.left[echo + 50], 0.0f);
    EXPECT_EQ(out.right[echo + 50], 0.0f);
}

// Huge finite samples of opposite sign overflow the high-pass difference; at
// the highest gain, the dry output and the echoes stay finite all the same.
TEST_F(Zephrin, HugeFiniteInputStaysFinite) {
    Effect effect(library, host);
    settle(effect, {{kInputGain, 1.0f}, {kCutoff, 0.0f}, {kFeedback, 1.0f}, {kTempo, 1.0f}});
    std::vector<float> huge(3000);
    for (std::size_t i = 0; i < huge.size(); ++i) huge[i] = (i / 32) % 2 == 0 ? kLargest : -kLargest;
    for (const auto& block : {huge, silence(2 * kBeat100)}) {
        const auto out = effect.processReplacing(block, block);
        for (std::size_t i = 0; i < out.left.size(); ++i)
            ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << i;
    }
}

}  // namespace
