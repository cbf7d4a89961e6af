// Ketterhollow Plenathrix through its binary interface, its output compared
// sample for sample with a model written from the filter's equations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "tests/support/deliverable_fixture.h"

using namespace plugtest;

namespace {

enum { kInputGain, kTempo, kEveryN, kCutoffHigh, kCutoffLow, kResonance };

// The ladder as its difference equations read, driven by the sweep position
// v of each sample.
struct LadderModel {
    float in1 = 0, in2 = 0, in3 = 0, in4 = 0, out1 = 0, out2 = 0, out3 = 0, out4 = 0;

    float run(float input, double v, float high, float low, float resonance) {
        const double f = (low + v * (static_cast<double>(high) - low)) * 1.16;
        const double k = 4.0 * resonance * (1.0 - 0.15 * f * f);
        double x = input - k * out4;
        x = x * 0.35013 * (f * f) * (f * f);
        out1 = static_cast<float>(x + 0.3 * in1 + (1.0 - f) * out1);
        in1 = static_cast<float>(x);
        out2 = static_cast<float>(out1 + 0.3 * in2 + (1.0 - f) * out2);
        in2 = out1;
        out3 = static_cast<float>(out2 + 0.3 * in3 + (1.0 - f) * out3);
        in3 = out2;
        out4 = static_cast<float>(out3 + 0.3 * in4 + (1.0 - f) * out4);
        in4 = out3;
        return out4;
    }
};

// Sweep position from a sample count and the period of the moment: the
// count's remainder by P, rising or falling, turning where it reaches P - 1.
struct SweepModel {
    uint64_t count = 0;
    bool falling = false;

    double next(double period) {
        const double m = std::fmod(static_cast<double>(++count), period);
        const double v = falling ? 1.0 - m / period : m / period;
        if (m >= period - 1.01) falling = !falling;
        return v;
    }
};

// One channel of the effect with its parameters held still.
struct Model {
    double period = 26460;
    double gain = 1.0;
    float high = 1.0f, low = 0.05f, resonance = 0.0f;
    SweepModel sweep;
    LadderModel ladder;

    std::vector<float> run(const std::vector<float>& input) {
        std::vector<float> out;
        for (float x : input)
            out.push_back(ladder.run(static_cast<float>(gain * x), sweep.next(period), high, low, resonance));
        return out;
    }
};

double gainFor(float value) { return std::pow(10.0, (value - 0.5) * 24.0 * static_cast<double>(0.1f)); }

class Plenathrix : public DeliverableTest {
protected:
    Plenathrix() : DeliverableTest("Ketterhollow Plenathrix") {}

    // Sets the gliding parameters, lets every glide arrive, and suspends so
    // the sweep and the ladder start afresh with these values in place.
    static void settle(Effect& effect, float high, float low, float resonance, float gain = 0.5f) {
        effect.setParameter(kCutoffHigh, high);
        effect.setParameter(kCutoffLow, low);
        effect.setParameter(kResonance, resonance);
        effect.setParameter(kInputGain, gain);
        effect.processReplacing(noise(16384, 99));
        effect.suspend();
    }

    // A 300 BPM beat of 0.2 s is `samples` long at a rate of 5 * samples.
    static void shortBeat(Effect& effect, int samples) {
        effect.setSampleRate(5.0f * samples);
        effect.setParameter(kTempo, 1.0f);
    }
};

TEST_F(Plenathrix, IdentityNamesAndInitialTexts) {
    Effect effect(library, host);
    expectKetterhollowIdentity(effect, "KHPL",
                               {{"Input Gain", "dB", 0.5f, "0.000000"},
                                {"Tempo", "BPM", 0.33333334f, "    100"},
                                {"Every n", "Beats", 0.0f, "      1"},
                                {"Cutoff (Hi)", "Hz", 1.0f, "20000.00"},
                                {"Cutoff (Lo)", "Hz", 0.05f, "1000.000"},
                                {"Resonance", "%", 0.0f, "0.000000"}});
}

TEST_F(Plenathrix, DisplaysAndReadBackOfSetValues) {
    Effect effect(library, host);
    // The text for each value, and the value read back.
    expectDisplays(effect, {
                               // The tempo has a floor of 1 BPM, held as the float nearest 1/300.
                               {kTempo, 0.0f, "      1", 0.0033333334f},
                               {kTempo, -3.0f, "      1", 0.0033333334f},
                               {kTempo, 0.0033333332f, "      1", 0.0033333334f},
                               {kTempo, 0.0033333334f, "      1", 0.0033333334f},
                               {kTempo, 0.5f, "    150", 0.5f},
                               {kTempo, 1.0f, "    300", 1.0f},
                               {kTempo, kNaN, "    300", 1.0f},  // ignored
                               {kEveryN, 0.0f, "      1", 0.0f},
                               {kEveryN, 1.0f / 31.0f, "      2", 1.0f / 31.0f},
                               {kEveryN, 0.5f, "     16", 0.5f},
                               {kEveryN, 1.0f, "     32", 1.0f},
                               {kEveryN, 9.0f, "     32", 1.0f},
                               {kCutoffHigh, 0.5f, "10000.00", 0.5f},
                               {kCutoffLow, 0.0f, "0.000000", 0.0f},
                               {kResonance, 1.0f, "100.0000", 1.0f},
                               {kResonance, 0.25f, "25.00000", 0.25f},
                               {kInputGain, 0.0f, "-12.0000", 0.0f},
                               {kInputGain, 1.0f, "12.00000", 1.0f},
                           });
}

// The period shows in the output: v = count / P on the first rise, and the
// turn one sample before P.
TEST_F(Plenathrix, PeriodFollowsTempoBeatsAndSampleRate) {
    struct Row {
        float tempo, everyN;
        double period;
        std::size_t frames;
    };
    const Row rows[] = {
        {0.33333334f, 0.0f, 26460, 2 * 26460 + 2},  // 100 BPM at 44100 Hz: 600 ms a beat
        {1.0f, 0.0f, 8820, 2 * 8820 + 2},           // 300 BPM
        {0.33333334f, 1.0f / 31.0f, 2 * 26460, 2 * 2 * 26460 + 2},
        {0.0f, 1.0f, 84672000, 8192},  // 1 BPM, 32 beats
    };
    for (const Row& row : rows) {
        Effect effect(library, host);
        effect.setParameter(kTempo, row.tempo);
        effect.setParameter(kEveryN, row.everyN);
        const auto input = noise(row.frames);
        Model model;
        model.period = row.period;
        const auto out = effect.processReplacing(input);
        EXPECT_EQ(out.left, model.run(input)) << row.period;
        EXPECT_EQ(out.right, out.left);
    }
}

TEST_F(Plenathrix, TriangleOverTwoPeriodsAtASmallPeriod) {
    constexpr int P = 5;
    Effect effect(library, host);
    shortBeat(effect, P);
    settle(effect, 0.9f, 0.1f, 0.3f);
    // First rise 1/P ... (P-1)/P, then falls from 1 and rises from 0.
    std::vector<double> positions;
    for (int j = 1; j < P; ++j) positions.push_back(double(j) / P);
    for (int turn = 0; turn < 4; ++turn)
        for (int j = 0; j < P; ++j) positions.push_back(turn % 2 == 0 ? 1.0 - double(j) / P : double(j) / P);
    const auto input = noise(positions.size(), 7);
    const auto out = effect.processReplacing(input);
    LadderModel ladder;
    for (std::size_t i = 0; i < positions.size(); ++i)
        ASSERT_EQ(out.left[i], ladder.run(input[i], positions[i], 0.9f, 0.1f, 0.3f)) << i;
}

TEST_F(Plenathrix, LadderMatchesItsEquations) {
    struct Row {
        float high, low, resonance, gain;
    };
    const Row rows[] = {
        {1.0f, 0.05f, 0.0f, 0.5f},  // the defaults
        {0.3f, 0.3f, 0.5f, 0.5f},   // equal limits
        {0.2f, 0.8f, 0.7f, 0.75f},  // limits the wrong way round
        {0.5f, 0.3f, 1.0f, 0.25f},  // full resonance
        {1.0f, 1.0f, 0.0f, 1.0f},   // the top of the range
    };
    for (const Row& row : rows) {
        Effect effect(library, host);
        shortBeat(effect, 20);
        settle(effect, row.high, row.low, row.resonance, row.gain);
        const auto input = noise(3000, 3);
        Model model;
        model.period = 20;
        model.high = row.high, model.low = row.low, model.resonance = row.resonance, model.gain = gainFor(row.gain);
        EXPECT_EQ(effect.processReplacing(input).left, model.run(input))
            << row.high << " " << row.low << " " << row.resonance;
    }
}

TEST_F(Plenathrix, EqualLimitsHoldTheCutoffStill) {
    Effect slow(library, host), fast(library, host);
    settle(slow, 0.4f, 0.4f, 0.8f);
    shortBeat(fast, 3);
    settle(fast, 0.4f, 0.4f, 0.8f);
    const auto input = noise(4000, 5);
    EXPECT_EQ(slow.processReplacing(input).left, fast.processReplacing(input).left);
}

// Without resonance each stage only smooths: the impulse response stays at
// or above zero. With it the fed-back fourth stage pulls it below.
TEST_F(Plenathrix, FeedbackOnlyWithResonance) {
    std::vector<float> impulse(4000, 0.0f);
    impulse[0] = 1.0f;
    for (float resonance : {0.0f, 1.0f}) {
        Effect effect(library, host);
        settle(effect, 0.2f, 0.2f, resonance);
        const auto out = effect.processReplacing(impulse).left;
        const float lowest = *std::min_element(out.begin(), out.end());
        if (resonance == 0.0f)
            EXPECT_GE(lowest, 0.0f);
        else
            EXPECT_LT(lowest, -0.01f);
    }
}

TEST_F(Plenathrix, UnityGainForASettledConstantInput) {
    // Each stage passes DC times 1.3 / f; with the 0.35013 f^4 in front the
    // four together give 1.3^4 * 0.35013 whatever the cutoff.
    const double dcGain = std::pow(1.3, 4) * 0.35013;
    struct Row {
        float cutoff, gain;
    };
    for (const Row row : {Row{0.05f, 0.5f}, Row{0.5f, 0.5f}, Row{1.0f, 0.5f}, Row{0.5f, 0.0f}, Row{0.5f, 1.0f}}) {
        Effect effect(library, host);
        settle(effect, row.cutoff, row.cutoff, 0.0f, row.gain);
        const auto out = effect.processReplacing(std::vector<float>(4096, 0.5f));
        EXPECT_NEAR(out.left.back(), 0.5 * gainFor(row.gain) * dcGain, 1e-5 * gainFor(row.gain))
            << row.cutoff << " " << row.gain;
    }
    EXPECT_NEAR(dcGain, 1.0, 1e-5);
}

// Glides move one step per frame, the first step on the first frame after a
// change; all four gliding values are read once a frame for both channels.
TEST_F(Plenathrix, GlidingParametersMatchTheirRampsSampleForSample) {
    struct Glide {
        int index;
        float from, to;
        float at(int step) const {
            const float increment = static_cast<float>((double(to) - from) / 16384.0);
            return step >= 16384 ? to : static_cast<float>(from + double(step) * increment);
        }
    };
    const Glide glides[] = {
        {kInputGain, 0.5f, 0.8f}, {kCutoffHigh, 1.0f, 0.3f}, {kCutoffLow, 0.05f, 0.6f}, {kResonance, 0.0f, 0.9f}};
    Effect effect(library, host);
    for (const Glide& glide : glides) effect.setParameter(glide.index, glide.to);
    const auto left = noise(20000, 11), right = noise(20000, 12);
    const auto out = effect.processReplacing(left, right);
    SweepModel sweep[2];
    LadderModel ladder[2];
    for (int n = 0; n < 20000; ++n) {
        const double gain = gainFor(glides[0].at(n + 1));
        const float high = glides[1].at(n + 1), low = glides[2].at(n + 1), q = glides[3].at(n + 1);
        ASSERT_EQ(out.left[n], ladder[0].run(static_cast<float>(gain * left[n]), sweep[0].next(26460), high, low, q))
            << n;
        ASSERT_EQ(out.right[n], ladder[1].run(static_cast<float>(gain * right[n]), sweep[1].next(26460), high, low, q))
            << n;
    }
}

TEST_F(Plenathrix, SuspendEndsGlidesAndStartsANewRiseWithASilentLadder) {
    Effect effect(library, host);
    effect.setParameter(kCutoffHigh, 0.5f);
    effect.setParameter(kResonance, 0.5f);
    effect.processReplacing(noise(8192));
    effect.processReplacing(noise(1000));
    effect.suspend();
    const float high = effect.getParameter(kCutoffHigh);
    const float resonance = effect.getParameter(kResonance);
    EXPECT_EQ(high, 1.0f - 9192.0f * static_cast<float>(0.5 / 16384.0));
    EXPECT_EQ(resonance, 9192.0f * static_cast<float>(0.5 / 16384.0));
    const auto input = noise(2000, 4);
    Model model;
    model.high = high, model.resonance = resonance;
    EXPECT_EQ(effect.processReplacing(input).left, model.run(input));
}

// A new tempo or beat count applies at once without restarting the sweep:
// the count runs on, taken by the new P, in the direction it had.
TEST_F(Plenathrix, PeriodChangesDuringPlaybackKeepTheSweepRunning) {
    struct Row {
        const char* what;
        std::function<void(Effect&)> change;
        double period;
    };
    const Row rows[] = {
        {"faster tempo", [](Effect& e) { e.setParameter(kTempo, 1.0f); }, 8820},
        {"more beats", [](Effect& e) { e.setParameter(kEveryN, 1.0f / 31.0f); }, 52920},
        {"sample rate alone", [](Effect& e) { e.setSampleRate(22050.0f); }, 26460},
        {"sample rate, then the same beat count",
         [](Effect& e) {
             e.setSampleRate(22050.0f);
             e.setParameter(kEveryN, 0.0f);
         },
         13230},
    };
    for (const Row& row : rows) {
        Effect effect(library, host);
        Model model;
        const auto first = noise(30000, 1), second = noise(60000, 2);  // the change comes while falling
        EXPECT_EQ(effect.processReplacing(first).left, model.run(first)) << row.what;
        row.change(effect);
        model.period = row.period;
        EXPECT_EQ(effect.processReplacing(second).left, model.run(second)) << row.what;
    }
}

// Past 2^24 samples (six minutes at 44.1 kHz) a float count stops moving.
// Silence keeps a ladder at exactly zero, so two instances whose counts lie
// a whole number of triangles apart must then give the same output.
TEST_F(Plenathrix, SweepCountStaysExactOnLongRuns) {
    constexpr int64_t kTriangle = 2 * 8820;
    constexpr int64_t kLong = (int64_t{1} << 24) + 3 * kTriangle + 1234;
    constexpr int64_t kShort = kLong % kTriangle + kTriangle;
    Effect longRun(library, host), shortRun(library, host);
    longRun.setParameter(kTempo, 1.0f);
    shortRun.setParameter(kTempo, 1.0f);
    std::vector<float> silence(4096, 0.0f), left(4096), right(4096);
    float* inputs[2] = {silence.data(), silence.data()};
    float* outputs[2] = {left.data(), right.data()};
    auto runSilence = [&](Effect& effect, int64_t frames) {
        for (; frames > 0; frames -= 4096)
            effect->processReplacing(effect.get(), inputs, outputs,
                                     static_cast<VstInt32>(std::min<int64_t>(frames, 4096)));
    };
    runSilence(longRun, kLong);
    runSilence(shortRun, kShort);
    const auto input = noise(2 * kTriangle, 6);
    EXPECT_EQ(longRun.processReplacing(input).left, shortRun.processReplacing(input).left);
}

// A rate of 0, below 0, not a number, or too low for one sample a beat gives
// no period: the last one stays.
TEST_F(Plenathrix, AbsurdSampleRatesKeepTheLastValidPeriod) {
    const std::pair<float, double> rows[] = {
        {0.0f, 26460}, {-44100.0f, 26460}, {kNaN, 26460}, {kInfinity, 26460},
        {1.0f, 26460}, {48000.0f, 28800},  {1e9f, 6e8},
    };
    for (const auto& [rate, period] : rows) {
        Effect effect(library, host);
        effect.setSampleRate(rate);
        effect.setParameter(kTempo, 0.33333334f);
        effect.setParameter(kEveryN, 0.0f);
        const auto input = noise(512);
        Model model;
        model.period = period;
        EXPECT_EQ(effect.processReplacing(input).left, model.run(input)) << rate;
    }
}

// A non-finite sample spoils one block of its channel; the next block runs
// on with a cleared ladder while the sweep keeps its place, and the other
// channel never notices.
TEST_F(Plenathrix, NonFiniteInputIsForgottenAfterTheBlock) {
    for (float poison : {kNaN, kInfinity, -kInfinity}) {
        Effect effect(library, host);
        settle(effect, 1.0f, 0.05f, 0.0f, 1.0f);
        Model left, right;
        left.gain = right.gain = gainFor(1.0f);
        auto spoilt = noise(300, 1);
        const auto clean = spoilt;
        spoilt[100] = poison;
        const auto first = effect.processReplacing(spoilt, clean);
        EXPECT_EQ(first.right, right.run(clean));
        EXPECT_FALSE(std::isfinite(first.left.back())) << poison;
        left.run(spoilt);
        left.ladder = LadderModel{};
        const auto next = noise(300, 2);
        const auto second = effect.processReplacing(next, next);
        EXPECT_EQ(second.left, left.run(next)) << poison;
        EXPECT_EQ(second.right, right.run(next)) << poison;
    }
}

// A huge finite sample times a gain above 1 stays the largest float instead
// of overflowing: the ladder rings it out like any other sample, finite.
TEST_F(Plenathrix, HugeFiniteInputTimesGainStaysFinite) {
    Effect effect(library, host);
    settle(effect, 1.0f, 0.05f, 0.0f, 1.0f);
    auto huge = noise(300, 1);
    huge[100] = 3e38f;
    huge[101] = -kLargest;
    for (const auto& block : {huge, noise(300, 2)}) {
        const auto out = effect.processReplacing(block, block);
        for (std::size_t i = 0; i < out.left.size(); ++i)
            ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << i;
    }
}

// At full resonance a cutoff swept fast and wide pumps the ladder until it
// overflows; each block still starts from a finite ladder.
TEST_F(Plenathrix, FullResonanceRunAwayIsClearedEveryBlock) {
    Effect effect(library, host);
    shortBeat(effect, 20);
    settle(effect, 0.6f, 0.02f, 1.0f);
    int blocksRunAway = 0;
    for (unsigned block = 0; block < 100; ++block) {
        const auto out = effect.processReplacing(noise(256, block));
        ASSERT_TRUE(std::isfinite(out.left.front())) << block;
        if (!std::isfinite(out.left.back())) ++blocksRunAway;
    }
    EXPECT_GT(blocksRunAway, 0);
}

TEST_F(Plenathrix, AccumulatingEntryAndEmptyBlocksChangeNothing) {
    Effect used(library, host), fresh(library, host);
    const auto input = noise(64);
    const auto untouched = used.process(input, input, 9.0f);
    EXPECT_EQ(untouched.left, std::vector<float>(64, 9.0f));
    EXPECT_EQ(untouched.right, std::vector<float>(64, 9.0f));
    sendOddBlocks(used);
    EXPECT_EQ(used.processReplacing(input).left, fresh.processReplacing(input).left);
}

TEST_F(Plenathrix, ChannelsAndInstancesAreIndependent) {
    Effect first(library, host), second(library, host);
    const auto signal = noise(2000), silence = std::vector<float>(2000, 0.0f);
    const auto out = first.processReplacing(signal, silence);
    EXPECT_EQ(out.right, silence);
    EXPECT_EQ(second.processReplacing(signal, signal).left, out.left);
}

}  // namespace
