// Ketterhollow Quorim through its binary interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <utility>

#include "frame/float_modes.h"
#include "tests/support/deliverable_fixture.h"
#include "tests/support/reference_laws.h"

using namespace plugtest;

namespace {

// These are the parameter indices in the plug-in's order, as the Identity test lists them.
enum { kDryLevel, kDepth, kBrightness, kModel };

// A "Model" value well inside the ninth of model `index`.
float modelValue(int index) { return index == 9 ? 1.0f : (static_cast<float>(index) + 0.5f) / 9.0f; }

// The reverb as documented, written plainly for comparison: each comb keeps
// its own coefficients and all sixteen are rewritten every frame, the model is
// applied by its four setters, and every value is a 32-bit float except inside
// the gain laws and the knee.
class ReferenceReverb {
public:
    // Each side has eight combs and four all-passes. The right side's lines are 23 samples longer,
    // for example 1116 + 23 = 1139.
    ReferenceReverb() {
        const int combs[] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
        const int allpasses[] = {556, 441, 341, 225};
        for (int i = 0; i < 8; ++i) {
            left.combs[i].buffer.assign(combs[i], 0.0f);
            right.combs[i].buffer.assign(combs[i] + 23, 0.0f);
        }
        for (int i = 0; i < 4; ++i) {
            left.allpasses[i].buffer.assign(allpasses[i], 0.0f);
            right.allpasses[i].buffer.assign(allpasses[i] + 23, 0.0f);
        }
        // None of these first values survives to a frame. setModel replaces the room size, width
        // and knee, setWetLevel(1) replaces the wet level, and run sets the damping again on every
        // frame.
        setWetLevel(1.0f / 3.0f);
        setRoomSize(0.5f);
        setDamping(0.5f);
        setWidth(1.0f);
        kneeThreshold = kneeLevel = 1.0f;
        updateCoefficients();
        // The wet level becomes 1 × 3 = 3. With Classic's width of 1, that gives wet1 = 3 and wet2
        // = 0.
        setWetLevel(1.0f);
        setModel(0);
    }

    // Dry level, depth and brightness only retarget their glides, but a model takes effect at
    // once. The model index is floor(value × 9): 0.5 gives 4, 1.0 and 1.05 give 9, and 1.2 gives
    // 10, which falls back to 0 like any negative value.
    void setParameter(int index, float value) {
        if (index == kDryLevel) dry.setTarget(value);
        if (index == kDepth) depth.setTarget(value);
        if (index == kBrightness) brightness.setTarget(value);
        if (index == kModel) {
            const double ninth = std::floor(static_cast<double>(value) * 9.0);
            setModel(ninth >= 1.0 && ninth <= 9.0 ? static_cast<int>(ninth) : 0);
        }
    }

    // Suspend makes each glide's current value its target, so the glide stops where it stands.
    void suspend() {
        dry.resetToCurrent();
        depth.resetToCurrent();
        brightness.resetToCurrent();
    }

    Effect::Stereo run(bool replacing, const std::vector<float>& inLeft, const std::vector<float>& inRight,
                       float initialOutput) {
        FlushDenormalsScope flushing;  // as the frame processes
        // Both outputs start filled with initialOutput, so the adding mode's sums can be checked
        // against it.
        Effect::Stereo out{std::vector<float>(inLeft.size(), initialOutput),
                           std::vector<float>(inLeft.size(), initialOutput)};
        const float feedTrim = static_cast<float>(reference::gain(0.3f, 48.0));
        const float wetBoost = static_cast<float>(reference::gain(0.6f, 48.0));
        for (std::size_t n = 0; n < inLeft.size(); ++n) {
            // Each glide advances before its value is read, so the first frame of a block already
            // uses one step.
            dry.advance();
            depth.advance();
            brightness.advance();
            const float dryGain = static_cast<float>(reference::gainOrMute(dry.value(), 48.0));
            // Brightness maps to damping as |b - 1| × 0.4, so 1 gives 0 and 0 gives 0.4. All
            // sixteen combs are rewritten on every frame.
            setDamping(static_cast<float>(std::fabs(static_cast<double>(brightness.value()) - 1.0)));
            // Both sides are fed the same mono sum, scaled by 0.015 and the trim.
            const float feed = (inLeft[n] + inRight[n]) * 0.015f * feedTrim;
            float wetLeft = 0.0f, wetRight = 0.0f;
            for (int i = 0; i < 8; ++i) {
                wetLeft += left.combs[i].process(feed);
                wetRight += right.combs[i].process(feed);
            }
            for (int j = 0; j < 4; ++j) {
                wetLeft = left.allpasses[j].process(wetLeft);
                wetRight = right.allpasses[j].process(wetRight);
            }
            // Width crosses the two sides: each output is its own side times wet1 plus the other
            // side times wet2.
            const float sumLeft = wetLeft * wet1 + wetRight * wet2;
            const float sumRight = wetRight * wet1 + wetLeft * wet2;
            // This records the largest magnitude before the knee, for the Refectory test.
            largestWetSum = std::max({largestWetSum, std::fabs(sumLeft), std::fabs(sumRight)});
            const float kneeLeft = knee(sumLeft), kneeRight = knee(sumRight);
            const float d = depth.value();
            // Replacing writes dry plus wet. Adding puts only the wet part on top of what the
            // buffers held.
            if (replacing) {
                out.left[n] = inLeft[n] * dryGain + wetBoost * d * kneeLeft;
                out.right[n] = inRight[n] * dryGain + wetBoost * d * kneeRight;
            } else {
                out.left[n] += wetBoost * d * kneeLeft;
                out.right[n] += wetBoost * d * kneeRight;
            }
        }
        return out;
    }

    float largestWetSum = 0.0f;

private:
    // Zeros of either sign and subnormals all become +0, so -0 comes out as +0.
    static float flush(float x) {
        const int kind = std::fpclassify(x);
        return kind == FP_ZERO || kind == FP_SUBNORMAL ? 0.0f : x;
    }

    // A feedback comb with a one-pole low-pass in its loop. It returns the sample written one
    // buffer length earlier, then writes the input plus the filtered output times the feedback.
    struct Comb {
        float feedback = 0, state = 0, damp1 = 0, damp2 = 0;
        std::vector<float> buffer;
        std::size_t index = 0;
        float process(float x) {
            const float y = flush(buffer[index]);
            state = flush(y * damp2 + state * damp1);
            buffer[index] = x + state * feedback;
            index = (index + 1) % buffer.size();
            return y;
        }
    };
    // The all-pass returns the stored sample minus the input and stores the input plus half the
    // stored sample. With an empty buffer it returns -x.
    struct Allpass {
        std::vector<float> buffer;
        std::size_t index = 0;
        float process(float x) {
            const float b = flush(buffer[index]);
            const float output = b - x;
            buffer[index] = x + b * 0.5f;
            index = (index + 1) % buffer.size();
            return output;
        }
    };
    struct Channel {
        Comb combs[8];
        Allpass allpasses[4];
    };

    // The straight line from (T, T) to (1, L); with T = 1 ("Refectory") the
    // line shrinks to a point and magnitudes pass unchanged.
    float knee(float x) const {
        // The knee works in double and rounds once, at the return.
        const double a = std::fabs(static_cast<double>(x)), t = kneeThreshold, l = kneeLevel;
        if (a == 0.0) return 0.0f;
        // For example, Classic (T = 0.00001, L = 0.2) maps 0.5 to about 0.1 and 1 to 0.2. Beyond 1
        // the same line continues.
        const double shaped = a <= t || t >= 1.0 ? a : t + (a - t) * (l - t) / (1.0 - t);
        return static_cast<float>(x < 0 ? -shaped : shaped);
    }

    // The columns of each row are room size, width, knee threshold and knee level. Row 0, Classic,
    // gives a feedback of 0.916936 × 0.28 + 0.7 ≈ 0.957.
    void setModel(int index) {
        const float models[10][4] = {{0.916936f, 1.0f, 0.00001f, 0.2f}, {0.005f, 1.0f, 0.5f, 0.95f},
                                     {0.5f, 3.0f, 0.00001f, 0.5f},      {1.0001f, 0.8f, 0.00001f, 0.45f},
                                     {0.000001f, 0.0f, 1.0f, 1.0f},     {0.444f, 2.3f, 0.2f, 0.65f},
                                     {0.01f, -5.0f, 0.00001f, 0.1f},    {0.0f, -15.0f, 0.00001f, 0.3f},
                                     {0.2f, -25.0f, 0.00001f, 0.1f},    {1.0f, -8.0f, 0.00001f, 0.2f}};
        setRoomSize(models[index][0]);
        setWidth(models[index][1]);
        kneeThreshold = models[index][2];
        updateCoefficients();
        kneeLevel = models[index][3];
        updateCoefficients();
    }
    void setRoomSize(float r) {
        // Room sizes 0 to 1 map to feedbacks 0.7 to 0.98.
        roomSize = r * 0.28f + 0.7f;
        updateCoefficients();
    }
    void setDamping(float d) {
        damping = d * 0.4f;
        updateCoefficients();
    }
    void setWetLevel(float w) {
        wet = w * 3.0f;
        updateCoefficients();
    }
    void setWidth(float w) {
        width = w;
        updateCoefficients();
    }
    // Width 1 gives wet2 = 0, and width 0 splits the wet level evenly between the sides. Negative
    // widths flip wet1's sign: width -5 with wet 3 gives wet1 = -6 and wet2 = 9.
    void updateCoefficients() {
        wet1 = wet * (width + 1.0f) * 0.5f;
        wet2 = wet * (1.0f - width) * 0.5f;
        for (int i = 0; i < 8; ++i) {
            for (Comb* comb : {&left.combs[i], &right.combs[i]}) {
                comb->feedback = roomSize;
                comb->damp1 = damping;
                comb->damp2 = 1.0f - damping;
            }
        }
    }

    // These are 16384-step glides starting at the plug-in's defaults.
    reference::Glide dry{16384, 0.4375f}, depth{16384, 0.5f}, brightness{16384, 0.5f};
    float roomSize = 0, damping = 0, wet = 0, wet1 = 0, wet2 = 0, width = 0, kneeThreshold = 0, kneeLevel = 0;
    Channel left, right;
};

// Runs `frames` of input through both in blocks of uneven length and expects
// every output sample to be identical.
void expectSameOutput(Effect& effect, ReferenceReverb& reference, bool replacing, const std::vector<float>& inLeft,
                      const std::vector<float>& inRight, const char* what) {
    // The cycle of uneven block lengths puts block boundaries at many different frames. Both sides
    // see exactly the same blocks.
    const std::size_t blocks[] = {1, 511, 64, 1500, 7, 2048, 333};
    std::size_t start = 0;
    for (std::size_t b = 0; start < inLeft.size(); ++b) {
        const std::size_t end = std::min(inLeft.size(), start + blocks[b % 7]);
        const std::vector<float> left(inLeft.begin() + start, inLeft.begin() + end);
        const std::vector<float> right(inRight.begin() + start, inRight.begin() + end);
        // Outputs are prefilled with 0.25, so adding mode must really add and replacing mode must
        // overwrite.
        const auto got = replacing ? effect.processReplacing(left, right, 0.25f) : effect.process(left, right, 0.25f);
        const auto expected = reference.run(replacing, left, right, 0.25f);
        for (std::size_t i = 0; i < left.size(); ++i) {
            ASSERT_EQ(got.left[i], expected.left[i]) << what << ", frame " << start + i;
            ASSERT_EQ(got.right[i], expected.right[i]) << what << ", frame " << start + i;
        }
        start = end;
    }
}

class Quorim : public DeliverableTest {
protected:
    Quorim() : DeliverableTest("Ketterhollow Quorim") {}
};

TEST_F(Quorim, Identity) {
    Effect effect(library, host);
    // "Model" has an empty label, not an untouched one.
    expectKetterhollowIdentity(effect, "KHQU",
                               {{"Dry Level", "dB", 0.4375f, "-3.00000"},
                                {"Depth", "%", 0.5f, "50.00000"},
                                {"Brightness", "%", 0.5f, "50.00000"},
                                {"Model", "", 0.0f, "Classic"}});
    // Out-of-range indices must be ignored, and setting them must not disturb anything.
    for (VstInt32 i : {-1, 4, 1000}) {
        expectIndexIgnored(effect, i);
        effect.setParameter(i, 0.7f);
    }
}

TEST_F(Quorim, DisplayTexts) {
    Effect effect(library, host);
    // The text for each value, and the value read back.
    expectDisplays(effect, {
                               {kDryLevel, 0.0f, "-inf", 0.0f},
                               {kDryLevel, 1.0f, "24.00000", 1.0f},
                               {kDryLevel, 0.5f, "0.000000", 0.5f},
                               {kDryLevel, 0.25f, "-12.0000", 0.25f},
                               {kDepth, 0.0f, "0.000000", 0.0f},
                               {kDepth, 1.0f, "100.0000", 1.0f},
                               {kBrightness, 0.25f, "25.00000", 0.25f},
                               // The model of each ninth; display texts hold 8 characters, so
                               // longer names are cut there.
                               {kModel, 0.0f, "Classic", 0.0f},
                               {kModel, 0.12f, "Antecham", 0.12f},
                               {kModel, 0.25f, "ThroneRo", 0.25f},
                               {kModel, 0.34f, "Grand Ha", 0.34f},
                               {kModel, 0.5f, "Refector", 0.5f},
                               {kModel, 0.56f, "Solarium", 0.56f},
                               {kModel, 0.67f, "Library", 0.67f},
                               {kModel, 0.78f, "Dungeon", 0.78f},
                               {kModel, 0.999f, "Ballroom", 0.999f},
                               {kModel, 1.0f, "Catacomb", 1.0f},
                           });
}

// The stored value is the host's own, even outside 0 to 1. 1.05 × 9 = 9.45 still floors to 9,
// while 1.2 gives 10.
TEST_F(Quorim, ModelValuesOutsideTheRangeAreKeptAndSelectClassic) {
    Effect effect(library, host);
    // 1.05 still falls in the last ninth; 1.2 lies beyond it.
    const std::pair<float, const char*> cases[] = {{-0.5f, "Classic"}, {1.05f, "Catacomb"}, {1.2f, "Classic"},
                                                   {1e30f, "Classic"}, {-1e30f, "Classic"}, {kInfinity, "Classic"}};
    for (const auto& [value, text] : cases) {
        effect.setParameter(kModel, value);
        EXPECT_EQ(effect.getParameter(kModel), value);
        EXPECT_EQ(effect.parameterDisplay(kModel), text) << value;
    }
    effect.setParameter(kModel, 0.5f);
    // NaN is refused, and the previous value stays.
    effect.setParameter(kModel, kNaN);
    EXPECT_EQ(effect.getParameter(kModel), 0.5f);

    // What the display names is what plays: 1.2 sounds like 0.0.
    Effect reference(library, host);
    // The comparison instance sits at the default model 0, so equal output shows that 1.2 plays
    // Classic.
    effect.setParameter(kModel, 1.2f);
    const auto in = noise(4000, 1);
    EXPECT_EQ(effect.processReplacing(in, in).left, reference.processReplacing(in, in).left);
}

// Every model, both entry points, with all three glides moving and a model
// change mid-stream: the plug-in matches the plain reading sample for sample.
TEST_F(Quorim, OutputMatchesTheDocumentedNetworkSampleForSample) {
    // Each run starts with all three glides moving. The second stretch changes the model and
    // retargets two glides before the first glides have finished (5000 of 16384 frames).
    for (const bool replacing : {true, false}) {
        for (int model = 0; model < 10; ++model) {
            Effect effect(library, host);
            ReferenceReverb reference;
            const std::pair<VstInt32, float> settings[] = {
                {kModel, modelValue(model)}, {kDryLevel, 0.8f}, {kDepth, 0.9f}, {kBrightness, 0.1f}};
            for (const auto& [index, value] : settings) {
                effect.setParameter(index, value);
                reference.setParameter(index, value);
            }
            const std::string what =
                std::string(replacing ? "replacing" : "adding") + ", model " + std::to_string(model);
            expectSameOutput(effect, reference, replacing, noise(5000, 10 + model), noise(5000, 30 + model),
                             what.c_str());
            const int next = (model + 3) % 10;
            for (const auto& [index, value] :
                 {std::pair<VstInt32, float>{kModel, modelValue(next)}, {kDryLevel, 0.0f}, {kBrightness, 1.0f}}) {
                effect.setParameter(index, value);
                reference.setParameter(index, value);
            }
            expectSameOutput(effect, reference, replacing, noise(4000, 50 + model), noise(4000, 70 + model),
                             (what + " then " + std::to_string(next)).c_str());
        }
    }
}

// "Refectory" has knee threshold 1 and level 1; wet sums beyond 1 in
// magnitude pass unchanged, continuing the identity below 1.
TEST_F(Quorim, RefectoryPassesWetSumsAboveOneUnchanged) {
    Effect effect(library, host);
    ReferenceReverb reference;
    effect.setParameter(kModel, modelValue(4));
    reference.setParameter(kModel, modelValue(4));
    // The louder noise pushes the wet sums past 10, as checked below. This exercises the knee's T
    // ≥ 1 branch well above one.
    expectSameOutput(effect, reference, false, noise(6000, 5, 100.0f), noise(6000, 6, 100.0f), "Refectory");
    EXPECT_GT(reference.largestWetSum, 10.0f);
}

TEST_F(Quorim, FirstWetArrivalIsAtTheShortestCombOfEachSide) {
    Effect effect(library, host);
    // "Classic" has width 1, so each side hears only its own network.
    const auto out = effect.process(impulse(1200), silence(1200));
    for (int n = 0; n < 1116; ++n) ASSERT_EQ(out.left[n], 0.0f) << n;
    for (int n = 0; n < 1139; ++n) ASSERT_EQ(out.right[n], 0.0f) << n;
    EXPECT_GT(out.left[1116], 0.0f);  // four all-passes leave the sign of the first arrival
    EXPECT_GT(out.right[1139], 0.0f);
}

TEST_F(Quorim, DepthZeroLeavesOnlyTheDrySignal) {
    const struct {
        float dryLevel;
        float dryGain;
    } cases[] = {{0.4375f, static_cast<float>(reference::gainOrMute(0.4375f, 48.0))}, {0.0f, 0.0f}};
    for (const auto& c : cases) {
        Effect effect(library, host);
        effect.setParameter(kDepth, 0.0f);
        effect.setParameter(kDryLevel, c.dryLevel);
        // Ring the reverb through the whole glide, then listen.
        effect.processReplacing(noise(16384, 1), noise(16384, 2));
        const auto left = noise(4096, 3), right = noise(4096, 4);
        const auto replaced = effect.processReplacing(left, right);
        for (std::size_t n = 0; n < left.size(); ++n) {
            // With depth 0 the wet term adds exactly zero, so each output is the input times the
            // dry gain. Dry level 0 mutes the output entirely.
            ASSERT_EQ(replaced.left[n], left[n] * c.dryGain) << n;
            ASSERT_EQ(replaced.right[n], right[n] * c.dryGain) << n;
        }
        const auto added = effect.process(left, right, 0.25f);
        // Adding mode adds only the zero wet part, so the 0.25 fill is left unchanged.
        EXPECT_EQ(added.left, std::vector<float>(left.size(), 0.25f));
        EXPECT_EQ(added.right, std::vector<float>(left.size(), 0.25f));
    }
    EXPECT_NEAR(cases[0].dryGain, 0.501187, 1e-6);
}

// Once the lines have drained, silence in gives exact zeros out: the tail
// never lingers as denormal numbers. "Classic" falls below the smallest
// normal float after about 2.9 million frames (its loop gain is 0.957 per
// pass of some 1400 frames).
TEST_F(Quorim, SilenceDrainsToExactZero) {
    Effect effect(library, host);
    effect.processReplacing(noise(4096, 7), noise(4096, 8));
    const std::vector<float> silence(65536, 0.0f);
    long long zeroRun = 0;
    // The loop stops after 100000 zero frames in a row, or after 64 blocks (4,194,304 frames),
    // which is past the roughly 2.9 million the drain needs.
    for (int block = 0; block < 64 && zeroRun < 100000; ++block) {
        const auto out = effect.processReplacing(silence);
        for (std::size_t n = 0; n < silence.size(); ++n) {
            const float left = out.left[n], right = out.right[n];
            // Each output must be an exact zero or a normal float.
            ASSERT_TRUE((left == 0.0f || std::fabs(left) >= FLT_MIN) && (right == 0.0f || std::fabs(right) >= FLT_MIN))
                << "denormal output in block " << block;
            // The run counts frames where both sides are zero and carries over across blocks.
            zeroRun = left == 0.0f && right == 0.0f ? zeroRun + 1 : 0;
        }
    }
    EXPECT_GE(zeroRun, 100000);
}

TEST_F(Quorim, SuspendStopsGlidesWhereTheyStandAndTheTailRingsOn) {
    Effect effect(library, host), undisturbed(library, host);
    for (Effect* e : {&effect, &undisturbed}) {
        e->setParameter(kDryLevel, 1.0f);
        e->setParameter(kDepth, 0.0f);
        e->setParameter(kBrightness, 1.0f);
        // 8192 frames is half a glide. Dry moves halfway from 0.4375 to 1, depth from 0.5 to 0.25,
        // and brightness from 0.5 to 0.75.
        e->processReplacing(noise(8192, 1), noise(8192, 2));
    }
    effect.suspend();
    EXPECT_EQ(effect.getParameter(kDryLevel), 0.4375f + 0.5625f / 2);
    EXPECT_EQ(effect.getParameter(kDepth), 0.25f);
    EXPECT_EQ(effect.getParameter(kBrightness), 0.75f);
    EXPECT_EQ(effect.parameterDisplay(kDepth), "25.00000");

    // With the glides at rest, neither suspend, resume nor a program name
    // touches the reverb: the tail goes on exactly as if nothing happened.
    undisturbed.suspend();
    char name[] = "Hall";
    effect.dispatch(effSetProgramName, 0, 0, name);
    effect.resume();
    effect.suspend();
    effect.resume();
    const std::vector<float> silence(3000, 0.0f);
    const auto out = effect.processReplacing(silence);
    EXPECT_EQ(out.left, undisturbed.processReplacing(silence).left);
    // With depth at 0.25 and no input, this nonzero sample can only be the tail.
    EXPECT_NE(out.left[2999], 0.0f);
}

TEST_F(Quorim, ModelChangeKeepsTheTailRinging) {
    Effect effect(library, host);
    effect.processReplacing(noise(4096, 1));
    effect.setParameter(kModel, modelValue(7));
    const auto out = effect.processReplacing(std::vector<float>(1000, 0.0f));
    // Switching model rewrites coefficients but leaves the lines' contents, so the tail sounds
    // both at once and 999 frames later.
    EXPECT_NE(out.left[0], 0.0f);
    EXPECT_NE(out.left[999], 0.0f);
}

TEST_F(Quorim, SampleRateChangesNothing) {
    const auto left = noise(6000, 1), right = noise(6000, 2);
    Effect reference(library, host);
    const auto expected = reference.processReplacing(left, right);
    // Every rate, including zero, negative and NaN, must give output identical to the default
    // instance. The delay lengths are counted in samples.
    for (const float rate : {22050.0f, 96000.0f, 1e9f, 0.0f, -44100.0f, kNaN}) {
        Effect effect(library, host);
        effect.setSampleRate(rate);
        effect.dispatch(effSetBlockSize, 0, 64);
        effect.resume();
        const auto out = effect.processReplacing(left, right);
        EXPECT_EQ(out.left, expected.left) << rate;
        EXPECT_EQ(out.right, expected.right) << rate;
    }
}

// A NaN or infinity clears the reverb at the end of its block; afterwards it
// sounds like one that never heard it.
TEST_F(Quorim, NonFiniteInputClearsTheTail) {
    for (const float bad : {kNaN, kInfinity, -kInfinity}) {
        Effect effect(library, host), clean(library, host);
        effect.processReplacing(noise(4096, 1));
        // The clean instance processes silence of matching lengths, so both have run the same
        // number of frames.
        clean.processReplacing(std::vector<float>(4096, 0.0f));
        auto hostile = noise(512, 2);
        // One bad sample at frame 5 is enough. After its block, the effect must sound like the
        // clean one.
        hostile[5] = bad;
        effect.processReplacing(hostile);
        clean.processReplacing(std::vector<float>(512, 0.0f));
        const auto after = noise(8192, 3);
        const auto out = effect.processReplacing(after, after);
        EXPECT_EQ(out.left, clean.processReplacing(after, after).left) << bad;
    }
    // Finite input too large for the network: the state is cleared as well.
    Effect effect(library, host), clean(library, host);
    auto huge = noise(2048, 4);
    // A single finite kLargest at frame 10 overflows the network, and it must clear the state just
    // as a NaN does.
    huge[10] = kLargest;
    effect.processReplacing(huge, huge);
    clean.processReplacing(std::vector<float>(2048, 0.0f));
    const auto after = noise(8192, 5);
    EXPECT_EQ(effect.processReplacing(after, after).left, clean.processReplacing(after, after).left);
}

TEST_F(Quorim, EmptyBlocksAndBadArgumentsChangeNothing) {
    Effect effect(library, host), untouched(library, host);
    // Depth 1 leaves a glide pending. If the odd blocks advanced it, the outputs below would
    // differ.
    effect.setParameter(kDepth, 1.0f);
    untouched.setParameter(kDepth, 1.0f);
    sendOddBlocks(effect);
    // Neither the glides nor the lines moved.
    const auto in = noise(3000, 1);
    EXPECT_EQ(effect.processReplacing(in, in).left, untouched.processReplacing(in, in).left);
}

TEST_F(Quorim, InPlaceBuffersGiveTheSameOutput) {
    Effect inPlace(library, host), separate(library, host);
    auto left = noise(3000, 1), right = noise(3000, 2);
    const auto expected = separate.processReplacing(left, right);
    float* channels[2] = {left.data(), right.data()};
    // Input and output are the same buffers. Every sample must match the run with separate
    // buffers.
    inPlace->processReplacing(inPlace.get(), channels, channels, 3000);
    EXPECT_EQ(left, expected.left);
    EXPECT_EQ(right, expected.right);
}

// The largest floats with the dry level and depth at the top overflow the
// sums and the network; every output stays finite, and the reverb starts
// afresh rather than sound what overflowed.
TEST_F(Quorim, HugeFiniteInputStaysFinite) {
    Effect effect(library, host);
    effect.setParameter(kDryLevel, 1.0f);
    effect.setParameter(kDepth, 1.0f);
    // 20000 silent frames let the dry and depth glides reach their tops before the huge input
    // arrives.
    effect.processReplacing(std::vector<float>(20000, 0.0f));
    std::vector<float> huge(8192);
    // Full-scale largest floats alternate sign every 48 frames.
    for (std::size_t i = 0; i < huge.size(); ++i) huge[i] = (i / 48) % 2 == 0 ? kLargest : -kLargest;
    // Ordinary noise follows the huge block, so the outputs must also stay finite after the
    // overflow has cleared the state.
    for (const auto& block : {huge, noise(8192, 6)}) {
        const auto out = effect.processReplacing(block, block);
        for (std::size_t i = 0; i < out.left.size(); ++i)
            ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << i;
    }
}

}  // namespace
