// Parameter display texts, through the binary interface of the probe plug-in
// in both text variants.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "frame/tests/probe_protocol.h"
#include "tests/support/plugtest.h"

using namespace plugtest;

namespace {

// One row of the table: the display slot to set, the raw value written to it, and the text each
// build must show; rows whose two texts match are where the variants must agree.
struct TextCase {
    ProbeParameter conversion;
    float value;
    const char* padded;
    const char* unpadded;
};

constexpr float kInf = std::numeric_limits<float>::infinity();

// The Huge! rows mark the width limit: 12345678 still fits eight characters and -1234567 fits
// seven digits plus the sign, while 1.0e8 and -1.0e7 would need one more. The decibel rows follow
// 20·log10 of the value, so 0.5 shows -6.02059 and 2 shows 6.020599. The rate rows expect the
// sample rate divided by the value for hertz (44100 / 100 = 441, and 0 shows 0.000000), and value
// × 1000 / rate for milliseconds (44100 × 1000 / 44100 = 1000).
const TextCase kCases[] = {
    // floatToText: eight characters, truncated decimals
    {kShowFloat, 0.0f, "0.000000", "0.000000"},
    {kShowFloat, 0.5f, "0.500000", "0.500000"},
    {kShowFloat, -0.5f, "-0.50000", "-0.50000"},
    {kShowFloat, 3.14159f, "3.141590", "3.141590"},
    {kShowFloat, 12.0f, "12.00000", "12.00000"},
    {kShowFloat, -12.0f, "-12.0000", "-12.0000"},
    {kShowFloat, 100.0f, "100.0000", "100.0000"},
    {kShowFloat, 1234.5678f, "1234.567", "1234.567"},
    {kShowFloat, 44100.0f, "44100.00", "44100.00"},
    {kShowFloat, 9999999.0f, "9999999.", "9999999."},
    {kShowFloat, -0.001f, "-0.00100", "-0.00100"},
    {kShowFloat, 0.7f, "0.699999", "0.699999"},
    {kShowFloat, 1e-5f, "0.000009", "0.000009"},
    {kShowFloat, -0.0f, "0.000000", "0.000000"},
    {kShowFloat, 1.0e8f, " Huge!  ", "Huge!"},
    {kShowFloat, 100000008.0f, " Huge!  ", "Huge!"},
    {kShowFloat, -1.0e7f, " Huge!  ", "Huge!"},
    {kShowFloat, -10000001.0f, " Huge!  ", "Huge!"},
    // whole numbers too long for a decimal point
    {kShowFloat, 12345678.0f, "12345678", "12345678"},
    {kShowFloat, -1234567.0f, "-1234567", "-1234567"},
    // non-finite values
    {kShowFloat, kInf, " Huge!  ", "Huge!"},
    {kShowFloat, -kInf, " Huge!  ", "Huge!"},
    {kShowFloat, std::numeric_limits<float>::quiet_NaN(), "  NaN   ", "NaN"},
    // integerToText: right-aligned in seven, cut to eight
    {kShowInteger, 42.0f, "     42", "     42"},
    {kShowInteger, 12345678.0f, "12345678", "12345678"},
    {kShowInteger, -1234567.0f, "-1234567", "-1234567"},
    {kShowInteger, 0.0f, "      0", "      0"},
    {kShowInteger, 1.0e8f, " Huge!  ", "Huge!"},
    {kShowInteger, -1.0e7f, " Huge!  ", "Huge!"},
    // decibelsToText
    {kShowDecibels, 0.5f, "-6.02059", "-6.02059"},
    {kShowDecibels, 1.0f, "0.000000", "0.000000"},
    {kShowDecibels, 2.0f, "6.020599", "6.020599"},
    {kShowDecibels, 0.0f, "  -oo   ", "-oo"},
    {kShowDecibels, -1.0f, "  -oo   ", "-oo"},
    {kShowDecibels, kInf, " Huge!  ", "Huge!"},
    // hertzToText and millisecondsToText at 44100 Hz
    {kShowHertz, 100.0f, "441.0000", "441.0000"},
    {kShowHertz, 0.0f, "0.000000", "0.000000"},
    {kShowMilliseconds, 44100.0f, "1000.000", "1000.000"},
};

// The bool parameter picks the build: true loads the padded probe, false the unpadded one.
class ParameterText : public ::testing::TestWithParam<bool> {};

TEST_P(ParameterText, EveryConversionWritesItsText) {
    const bool padded = GetParam();
    Library library(padded ? "Frame Probe" : "Frame Probe Unpadded");
    ASSERT_TRUE(library.loaded()) << library.error();
    TestHost host;
    Effect effect(library, host);
    ASSERT_TRUE(effect);
    // One effect serves every row; each row sets its own slot right before reading it, so a row's
    // text depends only on its own value.
    for (const TextCase& c : kCases) {
        effect.setParameter(c.conversion, c.value);
        const std::string text = effect.parameterDisplay(c.conversion);
        EXPECT_EQ(text, padded ? c.padded : c.unpadded) << "conversion " << c.conversion << " of " << c.value;
        // Both variants stay within eight characters, one fewer than the nine-byte field hosts
        // give.
        EXPECT_LE(text.size(), 8u);
    }
}

TEST_P(ParameterText, FloatTextsAreAlwaysEightCharactersOverAWideRange) {
    Library library(GetParam() ? "Frame Probe" : "Frame Probe Unpadded");
    TestHost host;
    Effect effect(library, host);
    // Steps by ×1.37 from 1e-7 to just under 1e7, 103 magnitudes each tried with both signs, so
    // every digit count from tiny fractions to seven-digit whole numbers is met, and each text
    // must fill all eight characters.
    for (double magnitude = 1e-7; magnitude < 1e7; magnitude *= 1.37) {
        for (const double value : {magnitude, -magnitude}) {
            effect.setParameter(kShowFloat, static_cast<float>(value));
            EXPECT_EQ(effect.parameterDisplay(kShowFloat).size(), 8u) << value;
        }
    }
}

TEST_P(ParameterText, RatesFollowTheSampleRate) {
    Library library(GetParam() ? "Frame Probe" : "Frame Probe Unpadded");
    TestHost host;
    Effect effect(library, host);
    // At 48000 Hz the same conversions give 48000 / 100 = 480 Hz and 48 × 1000 / 48000 = 1 ms.
    effect.setSampleRate(48000.0f);
    effect.setParameter(kShowHertz, 100.0f);
    EXPECT_EQ(effect.parameterDisplay(kShowHertz), "480.0000");
    effect.setParameter(kShowMilliseconds, 48.0f);
    EXPECT_EQ(effect.parameterDisplay(kShowMilliseconds), "1.000000");
    // A host that sends a sample rate of 0 gets a text, not a crash.
    effect.setSampleRate(0.0f);
    effect.setParameter(kShowMilliseconds, 48.0f);
    EXPECT_EQ(effect.parameterDisplay(kShowMilliseconds).empty(), false);
}

// The name generator labels the two instances Padded and Unpadded in the test output.
INSTANTIATE_TEST_SUITE_P(BothVariants, ParameterText, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Padded" : "Unpadded"; });

}  // namespace
