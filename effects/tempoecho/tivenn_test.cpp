// Ketterhollow Tivenn through its binary interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "tests/support/deliverable_fixture.h"

using namespace plugtest;

#if defined(__SANITIZE_ADDRESS__)
// Large allocations fail instead of aborting, so a suspend that cannot get
// new lines can be seen; lines for 768000 Hz need more than this.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1:max_allocation_size_mb=16"; }
#endif

namespace {

enum { kInputGain, kTempo, kDepth, kSpread };
constexpr std::size_t kBeat100 = 26460;  // one beat at 100 BPM and 44100 Hz

class Tivenn : public DeliverableTest {
protected:
    Tivenn() : DeliverableTest("Ketterhollow Tivenn") {}
};

TEST_F(Tivenn, Identity) {
    Effect effect(library, host);
    expectKetterhollowIdentity(effect, "KHTV",
                               {{"Input Gain", "dB", 0.5f, "0.000000"},
                                {"Tempo", "BPM", 0.33333334f, "    100"},
                                {"Depth", "%", 0.25f, "25.00000"},
                                {"Spread", "%", 0.25f, "25.00000"}});
}

TEST_F(Tivenn, DisplaysShowTheTarget) {
    Effect effect(library, host);
    // The text for each value, and the value read back.
    expectDisplays(effect, {
                               {kInputGain, 0.0f, "-inf", 0.0f},
                               {kInputGain, 1.0f, "12.00000", 1.0f},
                               {kInputGain, 0.25f, "-6.00000", 0.25f},
                               {kTempo, 0.3f, "     90", 0.3f},
                               {kTempo, 1.0f, "    300", 1.0f},
                               {kTempo, 0.0f, "      1", 0.0033333334f},
                               {kTempo, 0.001f, "      1", 0.0033333334f},
                               {kTempo, -4.0f, "      1", 0.0033333334f},
                               {kDepth, 0.5f, "50.00000", 0.5f},
                               {kSpread, 1.0f, "100.0000", 1.0f},
                           });
}

TEST_F(Tivenn, EchoesComeEveryBeatAtDepthAndAQuarterOfTheOneBefore) {
    Effect effect(library, host);
    const auto out = effect.processReplacing(impulse(3 * kBeat100 + 1));
    // Depth 0.25, Spread 0.25; the side turned down changes one frame before
    // each echo (K = D, and the first side lasts K - 1 frames).
    const struct {
        std::size_t frame;
        float left, right;
    } expected[] = {{0, 1.0f, 1.0f},
                    {kBeat100, 0.25f * 0.75f, 0.25f},
                    {2 * kBeat100, 0.25f * 0.25f, 0.25f * 0.75f * 0.25f},
                    {3 * kBeat100, 0.25f * 0.75f * 0.0625f, 0.25f * 0.0625f}};
    std::size_t nonSilent = 0;
    for (std::size_t i = 0; i < out.left.size(); ++i) nonSilent += out.left[i] != 0.0f || out.right[i] != 0.0f;
    EXPECT_EQ(nonSilent, std::size(expected));
    for (const auto& e : expected) {
        EXPECT_EQ(out.left[e.frame], e.left) << e.frame;
        EXPECT_EQ(out.right[e.frame], e.right) << e.frame;
    }
}

TEST_F(Tivenn, DelayFollowsTheTempoAndTheEntry) {
    // Only process rounds the tempo down to whole beats per minute. Beats
    // longer than the ten-second lines echo at the longest whole fraction of
    // the beat that fits: 4 BPM at half a beat, 1 BPM at a sixth.
    const struct {
        float tempo;
        bool replacing;
        std::size_t delay;
    } cases[] = {{0.33333334f, true, 26460}, {1.0f, true, 8820},          {0.3f, false, 29400},
                 {0.3f, true, 29399},        {4.0f / 300, false, 330750}, {0.0f, false, 441000}};
    for (const auto& c : cases) {
        Effect effect(library, host);
        settle(effect, {{kTempo, c.tempo}});
        const auto input = impulse(c.delay + 1);
        const auto out = c.replacing ? effect.processReplacing(input) : effect.process(input, input);
        EXPECT_EQ(firstEcho(out.right), c.delay) << c.tempo << (c.replacing ? " replacing" : " process");
    }
}

TEST_F(Tivenn, SpreadTurnsOneSideDownOnAlternateBeats) {
    for (const float spread : {1.0f, 0.0f}) {
        Effect effect(library, host);
        settle(effect, {{kSpread, spread}, {kDepth, 1.0f}});
        const auto out = effect.processReplacing(impulse(3 * kBeat100 + 1));
        std::vector<bool> leftSilent;
        for (std::size_t k = 1; k <= 3; ++k) {
            const float left = out.left[k * kBeat100], right = out.right[k * kBeat100];
            const float whole = std::pow(0.25f, static_cast<float>(k - 1));
            EXPECT_EQ(std::max(left, right), whole) << spread << " " << k;
            EXPECT_EQ(std::min(left, right), spread == 1.0f ? 0.0f : whole) << spread << " " << k;
            leftSilent.push_back(left == 0.0f);
        }
        // The silent side alternates from beat to beat.
        if (spread == 1.0f) {
            EXPECT_EQ(leftSilent, (std::vector<bool>{leftSilent[0], !leftSilent[0], leftSilent[0]}));
        }
    }
}

TEST_F(Tivenn, MutedInputStillFeedsTheEchoes) {
    Effect effect(library, host);
    settle(effect, {{kInputGain, 0.0f}});
    EXPECT_EQ(effect.parameterDisplay(kInputGain), "-inf");
    const auto out = effect.processReplacing(impulse(kBeat100 + 1));
    EXPECT_EQ(out.left[0], 0.0f);
    EXPECT_EQ(out.right[0], 0.0f);
    EXPECT_EQ(std::max(out.left[kBeat100], out.right[kBeat100]), 0.25f);
}

TEST_F(Tivenn, DepthZeroLeavesTheDryInputWhileTheLinesFill) {
    Effect effect(library, host);
    settle(effect, {{kDepth, 0.0f}, {kInputGain, 0.75f}});
    const auto first = effect.processReplacing(impulse(1));
    EXPECT_NEAR(first.left[0], std::pow(10.0, 0.25 * 24 * 0.1), 1e-5);
    // Depth glides back to 1 well within the beat, and the echo is there.
    effect.setParameter(kDepth, 1.0f);
    const auto rest = effect.processReplacing(silence(kBeat100));
    EXPECT_EQ(firstEcho(rest.left), kBeat100 - 1);
    EXPECT_EQ(std::max(rest.left[kBeat100 - 1], rest.right[kBeat100 - 1]), 1.0f);
}

TEST_F(Tivenn, UnusableSampleRatesKeepTheLastUsableOne) {
    Effect effect(library, host);
    for (const float rate : {0.0f, -44100.0f, kNaN, kInfinity, -kInfinity, 1e-30f, 1e9f}) {
        effect.setSampleRate(rate);
        effect.processReplacing(alternating(1000));
        effect.suspend();
        const auto out = effect.processReplacing(impulse(kBeat100 + 1));
        EXPECT_EQ(firstEcho(out.right), kBeat100) << rate;
    }
}

TEST_F(Tivenn, NonFiniteInputLeavesTheLinesAndTheOtherEchoesWhole) {
    Effect effect(library, host);
    effect.processReplacing(impulse(1));
    auto hostile = silence(99);
    hostile[9] = kNaN;
    auto hostileRight = silence(99);
    hostileRight[19] = kInfinity;
    effect.processReplacing(hostile, hostileRight);
    const auto out = effect.processReplacing(silence(2 * kBeat100));
    for (std::size_t i = 0; i < out.left.size(); ++i)
        ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << i;
    // Frame kBeat100 overall is the echo of the impulse, as without them.
    const std::size_t echo = kBeat100 - 100;
    EXPECT_EQ(out.left[echo], 0.1875f);
    EXPECT_EQ(out.right[echo], 0.25f);
    EXPECT_EQ(out.left[echo + 10], 0.0f);
    EXPECT_EQ(out.right[echo + 20], 0.0f);
}

TEST_F(Tivenn, SuspendKeepsTheOldLinesWhenNewOnesCannotBeMade) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "runs in the sanitizer build, whose allocator is told to refuse large blocks";
#else
    Effect effect(library, host);
    effect.processReplacing(impulse(100));
    effect.setSampleRate(768000.0f);
    effect.suspend();  // lines of 7680000 samples are refused
    // The lines in use go on, silenced, at their length: D is still 26460.
    const auto out = effect.processReplacing(impulse(kBeat100 + 1));
    EXPECT_EQ(firstEcho(out.right), kBeat100);
    EXPECT_EQ(std::max(out.left[kBeat100], out.right[kBeat100]), 0.25f);
    effect.setSampleRate(48000.0f);
    effect.suspend();
    EXPECT_EQ(firstEcho(effect.processReplacing(impulse(28801)).right), 28800u);
#endif
}

// The largest floats times the highest gain, with the echoes added, stay
// finite rather than overflow.
TEST_F(Tivenn, HugeFiniteInputStaysFinite) {
    Effect effect(library, host);
    settle(effect, {{kInputGain, 1.0f}, {kDepth, 1.0f}, {kTempo, 1.0f}});
    std::vector<float> huge(3000, kLargest);
    for (const auto& block : {huge, huge, std::vector<float>(30000, 0.0f)}) {
        const auto out = effect.processReplacing(block, block);
        for (std::size_t i = 0; i < out.left.size(); ++i)
            ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << i;
    }
}

}  // namespace
