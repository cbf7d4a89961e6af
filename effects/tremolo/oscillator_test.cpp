// The tremolo oscillator and its generators, driven directly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "effects/tremolo/tremolo_oscillator.h"

namespace {

// Sample rate that every test here builds its tables, generators and oscillators with.
constexpr float kRate = 44100.0f;

// The table must hold exactly 2048 entries of one cycle. Each entry is compared exactly against
// sin computed in double from the float-rounded two pi, so the table has to be filled with that
// same arithmetic. For 1 Hz at 44100 Hz, step is 2048 / 44100, about 0.0464 entries per frame.
TEST(SineWavetable, HoldsOneCycleAtThePrecisionOfItsConstants) {
    SineWavetable table(kRate, 1.0f);
    ASSERT_EQ(table.samples.size(), 2048u);
    for (const int i : {0, 1, 512, 1000, 1024, 1536, 2047}) {
        const double angle = static_cast<double>(i) * (1.0 / 2048.0) * static_cast<double>(6.2831855f);
        EXPECT_EQ(table.samples[i], static_cast<float>(std::sin(angle))) << i;
    }
    EXPECT_EQ(table.samples[512], 1.0f);
    EXPECT_EQ(table.step, 2048.0f / (kRate / 1.0f));
}

TEST(SineWavetable, ReadNearTheEndInterpolatesTowardsTheFirstSample) {
    SineWavetable table(kRate, 1.0f);
    // The position is 0.7 short of the end, so interpolation has to take sample 0 as the
    // right-hand neighbour of sample 2047.
    table.readPosition = 2047.7f;
    const float fraction = 2047.7f - 2047.0f;
    const float expected = table.samples[2047] + (table.samples[0] - table.samples[2047]) * fraction;
    // The argument moves the position on by 0.5, from 2047.7 to 2048.2. The checks that follow
    // expect this to come back into the table as 0.2.
    EXPECT_EQ(table.readInterpolated(0.5f), expected);
    EXPECT_NEAR(fraction, 0.7f, 1e-4f);
    // The next read wraps past the end to 0.2 and stays inside the table.
    EXPECT_NEAR(table.readInterpolated(0.0f), table.samples[0] + (table.samples[1] - table.samples[0]) * 0.2f, 1e-4f);
    EXPECT_NEAR(table.readPosition, 0.2f, 1e-3f);
}

// Negative positions are mirrored, so -3.5 becomes 3.5. Positions at or past 2048 are reduced by
// whole multiples of the size, so 5000.25 becomes 904.25, and -5000.25 mirrors to that same value.
// NaN and infinity both map to 0, and wrapIndex truncates toward the lower index.
TEST(SampleBuffer, PositionsMirrorBelowZeroAndWrapAboveTheSize) {
    SampleBuffer buffer(2048);
    EXPECT_EQ(buffer.wrapPosition(-3.5f), 3.5f);
    EXPECT_EQ(buffer.wrapPosition(2048.0f), 0.0f);
    EXPECT_EQ(buffer.wrapPosition(5000.25f), 5000.25f - 4096.0f);
    EXPECT_EQ(buffer.wrapPosition(-5000.25f), 5000.25f - 4096.0f);
    EXPECT_EQ(buffer.wrapPosition(std::nanf("")), 0.0f);
    EXPECT_EQ(buffer.wrapPosition(INFINITY), 0.0f);
    EXPECT_EQ(buffer.wrapIndex(2047.99f), 2047u);
}

// The saw's and square's normalisation factors are pinned to these values to six decimals.
TEST(HarmonicWaves, NormaliseByTheirWeightSums) {
    EXPECT_NEAR(HarmonicSaw(kRate, 1.0f).normalisation, 0.270943f, 1e-6f);
    EXPECT_NEAR(HarmonicSquare(kRate, 1.0f).normalisation, 0.395676f, 1e-6f);
}

// Only harmonics whose frequency stays at or below 22050 Hz get a moving position after one tick.
// At 2000 Hz, harmonic 11 (22000 Hz) still counts, while harmonic 12 (24000 Hz) keeps position 0.
TEST(HarmonicWaves, LeaveOutHarmonicsAboveHalfTheSampleRate) {
    // At 1000 Hz the saw keeps harmonics 1..22 below 22050 Hz; at 2000 Hz only 1..11.
    HarmonicSaw saw(kRate, 2000.0f);
    saw.tick(2000.0f);
    for (int k = 0; k < HarmonicWavetable::kHarmonics; ++k) {
        const bool kept = static_cast<float>(k + 1) * 2000.0f <= kRate * 0.5f;
        EXPECT_EQ(saw.positions[k] != 0.0f, kept) << "harmonic " << k;
    }
}

// Pairs a value of the waveform parameter with the waveform constant it must select.
struct WaveCase {
    float waveValue;
    int32_t waveform;
};
const WaveCase kWaves[] = {{0.0f, kSine},   {0.2f, kSawtooth},    {0.4f, kNiceSaw},
                           {0.6f, kSquare}, {0.75f, kNiceSquare}, {0.9f, kSampleAndHold}};

// Each wave first runs 1000 frames at 3 Hz. After that, a rate of 0 must return one unchanged
// value per tick. The square must freeze at 0, and the reported waveform must match the case.
TEST(TremoloOscillator, AFreeRateOfZeroFreezesEachWave) {
    RandomSource random;
    for (const WaveCase& wave : kWaves) {
        TremoloOscillator oscillator(kRate, 0.5f, 120.0f, wave.waveValue, random);
        for (int i = 0; i < 1000; ++i) oscillator.tick(3.0f, 120.0f, wave.waveValue, false);
        const float frozen = oscillator.tick(0.0f, 120.0f, wave.waveValue, false);
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(oscillator.tick(0.0f, 120.0f, wave.waveValue, false), frozen) << wave.waveform;
        if (wave.waveform == kSquare) {
            EXPECT_EQ(frozen, 0.0f);
        }
        EXPECT_EQ(oscillator.currentWaveform(), wave.waveform);
    }
}

TEST(TremoloOscillator, SetPhaseOfOneHalf) {
    RandomSource random;
    // Builds a fresh oscillator for one wave, runs it 777 frames at 2 Hz, then sets its phase to
    // one half. The next tick shows the value at that restart.
    auto runAt2Hz = [&](float waveValue) {
        auto oscillator = std::make_unique<TremoloOscillator>(kRate, 0.5f, 120.0f, waveValue, random);
        for (int i = 0; i < 777; ++i) oscillator->tick(2.0f, 120.0f, waveValue, false);
        oscillator->setWavePhase(0.5f);
        return oscillator;
    };
    EXPECT_EQ(runAt2Hz(0.2f)->tick(2.0f, 120.0f, 0.2f, false), 0.0f) << "sawtooth";

    auto square = runAt2Hz(0.6f);
    // After the restart the square gives +1 for exactly one tick, then holds -1 for the following
    // 100 ticks.
    EXPECT_EQ(square->tick(2.0f, 120.0f, 0.6f, false), 1.0f);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(square->tick(2.0f, 120.0f, 0.6f, false), -1.0f) << i;

    // The sine reads the table just before the half cycle: small and positive.
    const float sine = runAt2Hz(0.0f)->tick(2.0f, 120.0f, 0.0f, false);
    EXPECT_GT(sine, 0.0f);
    EXPECT_LT(sine, 0.001f);
    EXPECT_NEAR(runAt2Hz(0.4f)->tick(2.0f, 120.0f, 0.4f, false), 0.0f, 1e-6f) << "saw (nice)";
    EXPECT_NEAR(runAt2Hz(0.75f)->tick(2.0f, 120.0f, 0.75f, false), 0.0f, 1e-6f) << "square (nice)";
}

TEST(TremoloOscillator, SawtoothFallsThenWrapsBackToPlusOne) {
    RandomSource random;
    TremoloOscillator oscillator(kRate, 0.5f, 120.0f, 0.2f, random);
    const float hz = 1000.0f;
    // Per-frame phase step on a cycle of 2^32 units: 1000 × 2^32 / 44100 is about 97.4 million.
    // Divided by 2^31, that is about 0.04535 of the saw's -1..+1 range per frame.
    const double increment = hz * (4294967296.0 / kRate);
    float previous = oscillator.tick(hz, 120.0f, 0.2f, false);
    // The first tick has already moved one step down from +1.
    EXPECT_NEAR(previous, 1.0 - increment / 2147483648.0, 1e-6);
    int wraps = 0;
    for (int i = 0; i < 200; ++i) {
        const float next = oscillator.tick(hz, 120.0f, 0.2f, false);
        // A rise can only be a wrap. At a wrap, the old value lies at most one step below -1, and
        // the new value lies within one step below +1.
        if (next > previous) {
            ++wraps;
            EXPECT_GE(previous, -1.0 - increment / 2147483648.0);
            // The wrapping frame keeps the overshoot and does not advance.
            EXPECT_GE(next, 1.0 - increment / 2147483648.0);
            EXPECT_LE(next, 1.0f);
        } else {
            EXPECT_NEAR(previous - next, increment / 2147483648.0, 1e-6);
        }
        previous = next;
    }
    // At 1000 Hz a cycle is 44.1 frames, so 200 frames span about 4.5 cycles and four wraps.
    EXPECT_EQ(wraps, 4);  // 200 frames at 44.1 frames per cycle
}

TEST(TremoloOscillator, NoteValuesFollowTheTempo) {
    // FreqNote value -> synchronised frequency at 120 beats per minute.
    const std::pair<float, float> notes[] = {{0.0f, 32.0f},   {0.125f, 16.0f}, {0.25f, 8.0f}, {0.375f, 4.0f},
                                             {0.5f, 2.0f},    {0.625f, 1.0f},  {0.75f, 0.5f}, {0.875f, 0.25f},
                                             {0.124f, 32.0f}, {1.0f, 0.25f}};
    RandomSource random;
    for (const auto& [value, hz] : notes) {
        // The oscillator is built at 125 beats per minute, but each case ticks at 120. The
        // expected rates therefore come from the tempo given to tick. Every step of 0.125 halves
        // the rate, and 0.124 still falls in the first step.
        TremoloOscillator oscillator(kRate, 0.5f, 125.0f, 0.0f, random);
        oscillator.tick(value, 120.0f, 0.0f, true);
        EXPECT_FLOAT_EQ(oscillator.currentFrequency(), hz) << value;
    }
    // Construction alone sets the synchronised rate at 120: a value of 0 gives 32 Hz and a value
    // of 1 gives 0.25 Hz.
    TremoloOscillator oscillator(kRate, 0.0f, 120.0f, 0.0f, random);
    EXPECT_EQ(oscillator.currentFrequency(), 32.0f);
    EXPECT_EQ(TremoloOscillator(kRate, 1.0f, 120.0f, 0.0f, random).currentFrequency(), 0.25f);
}

TEST(TremoloOscillator, ReturningToTempoSyncRecomputesTheRate) {
    RandomSource random;
    TremoloOscillator oscillator(kRate, 0.5f, 120.0f, 0.0f, random);
    EXPECT_EQ(oscillator.currentFrequency(), 2.0f);
    oscillator.tick(15.0f, 120.0f, 0.0f, false);
    EXPECT_EQ(oscillator.currentFrequency(), 15.0f);
    // Same tempo and note as before the free stretch: still the note's rate.
    oscillator.tick(0.5f, 120.0f, 0.0f, true);
    EXPECT_EQ(oscillator.currentFrequency(), 2.0f);
}

TEST(TremoloOscillator, WaveAndNoteThresholds) {
    // Waveform thresholds are 0.167, 0.33, 0.5, 0.67 and 0.83, giving waves 1 to 6. Values below
    // the range give 1.
    const std::pair<float, int32_t> waves[] = {{-1.0f, 1},   {0.0f, 1},    {0.1669f, 1}, {0.167f, 2},  {0.3299f, 2},
                                               {0.33f, 3},   {0.4999f, 3}, {0.5f, 4},    {0.6699f, 4}, {0.67f, 5},
                                               {0.8299f, 5}, {0.83f, 6},   {1.0f, 6}};
    for (const auto& [value, wave] : waves) EXPECT_EQ(TremoloOscillator::waveFromParameter(value), wave) << value;
    // Notes count down from 7 to 0 in steps of 0.125. Both 0.75 and 0.8749 give note 1.
    const std::pair<float, int32_t> notes[] = {{0.0f, 7},    {0.1249f, 7}, {0.125f, 6}, {0.25f, 5},
                                               {0.375f, 4},  {0.5f, 3},    {0.625f, 2}, {0.75f, 1},
                                               {0.8749f, 1}, {0.875f, 0},  {1.0f, 0}};
    for (const auto& [value, note] : notes) EXPECT_EQ(TremoloOscillator::noteFromParameter(value), note) << value;
    const char* texts[] = {"sine", "sine", "sawtooth", "saw nice", "square", "sqr nice", "s&h", "sine"};
    // Waveform indices 0 and 7 both read "sine", and every text fits in eight characters.
    for (int32_t wave = 0; wave <= 7; ++wave) {
        EXPECT_STREQ(TremoloOscillator::waveText(wave), texts[wave]);
        EXPECT_LE(std::strlen(TremoloOscillator::waveText(wave)), 8u);
    }
}

TEST(TremoloOscillator, SwitchingAwayAndBackResumesTheOldPhase) {
    RandomSource random;
    TremoloOscillator switched(kRate, 0.5f, 120.0f, 0.6f, random);
    TremoloOscillator steady(kRate, 0.5f, 120.0f, 0.6f, random);
    // Spending 57 frames on the sine must not move the square. After the switch back, the square
    // continues exactly as one that ran only its 130 frames.
    const float hz = 441.0f;  // 100 frames per cycle
    std::vector<float> expected, got;
    for (int i = 0; i < 130; ++i) switched.tick(hz, 120.0f, 0.6f, false);
    for (int i = 0; i < 57; ++i) switched.tick(hz, 120.0f, 0.0f, false);
    for (int i = 0; i < 100; ++i) got.push_back(switched.tick(hz, 120.0f, 0.6f, false));
    for (int i = 0; i < 130; ++i) steady.tick(hz, 120.0f, 0.6f, false);
    for (int i = 0; i < 100; ++i) expected.push_back(steady.tick(hz, 120.0f, 0.6f, false));
    EXPECT_EQ(got, expected);
}

TEST(TremoloOscillator, SampleAndHoldStepsOncePerCycleWithinPlusMinusOne) {
    RandomSource random;
    TremoloOscillator oscillator(kRate, 0.5f, 120.0f, 0.9f, random);
    const float hz = 441.0f;
    float previous = oscillator.tick(hz, 120.0f, 0.9f, false);
    int steps = 0;
    // At 441 Hz, 1000 frames cover ten cycles. Between 8 and 10 changes are allowed, since a new
    // draw can repeat the old value and the first or last step may fall outside the window.
    for (int i = 0; i < 1000; ++i) {
        const float value = oscillator.tick(hz, 120.0f, 0.9f, false);
        ASSERT_GE(value, -1.0f);
        ASSERT_LE(value, 1.0f);
        if (value != previous) ++steps;
        previous = value;
    }
    EXPECT_GE(steps, 8);
    EXPECT_LE(steps, 10);
    // A restart draws at the next tick.
    oscillator.setWavePhase(0.5f);
    const float held = oscillator.tick(hz, 120.0f, 0.9f, false);
    EXPECT_EQ(oscillator.tick(hz, 120.0f, 0.9f, false), held);
}

}  // namespace
