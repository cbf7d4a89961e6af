// Ketterhollow Fyrel through its binary interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "tests/support/deliverable_fixture.h"
#include "tests/support/reference_laws.h"

using namespace plugtest;

namespace {

constexpr int kGlide = kGlideFrames;
constexpr double kPi = 3.14159265358979323846;

// The indices go straight to setParameter and getParameter, so this order has to match the
// effect's own Parameter enumeration.
enum Index { kInputGain, kType, kBlast, kZeta };

// "Type" values that select each curve.
constexpr float kSquelch = 0.0f, kSquash = 0.5f, kSaturate = 1.0f;

// The curves and their mix with the unshaped sample, as written down, for a
// settled Zeta parameter z and Blast b.
double saturateCurve(double x, float z, double b) {
    // Zeta is used as the curve constant k. With Blast 0 the result is (1 - k)·x, so for Zeta 0.4
    // the Saturate curve scales the sample by about 0.6, as the Blast-zero test checks.
    const double k = std::clamp(z, 0.01f, 0.975f);
    // Above 1/k the sine part is held at 1. For k = 0.5, x = 1.5 gives sin(0.75π)/sin(0.5π) ≈
    // 0.707, while x = 3 gives 1. At x = 1 the ratio is exactly 1 for any k.
    const double s = x > 1.0 / k ? 1.0 : std::sin(k * kPi * x) / std::sin(k * kPi);
    return (1.0 - k) * (b * s + (1.0 - b) * x);
}

double squashCurve(double x, float z, double b) {
    const double k = std::clamp(z, 0.001f, 0.99f);
    // At x = ±1 the ratio is (k + 1)/(k + 1) = ±1 for every k. The denominator stays positive
    // because (k − 1)² < 4. Example: k = 0.3 and x = 0.3 give 0.18 / 0.88 ≈ 0.2045.
    const double s = x * (k + std::fabs(x)) / (x * x + (k - 1.0) * std::fabs(x) + 1.0);
    return b * s + (1.0 - b) * x;
}

double squelchCurve(double x, float z, double b) {
    const double k = std::clamp(z, 0.001f, 0.8f);
    // Only |x| enters, so a negative sample shapes the same as its positive. The upper clamp keeps
    // 1 − k at least 0.2, so the division stays defined. Example: k = 0.3 and x = 0.5 give t = 0.7
    // and s = 0.7/2 + 0.3 = 0.65.
    const double t = 2.0 * std::fabs(x) - k;
    const double s = t / (1.0 + (t / (1.0 - k)) * (t / (1.0 - k))) + k;
    return std::clamp(b * s + (1.0 - b) * x, -1.0, 1.0);
}

class Fyrel : public DeliverableTest {
protected:
    Fyrel() : DeliverableTest("Ketterhollow Fyrel") {}

    static std::vector<float> testSignal(int frames) {
        std::vector<float> signal(frames);
        // The signal swings from about −0.56 to 1.04 around an offset of 0.24, so it briefly
        // passes full scale and gives the DC blockers something to remove.
        for (int i = 0; i < frames; ++i) signal[i] = 0.8f * static_cast<float>(std::sin(0.05 * i) + 0.3);
        return signal;
    }
};

TEST_F(Fyrel, Identity) {
    Effect effect(library, host);
    // At the default Input Gain of 0.5 the gain shows as 0 dB. The default Type of 0 selects
    // Squelch.
    expectKetterhollowIdentity(effect, "KHFY",
                               {{"Input Gain", "dB", 0.5f, "0.000000"},
                                {"Type", " ", 0.0f, "Squelch"},
                                {"Blast", "%", 0.5f, "50.00000"},
                                {"Zeta", "mPu", 0.0f, "0.000000"}});
}

TEST_F(Fyrel, DisplayTexts) {
    Effect effect(library, host);
    // The Zeta display is the value times 100: 0.001 shows as 0.1.
    expectDisplays(effect, {{kType, 0.3333f, "Squelch"},
                            {kType, 0.6667f, "Saturate"},
                            {kBlast, 0.7f, "70.00000"},
                            {kZeta, 0.001f, "0.100000"},
                            {kZeta, 1.0f, "100.0000"}});
}

// The display and the sound choose the curve with the same strict double
// thresholds, and a new Type is heard on the very next frame.
TEST_F(Fyrel, TypeThresholdsForDisplayAndSound) {
    // Each case holds a Type value, the text it must show, and the canonical value whose sound it
    // must match. The boundaries lie between 0.3333 and 0.33331, and between 0.6666 and 0.6667.
    const struct {
        float type;
        const char* text;
        float sameAs;
    } cases[] = {
        {0.0f, "Squelch", kSquelch},   {0.3333f, "Squelch", kSquelch}, {0.33331f, "Squash", kSquash},
        {0.5f, "Squash", kSquash},     {0.6666f, "Squash", kSquash},   {0.6667f, "Saturate", kSaturate},
        {1.0f, "Saturate", kSaturate},
    };
    const auto input = testSignal(256);
    for (const auto& c : cases) {
        // Both effects are fresh for each case, so neither carries filter state from the previous
        // case.
        Effect effect(library, host), reference(library, host);
        effect.setParameter(kType, c.type);
        reference.setParameter(kType, c.sameAs);
        // The stored value is the one sent, not snapped to the canonical value of its curve.
        EXPECT_EQ(effect.getParameter(kType), c.type);
        EXPECT_EQ(effect.parameterDisplay(kType), c.text) << c.type;
        // No glide is waited out here, so equal outputs on the first block show that Type takes
        // effect from the first frame.
        EXPECT_EQ(effect.processReplacing(input).left, reference.processReplacing(input).left) << c.type;
    }
    // The three curves do sound different.
    Effect squelch(library, host), squash(library, host), saturate(library, host);
    squash.setParameter(kType, kSquash);
    saturate.setParameter(kType, kSaturate);
    // The squelch effect keeps the default Type of 0, which already selects Squelch.
    const auto a = squelch.processReplacing(input).left, b = squash.processReplacing(input).left,
               c = saturate.processReplacing(input).left;
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
    EXPECT_NE(a, c);
}

// After a NaN sample (which comes out as -1) the DC blocker starts afresh, so
// the sample after it comes out as the curve made it, clamped to full scale.
TEST_F(Fyrel, CurvesFollowTheirFormulas) {
    // 0.0005 lies below every lower clamp of k and 1.0 lies above every upper clamp, so the
    // clamping is exercised at both ends.
    const float zetas[] = {0.0f, 0.0005f, 0.3f, 0.6f, 0.85f, 1.0f};
    const float blasts[] = {0.0f, 0.35f, 1.0f};
    const float inputs[] = {-3.0f, -1.5f, -1.0f, -0.7f, -0.3f, -0.05f, 0.0f, 0.02f, 0.3f, 0.7f, 1.0f, 1.5f, 2.5f, 3.0f};
    const struct {
        float type;
        double (*curve)(double, float, double);
        const char* name;
    } curves[] = {
        {kSquelch, squelchCurve, "Squelch"}, {kSquash, squashCurve, "Squash"}, {kSaturate, saturateCurve, "Saturate"}};
    std::vector<float> input;
    // Every test value follows a NaN, so it reaches a freshly reset DC blocker and comes out
    // exactly as the curve made it.
    for (float x : inputs) input.insert(input.end(), {kNaN, x});
    for (float zeta : zetas) {
        for (float blast : blasts) {
            Effect effect(library, host);
            effect.setParameter(kZeta, zeta);
            effect.setParameter(kBlast, blast);
            // The curves expect settled Zeta and Blast. Input Gain stays at 0.5, which is 0 dB, so
            // x reaches the curve unchanged.
            letGlidesEnd(effect);
            for (const auto& curve : curves) {
                effect.setParameter(kType, curve.type);
                // The same samples go to both channels, so the right output must equal the left.
                const auto out = effect.processReplacing(input, input);
                for (std::size_t i = 0; i < input.size(); i += 2) {
                    const float x = input[i + 1];
                    // The Saturate and Squash formulas can exceed ±1 (Saturate at x = −1.5), so
                    // the expected value is limited to full scale just as the effect limits its
                    // output.
                    const double expected = std::clamp(curve.curve(x, zeta, blast), -1.0, 1.0);
                    // ASSERT stops at once if the NaN frame did not give −1, because the next
                    // frame would then go through a DC blocker that was not reset.
                    ASSERT_EQ(out.left[i], -1.0f);
                    EXPECT_NEAR(out.left[i + 1], expected, 1e-6)
                        << curve.name << " zeta " << zeta << " blast " << blast << " x " << x;
                    EXPECT_EQ(out.right[i + 1], out.left[i + 1]);
                }
            }
        }
    }
}

TEST_F(Fyrel, BlastZeroPassesSquashAndSquelchButSaturateStillScales) {
    Effect effect(library, host);
    effect.setParameter(kBlast, 0.0f);
    effect.setParameter(kZeta, 0.4f);
    // With Blast 0, Squash and Squelch return x exactly, so the comparisons below can be exact.
    letGlidesEnd(effect);
    const std::vector<float> input = {kNaN, 0.3f, kNaN, -0.6f};
    effect.setParameter(kType, kSquash);
    auto out = effect.processReplacing(input).left;
    EXPECT_EQ(out[1], 0.3f);
    EXPECT_EQ(out[3], -0.6f);
    effect.setParameter(kType, kSquelch);
    out = effect.processReplacing(input).left;
    EXPECT_EQ(out[1], 0.3f);
    EXPECT_EQ(out[3], -0.6f);
    effect.setParameter(kType, kSaturate);
    out = effect.processReplacing(input).left;
    EXPECT_EQ(out[1], static_cast<float>(0.6 * 0.3f));
    EXPECT_EQ(out[3], static_cast<float>(0.6 * -0.6f));
}

// With Blast settled at 0 the Squash curve passes the gained sample, so the
// output shows the input gain glide frame by frame: the factor rounded to
// float, a suspend mid-glide ending it where it stands, the DC blockers
// keeping their state across it.
TEST_F(Fyrel, InputGainGlideFrameByFrame) {
    Effect effect(library, host);
    effect.setParameter(kType, kSquash);
    // Blast 0 makes Squash pass the gained sample, so the output is just the DC-blocked gain times
    // the input.
    effect.setParameter(kBlast, 0.0f);
    letGlidesEnd(effect);
    FollowedGlides glides(effect, {{kInputGain, 0.5f}});
    // These reference blockers keep running across all three blocks, the suspend included, just as
    // the effect's own blockers do.
    reference::DcBlock left, right;
    auto expectBlock = [&](int frames, int seed) {
        Effect::Stereo in{std::vector<float>(frames), std::vector<float>(frames)};
        for (int i = 0; i < frames; ++i) {
            // The seed offsets the phase so that each block continues the waveform from a
            // different point.
            in.left[i] = 0.06f * static_cast<float>(std::sin(0.003 * (i + seed)));
            in.right[i] = 0.02f + 0.03f * static_cast<float>(std::cos(0.0011 * (i + seed)));
        }
        const auto out = effect.processReplacing(in.left, in.right);
        Effect::Stereo expected = in;
        for (int i = 0; i < frames; ++i) {
            // The glide steps once per frame before that frame's gain is read.
            glides.advance();
            // With a 24 dB span, parameter 0.5 is 0 dB and 0.75 is 6 dB, as the displays show.
            const float factor = static_cast<float>(reference::gain(glides[kInputGain], 24.0));
            expected.left[i] = left(factor * in.left[i]);
            expected.right[i] = right(factor * in.right[i]);
        }
        expectFrames(out, expected);
    };
    glides.set(kInputGain, 1.0f);
    expectBlock(kGlide / 2, 0);
    glides.suspend();
    // Half the glide frames from 0.5 toward 1.0 leaves the value halfway, at 0.75.
    EXPECT_EQ(effect.getParameter(kInputGain), 0.75f);
    expectBlock(3000, kGlide / 2);
    glides.set(kInputGain, 0.1f);
    // The block runs 500 frames longer than a glide, so both the glide and the settled gain after
    // it are checked.
    expectBlock(kGlide + 500, 20000);
}

TEST_F(Fyrel, SuspendEndsEveryGlideWhereItStands) {
    Effect effect(library, host);
    // The defaults are 0.5 for Input Gain, 0.5 for Blast and 0 for Zeta, so half a glide toward 1
    // leaves 0.75, 0.75 and 0.5.
    for (VstInt32 index : {kInputGain, kBlast, kZeta}) effect.setParameter(index, 1.0f);
    effect.setParameter(kType, kSaturate);
    effect.processReplacing(std::vector<float>(kGlide / 2, 0.1f));
    effect.suspend();
    EXPECT_EQ(effect.getParameter(kInputGain), 0.75f);
    EXPECT_EQ(effect.getParameter(kBlast), 0.75f);
    EXPECT_EQ(effect.getParameter(kZeta), 0.5f);
    // Type does not glide and keeps exactly the value it was set to.
    EXPECT_EQ(effect.getParameter(kType), kSaturate);
    EXPECT_EQ(effect.parameterDisplay(kInputGain), "6.000000");
    EXPECT_EQ(effect.parameterDisplay(kBlast), "75.00000");
    EXPECT_EQ(effect.parameterDisplay(kZeta), "50.00000");
    // A further full glide length changes nothing, which shows that suspend replaced the targets
    // rather than pausing the glides.
    effect.processReplacing(std::vector<float>(kGlide, 0.1f));
    EXPECT_EQ(effect.getParameter(kBlast), 0.75f);
    EXPECT_EQ(effect.getParameter(kZeta), 0.5f);
}

TEST_F(Fyrel, AccumulatingProcessAddsToTheOutputs) {
    Effect adding(library, host), replacing(library, host);
    for (Effect* effect : {&adding, &replacing}) {
        // Both effects get the same settings, so only the way they write their output differs.
        effect->setParameter(kType, kSquash);
        effect->setParameter(kZeta, 0.7f);
    }
    expectProcessAdds(adding, replacing, testSignal(4096), 0.25f);
}

TEST_F(Fyrel, EmptyBlocksAndMissingBuffersChangeNothing) {
    Effect effect(library, host), untouched(library, host);
    for (Effect* e : {&effect, &untouched}) {
        e->setParameter(kInputGain, 0.9f);
        e->setParameter(kZeta, 0.6f);
    }
    sendOddBlocks(effect);
    const auto input = testSignal(512);
    // Equal outputs show that the odd calls left no trace in the effect's parameters or filter
    // state.
    EXPECT_EQ(effect.processReplacing(input).left, untouched.processReplacing(input).left);
}

// +12 dB drives a full-scale sample to about 15.85; whatever the curve, Zeta,
// Blast or host value, the output stays within full scale.
TEST_F(Fyrel, OutputsStayWithinFullScale) {
    std::vector<float> input;
    // Two glide lengths of a full-scale square wave keep the signal hot while the Input Gain
    // glides up to its top.
    for (int i = 0; i < 2 * kGlide; ++i) input.push_back(i % 64 < 32 ? 1.0f : -1.0f);
    for (int i = 0; i < 2048; ++i) input.push_back(static_cast<float>(std::sin(0.01 * i)));
    const float hostile[] = {kNaN, kInfinity, -kInfinity, -3.0f, 1e30f};
    const std::vector<float> extremes = {kLargest, -kLargest, kInfinity, -kInfinity, kNaN, 1e-38f, 0.0f};
    for (float type : {kSquelch, kSquash, kSaturate}) {
        for (float zeta : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
            for (float blast : {0.0f, 0.5f, 1.0f}) {
                Effect effect(library, host);
                effect.setParameter(kInputGain, 1.0f);
                effect.setParameter(kType, type);
                effect.setParameter(kZeta, zeta);
                effect.setParameter(kBlast, blast);
                // The right channel receives the input reversed, so the two channels see different
                // material.
                auto out = effect.processReplacing(input, std::vector<float>(input.rbegin(), input.rend()));
                for (std::size_t i = 0; i < input.size(); ++i)
                    ASSERT_TRUE(std::fabs(out.left[i]) <= 1.0f && std::fabs(out.right[i]) <= 1.0f)
                        << type << " " << zeta << " " << blast << " frame " << i;
                for (float value : hostile)
                    for (VstInt32 index = 0; index < 4; ++index) effect.setParameter(index, value);
                out = effect.processReplacing(extremes);
                for (float y : out.left) ASSERT_TRUE(std::fabs(y) <= 1.0f) << type << " " << zeta << " " << blast;
            }
        }
    }
}

// Gained past the float range, the largest samples keep their sign instead of
// turning into NaN (and so into -1).
TEST_F(Fyrel, HugeSamplesKeepTheirSign) {
    Effect effect(library, host);
    effect.setParameter(kInputGain, 1.0f);
    // Blast 1 makes the output the shaped sample alone.
    effect.setParameter(kBlast, 1.0f);
    effect.setParameter(kZeta, 0.5f);
    letGlidesEnd(effect);
    const std::vector<float> input = {kNaN, kLargest, kNaN, -kLargest};
    effect.setParameter(kType, kSquash);
    // Squash tends to the sign of x for huge |x|. The −1 for −kLargest therefore agrees in value
    // with the −1 that the NaN frames give.
    EXPECT_EQ(effect.processReplacing(input).left, (std::vector<float>{-1.0f, 1.0f, -1.0f, -1.0f}));
    effect.setParameter(kType, kSaturate);
    // The gained sample exceeds 1/k = 2, so s = 1 and the result is (1 − 0.5)·1 = 0.5.
    EXPECT_EQ(effect.processReplacing(input).left[1], 0.5f);
    effect.setParameter(kType, kSquelch);
    // For huge t the fraction in the Squelch formula tends to 0, leaving s = k = 0.5.
    EXPECT_EQ(effect.processReplacing(input).left[1], 0.5f);
}

}  // namespace
