// Ketterhollow Kerbo through its binary interface.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/support/deliverable_fixture.h"
#include "tests/support/reference_laws.h"

using namespace plugtest;

namespace {

// The glide length in frames. The limit glide below steps by 0.5 / 32768 per frame, so it reaches
// half in this many frames, 16384.
constexpr int kGlide = kGlideFrames;

// Each test loads the built plug-in named "Ketterhollow Kerbo" and drives it only through its
// entry points.
class Kerbo : public DeliverableTest {
protected:
    Kerbo() : DeliverableTest("Ketterhollow Kerbo") {}
};

TEST_F(Kerbo, Identity) {
    Effect effect(library, host);
    // The clip works on each frame alone and holds back no samples, so no latency is reported to
    // the host.
    EXPECT_EQ(effect->initialDelay, 0);
    expectKetterhollowIdentity(effect, "KHKE",
                               {{"Input Gain", "dB", 0.5f, "0.000000"}, {"Limit", "dB", 1.0f, "0.000000"}});
}

// Input Gain spans 24 dB centred on 0.5, so 0 and 1 read -12 and +12. Limit shows its amplitude in
// decibels: 20·log10(0.5) is -6.02059 and 0.1 gives -20. Zero shows the padded minus infinity.
TEST_F(Kerbo, DisplayTexts) {
    Effect effect(library, host);
    expectDisplays(effect, {{0, 0.0f, "-12.0000"},
                            {0, 1.0f, "12.00000"},
                            {1, 1.0f, "0.000000"},
                            {1, 0.5f, "-6.02059"},
                            {1, 0.1f, "-20.0000"},
                            {1, 0.0f, "  -oo   "}});
}

// At the defaults the gain factor is 1 and the limit is 1, so samples within full scale pass bit
// for bit and larger ones are clipped.
TEST_F(Kerbo, DefaultsPassFullScaleAndClipBeyondIt) {
    Effect effect(library, host);
    const auto pair = effect.processReplacing({0.5f}, {1.5f});
    EXPECT_EQ(pair.left[0], 0.5f);
    EXPECT_EQ(pair.right[0], 1.0f);

    // NaN fails the `y >= -limit` test in clipToLimit and so comes out as -1. Infinite and largest
    // inputs land on the limit of matching sign.
    const std::pair<float, float> cases[] = {
        {-3.0f, -1.0f}, {1.0f, 1.0f},      {-1.0f, -1.0f},      {-0.25f, -0.25f}, {1e-30f, 1e-30f},
        {kNaN, -1.0f},  {kInfinity, 1.0f}, {-kInfinity, -1.0f}, {kLargest, 1.0f}, {-kLargest, -1.0f},
    };
    std::vector<float> input;
    for (const auto& c : cases) input.push_back(c.first);
    const auto out = effect.processReplacing(input);
    for (std::size_t i = 0; i < input.size(); ++i) {
        EXPECT_EQ(out.left[i], cases[i].second) << "input " << input[i];
        EXPECT_EQ(out.right[i], cases[i].second) << "input " << input[i];
    }
}

// Gain 1.0 is a factor of 10^1.2, about 15.85, and the limit settles at 0.5. Gained samples above
// the limit clip to it, and smaller ones pass as the product rounded once.
TEST_F(Kerbo, SettledLimitAndGain) {
    Effect effect(library, host);
    effect.setParameter(0, 1.0f);
    effect.setParameter(1, 0.5f);
    // Both ramps must reach their targets first. Otherwise the first frames would still see a
    // limit near 1.
    letGlidesEnd(effect);
    // 0.1 times 15.85 is 1.585, clipped to the limit.
    const auto out = effect.processReplacing({0.1f, -0.1f, 0.01f});
    EXPECT_EQ(out.left[0], 0.5f);
    EXPECT_EQ(out.left[1], -0.5f);
    const double gain = std::pow(10.0, 0.5 * 24.0 * static_cast<double>(0.1f));
    EXPECT_EQ(out.left[2], static_cast<float>(gain * 0.01f));
    EXPECT_NEAR(out.left[2], 0.1585, 1e-4);
}

// With limit 0, anything above +0 returns +limit (+0). Anything failing `y >= -0`, negatives and
// NaN alike, returns -0. Both zeros pass unchanged, so each sign bit follows the rule in the table
// below.
TEST_F(Kerbo, LimitZeroSilencesWithSignedZeros) {
    Effect effect(library, host);
    effect.setParameter(1, 0.0f);
    letGlidesEnd(effect);
    EXPECT_EQ(effect.parameterDisplay(1), "  -oo   ");
    const std::vector<float> input = {0.3f, -0.3f, 5.0f, -5.0f, 0.0f, -0.0f, kNaN};
    const bool negative[] = {false, true, false, true, false, true, true};
    const auto out = effect.processReplacing(input);
    for (std::size_t i = 0; i < input.size(); ++i) {
        EXPECT_EQ(out.left[i], 0.0f) << "input " << input[i];
        EXPECT_EQ(std::signbit(out.left[i]), negative[i]) << "input " << input[i];
    }
}

// The limit glides from 1.0 to 0.5, and the display jumps to the target while the audio follows
// the ramp.
TEST_F(Kerbo, LimitGlidesOver16384Frames) {
    Effect effect(library, host);
    effect.setParameter(1, 0.5f);
    // The display shows the target at once.
    EXPECT_EQ(effect.parameterDisplay(1), "-6.02059");
    // Four extra frames show that the limit holds at 0.5 once the glide has ended.
    const int frames = kGlide + 4;
    // Inputs of ±2 always exceed the limit, so each output sample equals the ramp's value on that
    // frame. For example, frame 0 gives 1 - 1/32768.
    const auto out = effect.processReplacing(std::vector<float>(frames, 2.0f), std::vector<float>(frames, -2.0f));
    for (int i = 0; i < frames; ++i) {
        // Steps of -0.5 / 16384 from 1.0, the first one on the first frame.
        const float limit = i + 1 < kGlide ? 1.0f - static_cast<float>(i + 1) / 32768.0f : 0.5f;
        ASSERT_EQ(out.left[i], limit) << i;
        ASSERT_EQ(out.right[i], -limit) << i;
    }
}

// Both ramps moving, retargeted mid-glide and suspended: each frame must use
// the ramps as they stand after that frame's advance, with the gain factor
// kept in double precision until the product is rounded.
TEST_F(Kerbo, FollowsBothRampsFrameByFrame) {
    // The glides start from the defaults, gain 0.5 and limit 1.0, mirroring the plug-in's own.
    Effect effect(library, host);
    FollowedGlides glides(effect, {{0, 0.5f}, {1, 1.0f}});
    auto expectBlock = [&](int frames, int seed) {
        Effect::Stereo in{std::vector<float>(frames), std::vector<float>(frames)};
        for (int i = 0; i < frames; ++i) {
            // Amplitudes up to 1.3, times gains of up to about 15.85, make sure clipping happens
            // on some frames and not on others.
            in.left[i] = 1.3f * static_cast<float>(std::sin(0.001 * (i + seed)));
            in.right[i] = 0.37f * static_cast<float>(std::cos(0.0007 * (i + seed)));
        }
        const auto out = effect.processReplacing(in.left, in.right);
        Effect::Stereo expected = in;
        for (int i = 0; i < frames; ++i) {
            glides.advance();
            const float level = glides[1];
            // The reference keeps the gain in double and rounds the product once, as the plug-in
            // does. Rounding the factor to float first would change some outputs.
            const double factor = reference::gain(glides[0], 24.0);
            for (float* sample : {&expected.left[i], &expected.right[i]}) {
                const float y = static_cast<float>(factor * *sample);
                *sample = y > level ? level : (y >= -level ? y : -level);
            }
        }
        expectFrames(out, expected);
    };
    // The gain is retargeted after 5000 frames, well before the 16384-frame glide ends. The limit
    // target is then changed after a suspend.
    glides.set(0, 0.9f);
    glides.set(1, 0.3f);
    expectBlock(5000, 0);
    glides.set(0, 0.2f);
    expectBlock(9000, 5000);
    glides.suspend();
    glides.set(1, 0.8f);
    expectBlock(20000, 14000);
}

// After half the glide the limit stands at 1 - 0.25 = 0.75. Suspend makes that the value and the
// target, so it reads back as 0.75 and shows 20·log10(0.75) = -2.49877.
TEST_F(Kerbo, SuspendEndsAGlideWhereItStands) {
    Effect effect(library, host);
    effect.setParameter(1, 0.5f);
    effect.processReplacing(silence(kGlide / 2));
    effect.suspend();
    EXPECT_EQ(effect.getParameter(1), 0.75f);
    EXPECT_EQ(effect.parameterDisplay(1), "-2.49877");
    const auto out = effect.processReplacing(std::vector<float>(kGlide, 2.0f));
    // Every later frame clips ±2 at 0.75, at both ends of a full glide's length, so the ramp no
    // longer moves.
    EXPECT_EQ(out.left.front(), 0.75f);
    EXPECT_EQ(out.left.back(), 0.75f);
}

// The accumulating entry point does nothing: the output buffers keep their fill of 9.0. The next
// replacing frame then takes only the first glide step.
TEST_F(Kerbo, AccumulatingProcessLeavesEverythingAlone) {
    Effect effect(library, host);
    effect.setParameter(1, 0.5f);
    const auto out = effect.process(std::vector<float>(kGlide, 2.0f), std::vector<float>(kGlide, -2.0f), 9.0f);
    EXPECT_EQ(out.left, std::vector<float>(kGlide, 9.0f));
    EXPECT_EQ(out.right, std::vector<float>(kGlide, 9.0f));
    // Nor did it move the glide.
    EXPECT_EQ(effect.processReplacing({2.0f}).left[0], 1.0f - 1.0f / 32768.0f);
}

TEST_F(Kerbo, EmptyBlocksAndMissingBuffersChangeNothing) {
    Effect effect(library, host);
    effect.setParameter(1, 0.5f);
    sendOddBlocks(effect);
    // The odd blocks moved nothing, so the first real frame still gets the glide's first step.
    EXPECT_EQ(effect.processReplacing({2.0f}).left[0], 1.0f - 1.0f / 32768.0f);
}

// Input and output share buffers. 3 and -4 clip to ±1, while 0.5 and 0.25 pass.
TEST_F(Kerbo, WorksInPlace) {
    Effect effect(library, host);
    std::vector<float> left = {0.5f, 3.0f}, right = {-4.0f, 0.25f};
    float* buffers[2] = {left.data(), right.data()};
    effect->processReplacing(effect.get(), buffers, buffers, 2);
    EXPECT_EQ(left, (std::vector<float>{0.5f, 1.0f}));
    EXPECT_EQ(right, (std::vector<float>{-1.0f, 0.25f}));
}

// The same effect runs through every pair of odd host values. Each run's glide therefore starts
// from the previous run's settled limit.
TEST_F(Kerbo, OutputsStayWithinTheLimitForAnyHostValueAndSample) {
    Effect effect(library, host);
    const float values[] = {-1.0f, 2.0f, kNaN, kInfinity, -kInfinity, 1e30f, -0.0f, 0.999f};
    const std::vector<float> samples = {kLargest, -kLargest, kInfinity, -kInfinity, kNaN, 1e-38f, 0.7f, -0.7f};
    std::vector<float> input;
    while (input.size() < kGlide + 64) input.insert(input.end(), samples.begin(), samples.end());
    for (float gain : values) {
        for (float limit : values) {
            effect.setParameter(0, gain);
            effect.setParameter(1, limit);
            // Whatever the host sent, the stored limit lies in [0, 1], and it is the bound the
            // settled outputs are checked against.
            const float level = effect.getParameter(1);
            ASSERT_TRUE(level >= 0.0f && level <= 1.0f) << limit;
            const auto out = effect.processReplacing(input);
            // Once settled, every output lies within the host's limit.
            for (std::size_t i = kGlide; i < input.size(); ++i) {
                ASSERT_TRUE(std::fabs(out.left[i]) <= level) << gain << " " << limit << " " << out.left[i];
                ASSERT_TRUE(std::fabs(out.right[i]) <= level) << gain << " " << limit << " " << out.right[i];
            }
            // During the glide the limit moves between two values in [0, 1], so full scale bounds
            // every output.
            for (std::size_t i = 0; i < kGlide; ++i) ASSERT_TRUE(std::fabs(out.left[i]) <= 1.0f) << i;
        }
    }
}

}  // namespace
