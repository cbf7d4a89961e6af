// Ramps, gain laws, the knee and the DC blocker.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

#include "effectlib/block_gain.h"
#include "effectlib/dc_blocker.h"
#include "effectlib/float_math.h"
#include "effectlib/gain_laws.h"
#include "effectlib/knee.h"
#include "effectlib/lanes.h"
#include "effectlib/parameter_ramp.h"

namespace {

TEST(ParameterRamp, GlidesInEqualStepsAndLandsExactly) {
    ParameterRamp ramp(16384, 0.5f);
    ramp.setTarget(1.0f);
    EXPECT_EQ(ramp.getTarget(), 1.0f);
    EXPECT_EQ(ramp.getCurrent(), 0.5f);
    for (int n = 1; n <= 20000; ++n) {
        ramp.advance();
        const float expected = n >= 16384 ? 1.0f : 0.5f + static_cast<float>(n) * (0.5f / 16384);
        ASSERT_EQ(ramp.getCurrent(), expected) << n;
    }
}

TEST(ParameterRamp, RetargetMidGlideStartsAFullGlideFromWhereItStands) {
    ParameterRamp ramp(16384, 0.5f);
    ramp.setTarget(1.0f);
    for (int n = 0; n < 8192; ++n) ramp.advance();
    EXPECT_EQ(ramp.getCurrent(), 0.75f);
    ramp.setTarget(0.0f);
    for (int n = 0; n < 16383; ++n) ramp.advance();
    EXPECT_GT(ramp.getCurrent(), 0.0f);
    ramp.advance();
    EXPECT_EQ(ramp.getCurrent(), 0.0f);
}

TEST(ParameterRamp, ZeroStepsTakesEffectAtOnce) {
    ParameterRamp ramp(0, 0.2f);
    ramp.setTarget(0.9f);
    EXPECT_EQ(ramp.getCurrent(), 0.9f);
    ramp.advance();
    EXPECT_EQ(ramp.getCurrent(), 0.9f);
}

TEST(ParameterRamp, ResetToCurrentEndsTheGlideWhereItStands) {
    ParameterRamp ramp(16384, 0.5f);
    ramp.setTarget(1.0f);
    for (int n = 0; n < 8192; ++n) ramp.advance();
    ramp.resetToCurrent();
    EXPECT_EQ(ramp.getCurrent(), 0.75f);
    EXPECT_EQ(ramp.getTarget(), 0.75f);
    ramp.advance();
    EXPECT_EQ(ramp.getCurrent(), 0.75f);
}

TEST(GainLaws, MapParametersToGainsAndDecibels) {
    EXPECT_EQ(gainFromParameter(0.5f, kSpan24), 1.0);
    EXPECT_EQ(gainFromParameter(0.5f, kSpan48), 1.0);
    EXPECT_NEAR(gainFromParameter(0.0f, kSpan24), 0.0631, 1e-4);
    EXPECT_NEAR(gainFromParameter(0.25f, kSpan24), 0.2512, 1e-4);
    EXPECT_NEAR(gainFromParameter(0.75f, kSpan24), 3.981, 1e-3);
    EXPECT_NEAR(gainFromParameter(1.0f, kSpan24), 15.85, 1e-2);
    EXPECT_NEAR(gainFromParameter(0.0f, kSpan48), 0.00398, 1e-5);
    EXPECT_NEAR(gainFromParameter(1.0f, kSpan48), 251.2, 0.1);
    // The constant 0.1 is the 32-bit float one.
    EXPECT_EQ(gainFromParameter(1.0f, kSpan24), std::pow(10.0, 12.0 * static_cast<double>(0.1f)));
    EXPECT_EQ(gainFromParameterOrMute(0.0f, kSpan24), 0.0);
    EXPECT_EQ(gainFromParameterOrMute(1.0f, kSpan24), gainFromParameter(1.0f, kSpan24));
    EXPECT_EQ(decibelsFromParameter(0.0f, kSpan24), -12.0f);
    EXPECT_EQ(decibelsFromParameter(1.0f, kSpan48), 24.0f);
}

// The float gain is the law's power of ten rounded to a float, bit for bit:
// over a spread of parameter values across 0..1, both spans, and at values
// whose power lies so near a float rounding boundary that only the law can
// decide it.
TEST(GainLaws, FloatGainIsThePowerRoundedToAFloat) {
    auto law = [](float x, double span) {
        return static_cast<float>(std::pow(10.0, (static_cast<double>(x) - 0.5) * span * static_cast<double>(0.1f)));
    };
    const float nearBoundaries[] = {0x1.a97b7ep-11f, 0x1.cb5468p-10f, 0x1.ffc91ep-26f, 0x1.4f4754p-13f,
                                    0x1.1fbce6p-8f,  0x1.c77694p-8f,  0x1.a035b2p-7f};
    for (double span : {kSpan24, kSpan48}) {
        for (uint32_t bits = 0; bits <= 0x3f800000u; bits += 4099) {
            float x;
            std::memcpy(&x, &bits, sizeof x);
            ASSERT_EQ(gainFromParameterAsFloat(x, span), law(x, span)) << x << " span " << span;
        }
        for (float x : nearBoundaries) EXPECT_EQ(gainFromParameterAsFloat(x, span), law(x, span)) << x;
        EXPECT_EQ(gainFromParameterAsFloat(0.5f, span), 1.0f);
        EXPECT_EQ(gainFromParameterAsFloat(1.0f, span), law(1.0f, span));
    }
}

// Worked out ahead, several frames at once: the same floats as the law, for
// the values and the near-boundary ones of the test above, in an odd count so
// that the last value goes alone; and close powers within the stated bound.
TEST(GainLaws, GainsWorkedOutAheadAreTheLaws) {
    auto law = [](float x, double span) {
        return std::pow(10.0, (static_cast<double>(x) - 0.5) * span * static_cast<double>(0.1f));
    };
    std::vector<float> values = {0x1.a97b7ep-11f,
                                 0x1.cb5468p-10f,
                                 0x1.ffc91ep-26f,
                                 0x1.4f4754p-13f,
                                 0x1.1fbce6p-8f,
                                 0x1.c77694p-8f,
                                 0x1.a035b2p-7f,
                                 0.0f,
                                 1.0f};
    for (uint32_t bits = 0; bits <= 0x3f800000u; bits += 4099) {
        float x;
        std::memcpy(&x, &bits, sizeof x);
        values.push_back(x);
    }
    if (values.size() % 2 == 0) values.pop_back();
    const auto count = static_cast<int32_t>(values.size());
    for (double span : {kSpan24, kSpan48}) {
        std::vector<float> gains(values.size());
        std::vector<double> powers(values.size());
        gainsFromParametersAsFloat(values.data(), gains.data(), count, span);
        nearPowersOfTen(values.data(), powers.data(), count, span);
        for (size_t i = 0; i < values.size(); ++i) {
            const double exact = law(values[i], span);
            ASSERT_EQ(gains[i], static_cast<float>(exact)) << values[i] << " span " << span;
            ASSERT_LE(std::fabs(powers[i] - exact), 0x1p-46 * exact) << values[i] << " span " << span;
        }
    }
}

// A gain ramp's values worked out ahead are the ones advance() gives frame by
// frame, through the end of a glide and after it.
TEST(ParameterRamp, ValuesWorkedOutAheadAreTheFrameByFrameOnes) {
    ParameterRamp stepped(1000, 0.2f), ahead(1000, 0.2f);
    stepped.setTarget(0.9f);
    ahead.setTarget(0.9f);
    EXPECT_FALSE(ahead.takeTargetForBlock());
    std::vector<float> values(1200);
    ahead.advanceInto(values.data(), 700);
    ahead.advanceInto(values.data() + 700, 500);
    for (size_t i = 0; i < values.size(); ++i) {
        stepped.advance();
        ASSERT_EQ(values[i], stepped.getCurrent()) << i;
    }
    EXPECT_EQ(values.back(), 0.9f);
}

// A gliding gain times a sample is the law's power times the sample rounded
// to a float, bit for bit: over a spread of parameter values and samples
// (among whose products some lie so near a float rounding boundary that only
// the law can decide them) and the samples that are not ordinary numbers.
TEST(GainLaws, GlidingGainTimesASampleIsTheLawsProduct) {
    auto law = [](float x, float sample) {
        const double gain = std::pow(10.0, (static_cast<double>(x) - 0.5) * kSpan24 * static_cast<double>(0.1f));
        return static_cast<float>(gain * sample);
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float samples[] = {0.7f,  -0.3f,  1.0f, 0x1.fffffep-1f, 0.0f,      -0.0f, 1e-30f, -0x1p-126f,
                             3e38f, -3e38f, inf,  -inf,           0.1234567f};
    for (uint32_t bits = 1; bits <= 0x3f800000u; bits += 4099) {
        float x;
        std::memcpy(&x, &bits, sizeof x);
        GainTimesSample gained(x, kSpan24);
        for (float sample : samples) {
            const float got = gained(sample), expected = law(x, sample);
            ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << x << " * " << sample;
        }
        // A frame's two samples at once, each lane the law's product.
        for (std::size_t i = 0; i + 1 < std::size(samples); ++i) {
            float out[4];
            lanes::store(out, gained(lanes::Floats4::pair(samples[i], samples[i + 1])));
            const float expected[2] = {law(x, samples[i]), law(x, samples[i + 1])};
            ASSERT_EQ(std::memcmp(out, expected, sizeof expected), 0)
                << x << " * " << samples[i] << ", " << samples[i + 1];
        }
    }
    GainTimesSample gained(0.3f, kSpan24);
    EXPECT_TRUE(std::isnan(gained(std::numeric_limits<float>::quiet_NaN())));
}

// A gliding gain times a sample plus a double is the law's sum rounded to a
// float, bit for bit, sums that nearly cancel and samples that are not
// ordinary numbers included.
TEST(GainLaws, GlidingGainTimesASamplePlusAnAddendIsTheLawsSum) {
    auto law = [](float x, float sample, double addend) {
        const double gain = std::pow(10.0, (static_cast<double>(x) - 0.5) * kSpan24 * static_cast<double>(0.1f));
        return static_cast<float>(gain * sample + addend);
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float samples[] = {0.7f, -0.3f, 1.0f, 0.0f, -0x1p-126f, 3e38f, -inf, 0.1234567f};
    const double addends[] = {0.0, 0.33333 * 0.25f, -0.33333 * 0.7f, 1e-30, -3e38, inf};
    for (uint32_t bits = 1; bits <= 0x3f800000u; bits += 40009) {
        float x;
        std::memcpy(&x, &bits, sizeof x);
        GainTimesSample gained(x, kSpan24);
        for (float sample : samples) {
            for (double addend : addends) {
                const float got = gained.plus(sample, addend), expected = law(x, sample, addend);
                ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << x << " * " << sample << " + " << addend;
            }
            // The addend that cancels the product to within a few of its last bits.
            const double product = gainFromParameter(x, kSpan24) * sample;
            const float got = gained.plus(sample, -product * (1 + 0x1p-50));
            const float expected = law(x, sample, -product * (1 + 0x1p-50));
            ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << x << " * " << sample << " cancelled";
        }
    }
}

TEST(GainLaws, SmallHelpers) {
    EXPECT_EQ(distanceFromOne(0.25f), 0.75f);
    EXPECT_EQ(distanceFromOne(1.5f), 0.5f);
    EXPECT_EQ(floorValue(-0.5f), -1.0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(maxOf(2.0f, 1.0f), 2.0f);
    EXPECT_EQ(maxOf(nan, 1.0f), 1.0f);
    EXPECT_EQ(minOf(1.0f, 2.0f), 1.0f);
    EXPECT_EQ(minOf(nan, 1.0f), 1.0f);
}

TEST(KneeCompress, MapsTheStretchAboveTheThresholdOntoTheCeiling) {
    struct Case {
        float x, threshold, ceiling, expected;
    };
    const Case cases[] = {
        {0.9f, 0.5f, 0.7f, 0.66f},
        {-0.9f, 0.5f, 0.7f, -0.66f},
        {0.4f, 0.5f, 0.7f, 0.4f},
        {1.0f, 0.05f, 0.5f, 0.5f},
        {0.05f, 0.05f, 0.5f, 0.05f},
        {-1.0f, 0.05f, 0.5f, -0.5f},
        {1.0f, 0.05f, 0.0f, 0.0f},
        {2.0f, 0.5f, 0.7f, 1.1f},
        {0.0f, 0.5f, 0.7f, 0.0f},
        // a threshold of 1 has nothing to compress
        {1.5f, 1.0f, 1.0f, 1.5f},
        {-3.0f, 1.0f, 1.0f, -3.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(kneeCompress(c.x, c.threshold, c.ceiling), c.expected, 1e-6)
            << c.x << " " << c.threshold << " " << c.ceiling;
}

TEST(DcBlocker, RemovesAConstantOffset) {
    DcBlocker blocker;
    EXPECT_EQ(blocker.filter(1.0f, 1), 1.0f);
    EXPECT_FLOAT_EQ(blocker.filter(1.0f, 2), 0.9999f);
    EXPECT_FLOAT_EQ(blocker.filter(1.0f, 3), 0.99980001f);
}

TEST(DcBlocker, ACounterOfZeroPassesTheSampleUnseen) {
    DcBlocker blocker, reference;
    EXPECT_EQ(blocker.filter(0.7f, 0), 0.7f);
    EXPECT_EQ(blocker.filter(-0.3f, -5), -0.3f);
    EXPECT_EQ(blocker.filter(0.5f, 1), reference.filter(0.5f, 1));
    EXPECT_EQ(blocker.filter(0.25f, 2), reference.filter(0.25f, 2));
}

TEST(DcBlocker, RecoversFromNonFiniteInput) {
    DcBlocker blocker;
    blocker.filter(0.5f, 1);
    EXPECT_TRUE(std::isnan(blocker.filter(std::numeric_limits<float>::quiet_NaN(), 2)));
    EXPECT_EQ(blocker.filter(0.25f, 3), 0.25f);
    blocker.filter(std::numeric_limits<float>::infinity(), 4);
    EXPECT_TRUE(std::isfinite(blocker.filter(0.25f, 5)));
}

// Both channels in one register give what each channel's own scalar filter
// and knee give, bit for bit, over ordinary, overflowing and non-finite input.
TEST(StereoPairs, MatchTheScalarKneeAndDcBlocker) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float inputs[] = {0.9f,   -0.9f, 0.01f, -0.0f, 0.0f, 3.4e38f, -3.4e38f,
                            1e-40f, 0.3f,  nan,   0.5f,  inf,  -0.25f,  0.75f};
    const float kneeSettings[][2] = {{0.5f, 0.7f}, {0.05f, 0.5f}, {1.0f, 1.0f}, {0.00001f, 0.2f}, {nan, 0.3f}};
    for (const auto& knee : kneeSettings) {
        DcBlocker left, right;
        DcBlockerPair pair(left, right);
        for (std::size_t i = 0; i < std::size(inputs); ++i) {
            const float a = inputs[i], b = inputs[std::size(inputs) - 1 - i];
            const lanes::Floats4 bent = kneeCompressPair(lanes::Floats4::pair(a, b), knee[0], knee[1]);
            float out[4];
            lanes::store(out, bent);
            const float expected[2] = {kneeCompress(a, knee[0], knee[1]), kneeCompress(b, knee[0], knee[1])};
            ASSERT_EQ(std::memcmp(out, expected, sizeof expected), 0) << a << ", " << b << " knee " << knee[0];
            const auto counter = static_cast<int32_t>(i);  // 0 passes the samples through
            lanes::store(out, pair.filter(lanes::Floats4::pair(a, b), counter));
            const float filtered[2] = {left.filter(a, counter), right.filter(b, counter)};
            ASSERT_EQ(std::memcmp(out, filtered, sizeof filtered), 0) << a << ", " << b << " frame " << i;
        }
        DcBlocker storedLeft, storedRight;
        pair.store(storedLeft, storedRight);
        EXPECT_EQ(storedLeft.filter(0.5f, 99), left.filter(0.5f, 99));
        EXPECT_EQ(storedRight.filter(0.5f, 99), right.filter(0.5f, 99));
    }
}

// The paired filter runs ahead on a sum ordered differently from the law's and
// mends the frames where the two round apart or the output is not finite:
// over samples spread across the whole float range, subnormal and infinite
// ones included, every output is still the scalar filter's.
TEST(StereoPairs, DcBlockerMatchesTheScalarOneAcrossTheFloatRange) {
    DcBlocker left, right;
    DcBlockerPair pair(left, right);
    uint32_t seed = 12345;
    auto nextSample = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        const float mantissa = 1.0f + static_cast<float>(seed >> 9) * 0x1p-23f;
        const int exponent = static_cast<int>((seed >> 3) % 271) - 135;
        return std::ldexp((seed & 1) ? -mantissa : mantissa, exponent);
    };
    for (int32_t frame = 1; frame <= 200000; ++frame) {
        const float a = nextSample(), b = nextSample();
        float out[4];
        lanes::store(out, pair.filter(lanes::Floats4::pair(a, b), frame));
        const float expected[2] = {left.filter(a, frame), right.filter(b, frame)};
        ASSERT_EQ(std::memcmp(out, expected, sizeof expected), 0) << a << ", " << b << " frame " << frame;
    }
}

// Each lane operation against the scalar operation it stands for, bit for
// bit, on the values where processors' own instructions part ways: NaN,
// signed zeros, ties, subnormals and the ends of the float range.
TEST(Lanes, DoWhatTheScalarOperationsDo) {
    using namespace lanes;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float values[] = {1.5f,         -2.0f,    0.0f,    -0.0f, nan,   inf,    -inf, 0x1p-149f,
                            -0x1.8p-127f, -3.4e38f, 3.4e38f, 7.0f,  1e-3f, -2.75f, 1.5f};
    constexpr std::size_t n = std::size(values);
    // The same bits, or both NaN: NaNs' payloads are the processor's own.
    const auto same = [](auto got, auto expected) {
        return (std::isnan(got) && std::isnan(expected)) || std::memcmp(&got, &expected, sizeof got) == 0;
    };
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            const float a[4] = {values[i], values[j], values[(i + j) % n], values[(3 * i + 1) % n]};
            const float b[4] = {values[j], values[i], values[(i + 2 * j) % n], values[(5 * j + 2) % n]};
            const Floats4 x = Floats4::load(a), y = Floats4::load(b);
            const Floats4 results[] = {x + y,
                                       x - y,
                                       x * y,
                                       minOf(x, y),
                                       maxOf(x, y),
                                       zeroWhere(equal(x, y), Floats4::all(1.0f)),
                                       zeroWhere(sameBits(x, y) & finite(x), Floats4::all(1.0f))};
            float got[std::size(results)][4];
            for (std::size_t r = 0; r < std::size(results); ++r) store(got[r], results[r]);
            for (int k = 0; k < 4; ++k) {
                const float p = a[k], q = b[k];
                const bool bitsAgree = std::memcmp(&p, &q, sizeof p) == 0;
                const float expected[] = {p + q,
                                          p - q,
                                          p * q,
                                          p < q ? p : q,
                                          p > q ? p : q,
                                          p == q ? 0.0f : 1.0f,
                                          bitsAgree && std::isfinite(p) ? 0.0f : 1.0f};
                for (std::size_t r = 0; r < std::size(expected); ++r)
                    ASSERT_TRUE(same(got[r][k], expected[r])) << "operation " << r << " on " << p << ", " << q;
            }
            EXPECT_EQ(bothLow(equal(x, y)), a[0] == b[0] && a[1] == b[1]) << a[0] << ", " << a[1];

            const Doubles2 wide = widen(x), other = widen(y);
            const double d[2] = {a[0], a[1]}, e[2] = {b[0], b[1]};
            const Doubles2 picked = select(greater(wide, other), magnitude(wide), copySign(wide, other) / other);
            const Doubles2 kept = keepWhere(widen(finite(x)), wide);
            float narrowed[4];
            store(narrowed, narrow(wide * other + Doubles2::of(0.1, -0.1)));
            const double offsets[2] = {0.1, -0.1};
            for (int k = 0; k < 2; ++k) {
                const double expectedPick = d[k] > e[k] ? std::fabs(d[k]) : std::copysign(d[k], e[k]) / e[k];
                const double gotPick = k == 0 ? first(picked) : second(picked);
                ASSERT_TRUE(same(gotPick, expectedPick)) << d[k] << ", " << e[k];
                ASSERT_TRUE(same(k == 0 ? first(kept) : second(kept), std::isfinite(d[k]) ? d[k] : 0.0)) << d[k];
                const auto expectedNarrow = static_cast<float>(d[k] * e[k] + offsets[k]);
                ASSERT_TRUE(same(narrowed[k], expectedNarrow)) << d[k] << ", " << e[k];
            }
            ASSERT_EQ(narrowed[2], 0.0f);
            ASSERT_EQ(narrowed[3], 0.0f);
        }
    }
}

// The lane moves: whole parts toward zero, the transposition, and the pairs
// read from a table at any float offset.
TEST(Lanes, MoveLanesWhereTheyBelong) {
    using namespace lanes;
    alignas(16) const float places[4] = {2.75f, -2.75f, 0.5f, 1000.25f};
    alignas(16) int32_t whole[4];
    const Ints4 truncatedPlaces = truncated(Floats4::loadAligned(places));
    storeAligned(whole, truncatedPlaces);
    float fractions[4];
    store(fractions, Floats4::loadAligned(places) - toFloats(truncatedPlaces));
    const int32_t expectedWhole[4] = {2, -2, 0, 1000};
    const float expectedFractions[4] = {0.75f, -0.75f, 0.5f, 0.25f};
    EXPECT_EQ(std::memcmp(whole, expectedWhole, sizeof whole), 0);
    EXPECT_EQ(std::memcmp(fractions, expectedFractions, sizeof fractions), 0);

    float grid[4][4];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) grid[r][c] = static_cast<float>(10 * r + c);
    Floats4 rows[4] = {Floats4::load(grid[0]), Floats4::load(grid[1]), Floats4::load(grid[2]), Floats4::load(grid[3])};
    transpose(rows[0], rows[1], rows[2], rows[3]);
    for (int r = 0; r < 4; ++r) {
        float got[4];
        store(got, rows[r]);
        for (int c = 0; c < 4; ++c) EXPECT_EQ(got[c], grid[c][r]) << r << ", " << c;
    }

    float table[16];
    for (int k = 0; k < 16; ++k) table[k] = static_cast<float>(k) * 0.5f;
    const int32_t at[4] = {7, 0, 14, 3};
    Floats4 firsts, seconds;
    loadPairs(table, at, firsts, seconds);
    float gotFirsts[4], gotSeconds[4];
    store(gotFirsts, firsts);
    store(gotSeconds, seconds);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(gotFirsts[k], table[at[k]]);
        EXPECT_EQ(gotSeconds[k], table[at[k] + 1]);
    }
}

}  // namespace
