// The display texts of every parameter of Fyrel, Tessur and Kerbo over a grid
// of values, against the frame's own number-to-text conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "frame/parameter_text.h"
#include "tests/plugin_files.h"
#include "tests/support/deliverable_fixture.h"

using namespace plugtest;

namespace {

// These are the display laws the small effects use, listed per parameter in kPlugins.
enum class Display {
    gainDecibels,    // (v - 0.5) * 24
    linearDecibels,  // 20 log10(v), minus infinity at 0
    percent,         // v * 100
    curveName,       // the curve "Type" selects
};

// This uses the padded text variant, the same style Nulo's entry file sets.
std::string floatText(float value) {
    char text[16] = {};
    floatToText(value, text, TextVariant::padded);
    return text;
}

std::string expectedText(Display display, float v) {
    switch (display) {
        case Display::gainDecibels:
            return floatText(static_cast<float>((static_cast<double>(v) - 0.5) * 24.0));
        case Display::linearDecibels:
            // At zero or below the display is the fixed padded "-oo" text. Otherwise log10 is
            // taken in double and the result rounded to float before formatting.
            return v <= 0.0f ? "  -oo   " : floatText(static_cast<float>(20.0 * std::log10(static_cast<double>(v))));
        case Display::percent:
            return floatText(v * 100.0f);
        case Display::curveName:
            // The double thresholds and strict comparisons mirror the effect's curve choice. For
            // example, 0.3333f is below the double 0.3333, so it gives Squelch, while 0.33331f
            // gives Squash.
            return v > 0.6666 ? "Saturate" : v > 0.3333 ? "Squash" : "Squelch";
    }
    return {};
}

// Maps each plug-in name to the display law of each parameter, by index. Fyrel has four
// parameters, the other two have two.
const std::map<std::string, std::vector<Display>> kPlugins = {
    {"Ketterhollow Kerbo", {Display::gainDecibels, Display::linearDecibels}},
    {"Ketterhollow Tessur", {Display::gainDecibels, Display::linearDecibels}},
    {"Ketterhollow Fyrel", {Display::gainDecibels, Display::curveName, Display::percent, Display::percent}},
};

class SmallEffectDisplays : public EveryDeliverableTest {
protected:
    // GetParam is the plug-in name. at() throws for a name missing from the map.
    const std::vector<Display>& parameters() const { return kPlugins.at(GetParam()); }
};

TEST_P(SmallEffectDisplays, FollowTheTextConversionsOverAGrid) {
    // The grid holds values on both sides of each curve threshold, plus 1e-7 for a very small
    // decibel value.
    const float grid[] = {0.0f,    1e-7f,   0.001f,  0.01f, 0.1f,  0.123456f, 0.25f,  0.3333f,  0.33331f, 0.5f,
                          0.5001f, 0.6666f, 0.6667f, 0.7f,  0.75f, 0.9f,      0.999f, 0.99999f, 1.0f};
    Effect effect(library, host);
    // A plug-in with more or fewer parameters than its map entry fails here, before any display is
    // compared.
    ASSERT_EQ(effect->numParams, static_cast<VstInt32>(parameters().size()));
    for (VstInt32 index = 0; index < effect->numParams; ++index) {
        const Display display = parameters()[index];
        for (float v : grid) {
            effect.setParameter(index, v);
            const std::string text = effect.parameterDisplay(index);
            EXPECT_EQ(text, expectedText(display, v)) << index << " at " << v;
            if (display != Display::curveName) {
                // Every numeric display is exactly eight characters wide; curve names are not
                // padded.
                EXPECT_EQ(text.size(), 8u) << text;
            }
        }
    }
}

// Host values outside 0..1 are clamped before they reach a display; NaN is
// ignored and the previous value stays.
TEST_P(SmallEffectDisplays, HostValuesOutsideTheRange) {
    Effect effect(library, host);
    for (VstInt32 index = 0; index < effect->numParams; ++index) {
        const Display display = parameters()[index];
        // The order matters: 5 clamps to 1, NaN then leaves that 1 in place, and -1e30 clamps to
        // 0.
        effect.setParameter(index, 5.0f);
        EXPECT_EQ(effect.parameterDisplay(index), expectedText(display, 1.0f)) << index;
        effect.setParameter(index, kNaN);
        EXPECT_EQ(effect.parameterDisplay(index), expectedText(display, 1.0f)) << index;
        effect.setParameter(index, -1e30f);
        EXPECT_EQ(effect.parameterDisplay(index), expectedText(display, 0.0f)) << index;
    }
}

// Runs the suite once per plug-in, naming each instance with testName.
INSTANTIATE_TEST_SUITE_P(Small, SmallEffectDisplays,
                         ::testing::Values("Ketterhollow Kerbo", "Ketterhollow Tessur", "Ketterhollow Fyrel"),
                         [](const auto& info) { return testName(info.param); });

}  // namespace
