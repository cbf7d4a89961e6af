// Ketterhollow Tessur through its binary interface.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/support/deliverable_fixture.h"
#include "tests/support/reference_laws.h"

using namespace plugtest;

namespace {

constexpr int kGlide = kGlideFrames;

class Tessur : public DeliverableTest {
protected:
    Tessur() : DeliverableTest("Ketterhollow Tessur") {}

    // The first sample after both glides have settled over silence, where
    // the DC blockers still hold nothing and so pass it unchanged.
    float firstSettledSample(float gain, float ceiling, float input) {
        Effect effect(library, host);
        effect.setParameter(0, gain);
        effect.setParameter(1, ceiling);
        letGlidesEnd(effect);
        return effect.processReplacing({input}).left[0];
    }
};

TEST_F(Tessur, Identity) {
    Effect effect(library, host);
    expectKetterhollowIdentity(effect, "KHTE",
                               {{"Input Gain", "dB", 0.5f, "0.000000"}, {"Ceiling", "dB", 1.0f, "0.000000"}});
    effect.setParameter(1, 0.0f);
    EXPECT_EQ(effect.parameterDisplay(1), "  -oo   ");
}

TEST_F(Tessur, DisplayTexts) {
    Effect effect(library, host);
    expectDisplays(effect, {{0, 0.75f, "6.000000"}, {1, 0.0f, "  -oo   "}, {1, 1.0f, "0.000000"}});
}

TEST_F(Tessur, ConstantInputPassesFirstThenDecays) {
    Effect effect(library, host);
    const auto out = effect.processReplacing(std::vector<float>(1000, 0.5f));
    EXPECT_EQ(out.left[0], 0.5f);
    EXPECT_EQ(out.left[1], static_cast<float>(0.9999 * 0.5));
    reference::DcBlock dcBlock;
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(out.left[i], dcBlock(0.5f)) << i;
        ASSERT_EQ(out.right[i], out.left[i]) << i;
    }
}

TEST_F(Tessur, AlternatingInputPassesAtNearUnityGain) {
    Effect effect(library, host);
    const auto input = alternating(1000, 0.8f);
    const auto out = effect.processReplacing(input);
    reference::DcBlock dcBlock;
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(out.left[i], dcBlock(input[i])) << i;
        ASSERT_NEAR(out.left[i], input[i], 0.1) << i;
    }
}

TEST_F(Tessur, KneeBendsTowardsTheCeiling) {
    const double gainAtFull = static_cast<float>(std::pow(10.0, 0.5 * 24.0 * static_cast<double>(0.1f)));
    const double gainAtZero = static_cast<float>(std::pow(10.0, -0.5 * 24.0 * static_cast<double>(0.1f)));
    // threshold K = gain parameter / 10; above it the stretch to 1 maps onto K..ceiling
    auto knee = [](double x, double threshold, double ceiling) {
        const double a = std::fabs(x);
        const double y = a <= threshold ? a : threshold + (a - threshold) * (ceiling - threshold) / (1.0 - threshold);
        return x < 0 ? -y : y;
    };
    struct Case {
        float gain, ceiling, input;
        double expected;
    };
    const Case cases[] = {
        {0.5f, 0.5f, 1.0f, 0.5},
        {0.5f, 0.5f, 0.05f, 0.05f},
        {0.5f, 0.5f, -1.0f, -0.5},
        {0.5f, 0.5f, 2.0f, 0.05 + 1.95 * 0.45 / 0.95},  // on the same line above full scale
        {0.5f, 0.0f, 1.0f, 0.0},
        {0.5f, 0.0f, 0.05f, 0.05f},
        {0.5f, 0.0f, 0.5f, 0.05 - 0.45 * 0.05 / 0.95},  // louder comes out quieter
        {1.0f, 0.5f, 0.005f, gainAtFull * 0.005f},      // below K = 0.1 after the gain
        {1.0f, 0.5f, 0.05f, knee(gainAtFull * 0.05f, 0.1, 0.5)},
        {1.0f, 0.5f, -0.05f, knee(gainAtFull * -0.05f, 0.1, 0.5)},
        {0.0f, 0.5f, 1.0f, gainAtZero * 0.5},  // K = 0: the whole range is compressed
        {0.75f, 0.2f, 0.3f, knee(std::pow(10.0, 0.6 * static_cast<double>(0.1f) * 10.0) * 0.3, 0.075, 0.2)},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(firstSettledSample(c.gain, c.ceiling, c.input), c.expected, 1e-6)
            << "gain " << c.gain << " ceiling " << c.ceiling << " input " << c.input;
    // The exact figures.
    EXPECT_EQ(firstSettledSample(0.5f, 0.5f, 1.0f), 0.5f);
    EXPECT_EQ(firstSettledSample(0.5f, 0.5f, -1.0f), -0.5f);
    EXPECT_EQ(firstSettledSample(0.5f, 0.5f, 0.05f), 0.05f);
    EXPECT_EQ(firstSettledSample(0.5f, 0.0f, 1.0f), 0.0f);
}

// Both ramps moving, retargeted mid-glide and suspended: each frame uses the
// ramps as they stand after that frame's advance, the gain factor and the
// threshold rounded to float, and DC blockers that keep their state across
// suspend.
TEST_F(Tessur, FollowsBothRampsFrameByFrame) {
    Effect effect(library, host);
    FollowedGlides glides(effect, {{0, 0.5f}, {1, 1.0f}});
    reference::DcBlock left, right;
    auto expectBlock = [&](int frames, int seed) {
        Effect::Stereo in{std::vector<float>(frames), std::vector<float>(frames)};
        for (int i = 0; i < frames; ++i) {
            in.left[i] = 0.9f * static_cast<float>(std::sin(0.003 * (i + seed)));
            in.right[i] = 0.2f + 0.6f * static_cast<float>(std::cos(0.0011 * (i + seed)));
        }
        const auto out = effect.processReplacing(in.left, in.right);
        Effect::Stereo expected = in;
        for (int i = 0; i < frames; ++i) {
            glides.advance();
            const float factor = static_cast<float>(reference::gain(glides[0], 24.0));
            const float threshold = static_cast<float>(glides[0] * 0.1);
            expected.left[i] = left(reference::knee(factor * in.left[i], threshold, glides[1]));
            expected.right[i] = right(reference::knee(factor * in.right[i], threshold, glides[1]));
        }
        expectFrames(out, expected);
    };
    glides.set(0, 0.93f);
    glides.set(1, 0.35f);
    expectBlock(6000, 0);
    glides.set(0, 0.1f);
    expectBlock(9000, 6000);
    glides.suspend();
    glides.set(1, 0.02f);
    expectBlock(20000, 15000);
}

TEST_F(Tessur, AccumulatingProcessLeavesEverythingAlone) {
    Effect effect(library, host), untouched(library, host);
    effect.setParameter(1, 0.5f);
    untouched.setParameter(1, 0.5f);
    const std::vector<float> input(4096, 0.7f);
    const auto out = effect.process(input, input, 9.0f);
    EXPECT_EQ(out.left, std::vector<float>(4096, 9.0f));
    EXPECT_EQ(out.right, std::vector<float>(4096, 9.0f));
    // Neither the glide nor the filters moved.
    EXPECT_EQ(effect.processReplacing(input).left, untouched.processReplacing(input).left);
}

TEST_F(Tessur, EmptyBlocksAndMissingBuffersChangeNothing) {
    Effect effect(library, host), untouched(library, host);
    effect.setParameter(1, 0.5f);
    untouched.setParameter(1, 0.5f);
    sendOddBlocks(effect);
    const std::vector<float> input(64, 0.9f);
    EXPECT_EQ(effect.processReplacing(input).left, untouched.processReplacing(input).left);
}

TEST_F(Tessur, HugeSamplesStayFiniteAndOnTheCurve) {
    // Gain +12 dB and a ceiling equal to the threshold: the knee is flat above
    // 0.1, so even the largest sample, whose gained value overflows, lands on it.
    EXPECT_EQ(firstSettledSample(1.0f, 0.1f, kLargest), 0.1f);
    EXPECT_EQ(firstSettledSample(1.0f, 0.1f, -kLargest), -0.1f);
    EXPECT_EQ(firstSettledSample(0.5f, 1.0f, kLargest), kLargest);
    // A NaN sample becomes silence rather than staying in the filters.
    EXPECT_EQ(firstSettledSample(0.5f, 1.0f, kNaN), 0.0f);
}

TEST_F(Tessur, OutputsStayFiniteForAnyHostValueAndSample) {
    Effect effect(library, host);
    const float values[] = {-1.0f, 2.0f, kNaN, kInfinity, -kInfinity, 1e30f, 0.1f, 0.0f};
    const std::vector<float> samples = {kLargest, -kLargest, kLargest, kInfinity, -kInfinity, kNaN, 1e-38f, -0.7f};
    std::vector<float> input;
    while (input.size() < kGlide + 64) input.insert(input.end(), samples.begin(), samples.end());
    for (float gain : values) {
        for (float ceiling : values) {
            effect.setParameter(0, gain);
            effect.setParameter(1, ceiling);
            const auto out = effect.processReplacing(input, std::vector<float>(input.rbegin(), input.rend()));
            for (std::size_t i = 0; i < input.size(); ++i) {
                ASSERT_TRUE(std::isfinite(out.left[i])) << gain << " " << ceiling << " frame " << i;
                ASSERT_TRUE(std::isfinite(out.right[i])) << gain << " " << ceiling << " frame " << i;
            }
        }
    }
}

}  // namespace
