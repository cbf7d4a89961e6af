// The UNDULIX editor through the effect's AEffect record, on the off-screen
// platform: the host's opcodes open, idle and close it, presses come from a
// scripted pointer, and what it shows is read from the window's pixels and
// compared with the plug-in's own bitmaps.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <mutex>
#include <vector>

#include "effects/tremolo/editor_fixture.h"
#include "effects/tremolo/tremolo_editor.h"

namespace {

using namespace undulix_editor;

constexpr Colour kHandleColour{140, 115, 115, 0};
constexpr Colour kBarColour{100, 80, 80, 0};

class UndulixEditor : public EditorTest {
protected:
    Colour pixel(int32_t x, int32_t y) { return Colour::fromPlatform(window->surface().at(x, y)); }
    // True when the window shows `art` from `source` over `area`, pixel for pixel.
    bool shows(const Rect& area, const Artwork& art, Point source) {
        for (int32_t y = area.top; y < area.bottom; ++y)
            for (int32_t x = area.left; x < area.right; ++x)
                if (!(pixel(x, y) == art.at(source.x + x - area.left, source.y + y - area.top))) return false;
        return true;
    }
    // A two-frame button shows its lower (lit) or upper frame.
    bool lit(const Rect& button, const Artwork& art) { return shows(button, art, {0, art.height() / 2}); }
    bool dark(const Rect& button, const Artwork& art) { return shows(button, art, {0, 0}); }
    std::vector<uint32_t> region(const Rect& area) {
        std::vector<uint32_t> pixels;
        for (int32_t y = area.top; y < area.bottom; ++y)
            for (int32_t x = area.left; x < area.right; ++x) pixels.push_back(window->surface().at(x, y));
        return pixels;
    }
    // The automations sent for one parameter, in order.
    std::vector<float> automatedValues(VstInt32 index) {
        std::vector<float> values;
        for (const Automation& a : host.automated)
            if (a.index == index) values.push_back(a.value);
        return values;
    }
};

// Controls of the panel: rectangles in window pixels.
const Rect kWaveButtons[4] = {{105, 62, 123, 80}, {105, 84, 123, 102}, {105, 106, 123, 124}, {105, 128, 123, 146}};
const Rect kModeButtons[2] = {{196, 214, 214, 232}, {196, 236, 214, 254}};
const Rect kBarReset{105, 156, 182, 181};
const Rect kTempoSwitch{17, 226, 86, 246};
const Rect kDisplay{31, 207, 72, 215};
const Rect kResetSlider{105, 202, 180, 247};
const Point kAboutHotSpot{277, 22};

Point centre(const Rect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

}  // namespace

TEST_F(UndulixEditor, SizeAndOpenAnswerTheHost) {
    ERect* rect = nullptr;
    EXPECT_EQ(dispatch(effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right - rect->left, 300);
    EXPECT_EQ(rect->bottom - rect->top, 262);
    open();
    ERect* again = nullptr;
    dispatch(effEditGetRect, 0, 0, &again);
    EXPECT_EQ(again, rect) << "the same record while the effect lives";
    // The panel itself shows where no control covers it.
    const Artwork background(128);
    EXPECT_TRUE(shows(Rect(0, 0, 300, 41), background, {0, 0}));
}

TEST_F(UndulixEditor, OpenShowsTheEffectsValues) {
    struct Case {
        float wave, tempoSync, mode;
        int32_t waveIndex, modeIndex;
    };
    const Case cases[] = {
        {0.5f, 0.0f, 0.0f, 2, 0},                             // square
        {0.1f, 0.0f, 0.0f, 0, 0},                             // sine
        {0.9f, 0.0f, 0.0f, 3, 0},                             // sample-and-hold: the prohibition sign
        {0.25f, 1.0f, 1.0f, 1, 1}, {0.0f, 0.0f, 1.0f, 0, 1},  // auto-pan whatever the tempo sync
    };
    const Artwork check(130), waveforms(133);
    for (const Case& c : cases) {
        setParameter(1, c.wave);
        setParameter(2, c.tempoSync);
        setParameter(7, c.mode);
        setParameter(6, 0.0f);
        open();
        for (int32_t k = 0; k < 4; ++k)
            EXPECT_TRUE(k == c.waveIndex ? lit(kWaveButtons[k], check) : dark(kWaveButtons[k], check))
                << "wave " << c.wave << " button " << k;
        for (int32_t k = 0; k < 2; ++k)
            EXPECT_TRUE(k == c.modeIndex ? lit(kModeButtons[k], check) : dark(kModeButtons[k], check))
                << "mode " << c.mode << " tempo " << c.tempoSync << " button " << k;
        // Right of the marker (at the left end for Reset To 0) the slider
        // shows the selected waveform's frame, one row below its separator.
        EXPECT_TRUE(shows(Rect(115, 202, 180, 247), waveforms, {10, 1 + 47 * c.waveIndex})) << "wave " << c.wave;
        close();
    }
}

TEST_F(UndulixEditor, WaveformButtonsActAsOneGroup) {
    // In order: the selected sine again, then sawtooth twice, square, S/H.
    struct Case {
        int32_t button;
        float sent;
    };
    const Case presses[] = {{0, 0.0f}, {1, 0.25f}, {1, 0.25f}, {2, 0.5f}, {3, 1.0f}};
    const Artwork check(130), waveforms(133);
    open();
    for (const Case& c : presses) {
        host.automated.clear();
        press(centre(kWaveButtons[c.button]));
        EXPECT_EQ(automatedValues(1), std::vector<float>{c.sent}) << "button " << c.button;
        EXPECT_EQ(getParameter(1), c.sent);
        idle();
        for (int32_t k = 0; k < 4; ++k)
            EXPECT_TRUE(k == c.button ? lit(kWaveButtons[k], check) : dark(kWaveButtons[k], check))
                << "after button " << c.button << ", button " << k;
        EXPECT_TRUE(shows(Rect(115, 202, 180, 247), waveforms, {10, 1 + 47 * c.button})) << "button " << c.button;
    }
}

TEST_F(UndulixEditor, SwitchesAndModeButtonsSendTheirValues) {
    struct Case {
        Point at;
        VstInt32 index;
        float sent;
    };
    // Tempo sync is switched on and off last, so the rate is left alone.
    const Case presses[] = {
        {centre(kBarReset), 3, 1.0f},       {centre(kBarReset), 3, 0.0f},       {centre(kModeButtons[1]), 7, 1.0f},
        {centre(kModeButtons[1]), 7, 1.0f}, {centre(kModeButtons[0]), 7, 0.0f}, {centre(kTempoSwitch), 2, 1.0f},
        {centre(kTempoSwitch), 2, 0.0f},
    };
    const Artwork check(130), barReset(131), tempo(135);
    open();
    for (const Case& c : presses) {
        host.automated.clear();
        press(c.at);
        ASSERT_FALSE(automatedValues(c.index).empty()) << "parameter " << c.index;
        EXPECT_EQ(automatedValues(c.index).front(), c.sent) << "parameter " << c.index;
        EXPECT_EQ(getParameter(c.index), c.sent) << "parameter " << c.index;
        idle();
        const bool on = c.sent >= 0.5f;
        if (c.index == 3) {
            EXPECT_TRUE(on ? lit(kBarReset, barReset) : dark(kBarReset, barReset));
        } else if (c.index == 2) {
            EXPECT_TRUE(on ? lit(kTempoSwitch, tempo) : dark(kTempoSwitch, tempo));
        } else {
            EXPECT_TRUE(on ? lit(kModeButtons[1], check) : dark(kModeButtons[1], check));
            EXPECT_TRUE(on ? dark(kModeButtons[0], check) : lit(kModeButtons[0], check));
        }
    }
}

TEST(UndulixEditorTexts, FrequencyDisplayAndWaveform) {
    struct Text {
        bool tempoMode;
        float value;
        const char* shown;
    };
    const Text texts[] = {
        {false, 0.0f, "0.0 Hz"}, {false, 0.3f, "9.0 Hz"}, {false, 0.5f, "15.0 Hz"}, {false, 1.0f, "30.0 Hz"},
        {true, 0.0f, "1/16"},    {true, 0.124f, "1/16"},  {true, 0.125f, "1/8"},    {true, 0.3f, "1/4"},
        {true, 0.49f, "1/2"},    {true, 0.5f, "1"},       {true, 0.7f, "2"},        {true, 0.8f, "4"},
        {true, 0.875f, "8"},     {true, 0.9f, "8"},       {true, 1.0f, "8"},
    };
    for (const Text& t : texts) {
        char text[256] = "unwritten";
        (t.tempoMode ? TremoloEditor::noteLengthText : TremoloEditor::frequencyText)(t.value, text);
        EXPECT_STREQ(text, t.shown) << t.value;
    }
    const std::pair<float, int32_t> waves[] = {{0.0f, 0},  {0.166f, 0}, {0.167f, 1}, {0.329f, 1},
                                               {0.33f, 2}, {0.669f, 2}, {0.67f, 3},  {1.0f, 3}};
    for (const auto& [value, index] : waves) EXPECT_EQ(TremoloEditor::waveIndexFor(value), index) << value;
}

TEST_F(UndulixEditor, TempoModeStartsAtHalf) {
    // The display is compared with itself in plain tempo and frequency mode.
    const Artwork tempo(135);
    open();
    setParameter(0, 0.3f);
    const auto displayWith = [&](float tempoSync) {
        setParameter(2, tempoSync);
        idle();
        return region(kDisplay);
    };
    const auto frequencyMode = displayWith(0.0f);
    const auto tempoMode = displayWith(1.0f);
    EXPECT_NE(frequencyMode, tempoMode);
    EXPECT_EQ(displayWith(0.5f), tempoMode);
    EXPECT_TRUE(lit(kTempoSwitch, tempo)) << "the switch shows Tempo";
}

TEST_F(UndulixEditor, TempoSwitchRoundTripRestoresTheFrequency) {
    setParameter(0, 0.2f);
    open();
    press(centre(kTempoSwitch));
    EXPECT_EQ(getParameter(2), 1.0f);
    EXPECT_EQ(getParameter(0), 0.2f) << "the rate now reads as a note length";
    // Drag the rate slider's handle to the top: the longest note.
    const int32_t handleTop = 64 + static_cast<int32_t>(121 * (1.0f - 0.2f));
    drag({51, handleTop + 4}, {51, 20});
    EXPECT_EQ(getParameter(0), 1.0f);
    host.automated.clear();
    press(centre(kTempoSwitch));
    EXPECT_EQ(getParameter(2), 0.0f);
    EXPECT_EQ(getParameter(0), 0.2f);
    EXPECT_EQ(automatedValues(0), std::vector<float>{0.2f});
}

TEST_F(UndulixEditor, ControlClickCentresEachVerticalSlider) {
    struct Case {
        VstInt32 index;
        Point at;
    };
    const Case sliders[] = {{0, {51, 100}}, {4, {219, 100}}, {5, {261, 100}}};
    open();
    for (const Case& c : sliders) {
        setParameter(c.index, 0.9f);
        idle();
        host.automated.clear();
        press(c.at, kPrimaryButton | kControlKey);
        EXPECT_EQ(getParameter(c.index), 0.5f) << "parameter " << c.index;
        EXPECT_EQ(automatedValues(c.index), std::vector<float>{0.5f}) << "parameter " << c.index;
    }
}

TEST_F(UndulixEditor, HandlesSitWhereTheirValuesPutThem) {
    struct Case {
        VstInt32 index;
        float value;
    };
    // Set while the editor is closed: open reads every value afresh.
    const Case cases[] = {{0, 0.0f}, {0, 0.5f}, {0, 1.0f}, {4, 0.25f}, {4, 1.0f},
                          {5, 0.0f}, {5, 0.7f}, {6, 0.0f}, {6, 0.5f},  {6, 1.0f}};
    struct Slider {
        int32_t left, top, bottom, travel;
    };
    const std::map<VstInt32, Slider> vertical = {
        {0, {42, 64, 194, 121}}, {4, {210, 64, 186, 113}}, {5, {252, 64, 186, 113}}};
    const Artwork marker(134);
    for (const Case& c : cases) {
        setParameter(c.index, c.value);
        open();
        if (c.index == 6) {
            // The marker's opaque pixels at 105 + 66 v, over the picture.
            const int32_t left = 105 + static_cast<int32_t>(66 * c.value);
            for (int32_t y = 0; y < marker.height(); ++y)
                for (int32_t x = 0; x < marker.width(); ++x)
                    if (!(marker.at(x, y) == namedColours::white)) {
                        ASSERT_EQ(pixel(left + x, 202 + y), marker.at(x, y)) << c.value << " at " << x << "," << y;
                    }
        } else {
            const Slider& s = vertical.at(c.index);
            const int32_t top = s.top + static_cast<int32_t>(s.travel * (1.0f - c.value));
            // The handle's 9 rows, then the bar down to the slider's bottom.
            for (int32_t y = top; y < s.bottom; ++y)
                ASSERT_EQ(pixel(s.left + 9, y), y < top + 9 ? kHandleColour : kBarColour)
                    << "parameter " << c.index << " at " << c.value << " row " << y;
            if (top > s.top) {
                EXPECT_FALSE(pixel(s.left + 9, top - 1) == kHandleColour);
            }
        }
        close();
    }
}

TEST_F(UndulixEditor, AboutPanelTakesEveryPressUntilClosed) {
    const Artwork about(132), background(128);
    const Rect panel(0, 41, 300, 262);
    open();
    press(kAboutHotSpot);
    EXPECT_TRUE(shows(panel, about, {0, 0}));
    press(kAboutHotSpot);  // outside the panel: ignored
    idle();
    EXPECT_TRUE(shows(panel, about, {0, 0}));
    host.automated.clear();
    press({219, 100});  // on the depth slider, under the panel: closes it
    idle();
    EXPECT_EQ(getParameter(4), 1.0f);
    EXPECT_TRUE(host.automated.empty());
    EXPECT_TRUE(shows(Rect(99, 44, 188, 60), background, {99, 44})) << "the panel is gone";
}

TEST_F(UndulixEditor, HostChangesAreDrawnAtIdleOnly) {
    open();
    const Rect depth(210, 64, 229, 186);
    const auto before = region(depth);
    setParameter(4, 0.0f);
    EXPECT_EQ(region(depth), before) << "nothing drawn by setParameter";
    idle();
    EXPECT_NE(region(depth), before);
    const auto all = region(Rect(0, 0, 300, 262));
    setParameter(9, 0.3f);  // no such parameter: only an update is marked
    idle();
    EXPECT_EQ(region(Rect(0, 0, 300, 262)), all);
    const float values[8] = {0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    for (VstInt32 i = 0; i < 8; ++i) EXPECT_EQ(getParameter(i), values[i]) << "parameter " << i;
}

TEST_F(UndulixEditor, OpensAndClosesManyTimes) {
    // The sanitizer builds see any control, bitmap or window left behind.
    for (int i = 0; i < 100; ++i) {
        open();
        press(centre(kWaveButtons[i % 4]));
        close();
        EXPECT_EQ(platform.lastWindow, nullptr) << "the window goes with the frame";
    }
    dispatch(effEditClose);  // a second close is harmless
    open();                  // and the editor still opens
    EXPECT_EQ(getParameter(1), 1.0f);
}
