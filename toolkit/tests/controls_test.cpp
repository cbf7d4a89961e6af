// Controls on an open editor: slider maths and drawing, presses, drags, fine
// moves, the default on control-click, wheel and keys; the toggle, the text
// display and the modal panel.
#include <gtest/gtest.h>

#include <cstring>

#include "toolkit/bitmap.h"
#include "toolkit/tests/test_editor.h"
#include "toolkit/tests/toolkit_fixture.h"

namespace {

// Tests for controls on an open editor fixture. Each drag is scripted ahead of time as timed
// pointer readings on the fake platform. A press is then queued on the window, and one idle pass
// of the editor handles the press together with its whole tracking loop. The tests then read back
// the control values, the listener's change list, the begin and end edit calls, and the pixels
// painted on the window surface. Toggle, value display and popup panel tests use the same press
// helper and the pixel helpers boundingBox, countPixels and pixelAt.
constexpr Colour kBarColour{100, 80, 80, 0};

// A vertical slider like the tremolo editor's: 121 pixels of travel, a 19 x 9
// handle, value 0 at the bottom.
struct VerticalSliderOnEditor : OpenEditor {
    // 130 pixels tall minus the 9-pixel handle leaves the 121 pixels of travel that the 0 and 121
    // limits below describe; 19 wide matches the handle.
    Rect area{42, 0, 61, 130};
    Bitmap* handle = new Bitmap(kHandleBitmap);
    Slider* slider = nullptr;

    // With bar set, the slider is a BarSlider filling with kBarColour; otherwise it is a plain
    // VerticalSlider with the same geometry and tag 4.
    explicit VerticalSliderOnEditor(bool bar = false) {
        if (bar)
            slider = new BarSlider(area, editor, 4, 0, 121, handle, nullptr, Point{}, kOriginBottom, kBarColour);
        else
            slider = new VerticalSlider(area, editor, 4, 0, 121, handle, nullptr, Point{}, kOriginBottom);
        frame().addView(slider);
        handle->release();
    }
    // Marks the slider dirty and idles so it is redrawn now, then returns the box of
    // handle-coloured pixels in window coordinates, offset by the area's left of 42.
    Rect handleOnScreen() {
        slider->setDirty(true);
        editor->idle();
        return boundingBox(pixels(), [](Colour c) { return c == kHandleColour; });
    }
};

TEST(Slider, HandleTopFollowsTheValueWithTruncatedTravel) {
    EXPECT_EQ(VerticalSliderOnEditor().slider->getTravel(), 121);
    struct Case {
        float value;
        int32_t top;
    };
    // The top is (1 - value) * 121 truncated: 0.5 gives 60.5, so 60, and 0.25 gives 90.75, so 90.
    // The on-screen box is the same shifted right by 42.
    for (Case c : {Case{1.0f, 0}, Case{0.0f, 121}, Case{0.5f, 60}, Case{0.25f, 90}}) {
        VerticalSliderOnEditor fixture;
        fixture.slider->setValue(c.value);
        EXPECT_EQ(fixture.slider->handleRect(), Rect(0, c.top, 19, c.top + 9)) << c.value;
        EXPECT_EQ(fixture.handleOnScreen(), Rect(42, c.top, 61, c.top + 9)) << c.value;
    }
}

TEST(Slider, HandleStaysInsideItsLimitsForValuesOutsideTheRange) {
    VerticalSliderOnEditor fixture;
    // Unclamped, -0.5 would put the top at 181.5 and 2.0 at -121; the handle is held inside the
    // 0..130 area instead.
    fixture.slider->setValue(-0.5f);  // setValue does not clamp
    EXPECT_EQ(fixture.slider->handleRect().bottom, 130);
    fixture.slider->setValue(2.0f);
    EXPECT_EQ(fixture.slider->handleRect().top, 0);
}

TEST(BarSlider, PaintsTheHandleColumnsFromBelowTheHandleToTheBottom) {
    VerticalSliderOnEditor fixture(true);
    fixture.slider->setValue(0.5f);
    EXPECT_EQ(fixture.handleOnScreen(), Rect(42, 60, 61, 69));
    // The bar covers the full handle width from the handle's bottom at 69 to the area's bottom at
    // 130.
    EXPECT_EQ(boundingBox(fixture.pixels(), [](Colour c) { return c == kBarColour; }), Rect(42, 69, 61, 130));
    // Above the handle the slider shows its (black) back buffer.
    EXPECT_EQ(pixelAt(fixture.pixels(), 50, 30), namedColours::black);
}

TEST(Slider, PressJumpsTheHandleCentreToThePointerAndDragsClampToTheEnds) {
    struct Case {
        int32_t pressY, dragY;
        float value;
    };
    // A 9-pixel handle puts the grab point 3 pixels below its top.
    for (Case c : {Case{3, 3, 1.0f}, Case{3 + 121, 3 + 121, 0.0f}, Case{60, -40, 1.0f}, Case{60, 300, 0.0f}}) {
        VerticalSliderOnEditor fixture;
        // Readings are listed before the press is queued so the tracking loop run by idle finds
        // them: held at start, moved at +10, and released at +30 ending the drag.
        uint32_t start = fixture.platform.now;
        fixture.platform.pointerAt(start, kPrimaryButton, {50, c.pressY});
        fixture.platform.pointerAt(start + 10, kPrimaryButton, {250, c.dragY});  // outside the window too
        fixture.platform.pointerAt(start + 30, 0, {250, c.dragY});
        fixture.window().queuePress({50, c.pressY});
        fixture.editor->idle();
        EXPECT_FLOAT_EQ(fixture.slider->getValue(), c.value) << c.pressY << " to " << c.dragY;
    }
}

TEST(Slider, DragFollowsThePointerBracketedByBeginAndEndEdit) {
    VerticalSliderOnEditor fixture;
    int hostIdlesBefore = hostIdleCalls;
    uint32_t start = fixture.platform.now;
    fixture.platform.pointerAt(start, kPrimaryButton, {50, 3 + 60});
    fixture.platform.pointerAt(start + 20, kPrimaryButton, {50, 3 + 30});
    fixture.platform.pointerAt(start + 40, 0, {50, 3 + 30});
    fixture.window().queuePress({50, 3 + 60});
    fixture.editor->idle();

    ASSERT_GE(fixture.editor->changes.size(), 2u);
    // The press at 63 puts the top at 60 and the drag to 33 puts it at 30, so the first and last
    // changes are 61/121 and 91/121.
    EXPECT_FLOAT_EQ(fixture.editor->changes.front().second, 1.0f - 60.0f / 121.0f);
    EXPECT_FLOAT_EQ(fixture.editor->changes.back().second, 1.0f - 30.0f / 121.0f);
    for (auto& change : fixture.editor->changes) EXPECT_EQ(change.first, 4);
    // One begin and one end edit for tag 4 bracket the drag.
    EXPECT_EQ(fixture.effect->edits, (std::vector<std::pair<char, int32_t>>{{'b', 4}, {'e', 4}}));
    // The tracking loop kept the host's idle running.
    EXPECT_GT(hostIdleCalls, hostIdlesBefore);
}

TEST(Slider, ShiftMovesATenthAsFastFromWhereShiftWasPressed) {
    VerticalSliderOnEditor fixture;
    uint32_t start = fixture.platform.now;
    fixture.platform.pointerAt(start, kPrimaryButton, {50, 3 + 60});
    fixture.platform.pointerAt(start + 20, kPrimaryButton | kShiftKey, {50, 3 + 20});
    fixture.platform.pointerAt(start + 40, kPrimaryButton, {50, 3 + 20});
    fixture.platform.pointerAt(start + 60, 0, {50, 3 + 20});
    fixture.window().queuePress({50, 3 + 60});
    fixture.editor->idle();

    // Worked numbers: before is 61/121, about 0.5041, and raw is 101/121, about 0.8347. The
    // shifted move adds a tenth of the 0.3306 gap, so fine is about 0.5372.
    const float before = 1.0f - 60.0f / 121.0f, raw = 1.0f - 20.0f / 121.0f;
    const float fine = before + (raw - before) / 10.0f;
    std::vector<float> values;
    for (auto& change : fixture.editor->changes) values.push_back(change.second);
    // Three changes: the press, the shifted move, and the unshifted reading after shift is let go.
    ASSERT_EQ(values.size(), 3u);
    EXPECT_FLOAT_EQ(values[0], before);
    EXPECT_FLOAT_EQ(values[1], fine);
    EXPECT_FLOAT_EQ(values[2], raw);  // shift released: normal speed again
}

TEST(Slider, ControlClickSetsTheDefaultAndTellsTheListenerOnlyWhenItChanged) {
    VerticalSliderOnEditor fixture;
    fixture.slider->setValue(0.9f);
    fixture.editor->idle();  // drawn: clean at 0.9
    fixture.press({50, 100}, kPrimaryButton | kControlKey);
    // Control-click with only the primary button sets the default of 0.5 and reports one change
    // without a begin or end edit.
    EXPECT_FLOAT_EQ(fixture.slider->getValue(), 0.5f);
    ASSERT_EQ(fixture.editor->changes.size(), 1u);
    EXPECT_TRUE(fixture.effect->edits.empty());  // no drag

    fixture.editor->idle();  // drawn at 0.5
    fixture.press({50, 100}, kPrimaryButton | kControlKey);
    // The value is already 0.5, so the second control-click adds no change.
    EXPECT_EQ(fixture.editor->changes.size(), 1u);

    // Another modifier as well: an ordinary press.
    fixture.press({50, 3}, kPrimaryButton | kControlKey | kAltKey);
    // With alt added the press jumps the handle like a plain one: y=3 puts the top at 0, so the
    // value is 1.
    EXPECT_FLOAT_EQ(fixture.slider->getValue(), 1.0f);
}

TEST(Slider, PressesWithoutThePrimaryButtonOrOffTheHandleDoNothing) {
    VerticalSliderOnEditor fixture;
    fixture.slider->setValue(0.5f);
    fixture.press({50, 3}, kSecondaryButton);
    EXPECT_FLOAT_EQ(fixture.slider->getValue(), 0.5f);

    fixture.slider->setJumpToClick(false);
    // Without jump-to-click, a press off the handle at 60..69 neither moves it nor reports a
    // change.
    fixture.press({50, 3});  // the handle is at 60..69
    EXPECT_FLOAT_EQ(fixture.slider->getValue(), 0.5f);
    EXPECT_TRUE(fixture.editor->changes.empty());
}

TEST(Slider, WithoutJumpToClickTheHandleKeepsItsGrabPoint) {
    VerticalSliderOnEditor fixture;
    fixture.slider->setValue(0.5f);  // handle top 60
    fixture.slider->setJumpToClick(false);
    uint32_t start = fixture.platform.now;
    // The grab at 65 falls inside the handle, and moving up 12 pixels carries the top from 60 to
    // 48.
    fixture.platform.pointerAt(start, kPrimaryButton, {50, 65});
    fixture.platform.pointerAt(start + 20, kPrimaryButton, {50, 65 - 12});
    fixture.platform.pointerAt(start + 40, 0, {50, 65 - 12});
    fixture.window().queuePress({50, 65});
    fixture.editor->idle();
    EXPECT_FLOAT_EQ(fixture.slider->getValue(), 1.0f - 48.0f / 121.0f);
}

TEST(Slider, WheelAndArrowKeysStepByTheIncrementWithinRange) {
    struct Case {
        float start;
        uint8_t virt;
        uint8_t modifier;
        float expected;
        int32_t result;
    };
    // Up and right add 0.1, down and left subtract it, and shift makes the step 0.01. Results
    // clamp at 0 and 1, and key code 20 is not handled, so it returns -1 and leaves the value.
    const Case keys[] = {
        {0.5f, VKEY_UP, 0, 0.6f, 1},
        {0.5f, VKEY_RIGHT, 0, 0.6f, 1},
        {0.5f, VKEY_DOWN, 0, 0.4f, 1},
        {0.5f, VKEY_LEFT, 0, 0.4f, 1},
        {0.5f, VKEY_UP, MODIFIER_SHIFT, 0.51f, 1},
        {0.95f, VKEY_UP, 0, 1.0f, 1},
        {0.05f, VKEY_DOWN, 0, 0.0f, 1},
        {0.5f, 20, 0, 0.5f, -1},
    };
    for (const Case& c : keys) {
        VerticalSliderOnEditor fixture;
        fixture.slider->setValue(c.start);
        VstKeyCode key{0, c.virt, c.modifier};
        EXPECT_EQ(fixture.slider->keyDown(key), c.result);
        EXPECT_NEAR(fixture.slider->getValue(), c.expected, 1e-6) << int(c.virt) << " from " << c.start;
    }

    VerticalSliderOnEditor fixture;
    fixture.slider->setValue(0.5f);
    fixture.platform.pointerAt(fixture.platform.now, 0, {50, 50});  // over the slider
    // Wheel steps scale by the delta: 2.0 adds 0.2, and -1.0 with shift subtracts 0.01. Over no
    // control the wheel is not taken.
    EXPECT_TRUE(fixture.editor->wheel(2.0f));
    EXPECT_NEAR(fixture.slider->getValue(), 0.7f, 1e-6);
    fixture.platform.pointerAt(fixture.platform.now, kShiftKey, {50, 50});
    EXPECT_TRUE(fixture.editor->wheel(-1.0f));
    EXPECT_NEAR(fixture.slider->getValue(), 0.69f, 1e-6);
    fixture.platform.pointerAt(fixture.platform.now, 0, {150, 50});  // over nothing
    EXPECT_FALSE(fixture.editor->wheel(1.0f));
}

TEST(Slider, HorizontalOriginLeftMapsLeftToZero) {
    OpenEditor fixture;
    auto* slider = new HorizontalSlider(Rect(100, 10, 180, 19), fixture.editor, 2, 100, 170, nullptr, nullptr, Point{},
                                        kOriginLeft);
    fixture.frame().addView(slider);
    // The travel is 170 - 100 = 70.
    EXPECT_EQ(slider->getTravel(), 70);
    slider->setValue(0.5f);
    EXPECT_EQ(slider->handleRect(), Rect(35, 0, 36, 1));  // a 1 x 1 handle without a bitmap
    // Pressing at 35 in the slider puts the handle's left at 36, so the value is 36/70.
    fixture.press({100 + 35, 12});                        // a 1-pixel handle adds -1 to the grab point
    EXPECT_FLOAT_EQ(slider->getValue(), 36.0f / 70.0f);
}

TEST(ToggleButton, PressFlipsByTheIntegerPartAndDrawsTheMatchingFrame) {
    OpenEditor fixture;
    Bitmap* frames = new Bitmap(kToggleBitmap);
    auto* toggle = new ToggleButton(Rect(10, 10, 28, 28), fixture.editor, 3, frames);
    frames->release();
    fixture.frame().addView(toggle);
    struct Case {
        float before, after;
    };
    // Only the integer part counts: 0.7 reads as 0 and flips to 1, while 1 flips to 0.
    for (Case c : {Case{0.7f, 1.0f}, Case{1.0f, 0.0f}, Case{0.0f, 1.0f}}) {
        toggle->setValue(c.before);
        fixture.press({15, 15});
        EXPECT_EQ(toggle->getValue(), c.after) << c.before;
    }
    EXPECT_EQ(fixture.editor->changes.size(), 3u);
    fixture.editor->idle();
    EXPECT_EQ(pixelAt(fixture.pixels(), 10, 10), kToggleOnColour);
    // The whole 18 x 18 button shows the on frame of the bitmap.
    EXPECT_EQ(countPixels(fixture.pixels(), kToggleOnColour), 18 * 18);
    toggle->setValue(0.0f);
    fixture.editor->idle();
    EXPECT_EQ(countPixels(fixture.pixels(), kToggleOffColour), 18 * 18);
}

// The buffer limit of 9 allows at most 8 characters.
void percentText(float value, char* text) { std::snprintf(text, 9, "%d%%", int(value * 100)); }

TEST(ValueDisplay, TextComesFromTheConversionOrTwoDecimals) {
    ValueDisplay display(Rect(0, 0, 40, 12));
    char text[256];
    display.setValue(0.5f);
    display.valueText(text);
    EXPECT_STREQ(text, "0.50");
    display.setConversion(percentText);
    display.valueText(text);
    EXPECT_STREQ(text, "50%");
    display.setConversionWithData(
        [](float value, char* out, void* data) {
            // The data pointer given to setConversionWithData comes back as the third argument.
            std::snprintf(out, 256, "%s%.1f", static_cast<const char*>(data), double(value));
        },
        const_cast<char*>("v="));
    display.valueText(text);
    EXPECT_STREQ(text, "v=0.5");
}

TEST(ValueDisplay, StyleZeroFillsFramesAndCentresTheText) {
    OpenEditor fixture;
    const Colour back{37, 37, 37, 0}, frameColour{90, 10, 10, 0};
    auto* display = new ValueDisplay(Rect(20, 20, 80, 40));
    display->setBackColour(back);
    display->setFrameColour(frameColour);
    display->setFontColour(namedColours::white);
    display->setValue(0.5f);
    fixture.frame().addView(display);
    fixture.editor->idle();

    // The frame's box ends one pixel past the rectangle's right and bottom, at 81 and 41.
    EXPECT_EQ(boundingBox(fixture.pixels(), [&](Colour c) { return c == frameColour; }), Rect(20, 20, 81, 41));
    EXPECT_EQ(pixelAt(fixture.pixels(), 21, 21), back);
    Rect ink = boundingBox(fixture.pixels(), [](Colour c) { return c.red > 150; });
    ASSERT_GT(ink.width(), 0);
    // The ink is centred within 2 pixels both across and down.
    EXPECT_LE(std::abs((ink.left - 20) - (80 - ink.right)), 2);
    EXPECT_LE(std::abs((ink.top - 20) - (40 - ink.bottom)), 2);
    EXPECT_FALSE(display->isDirty());
}

TEST(ValueDisplay, SettersMarkDirtyOnlyForRealChanges) {
    ValueDisplay display(Rect(0, 0, 10, 10));
    display.setDirty(false);
    // The colour compare ignores the spare byte, so this call is not a change.
    display.setFontColour(Colour{255, 255, 255, 9});  // spare byte only
    display.setAlignment(kAlignCentre);
    display.setConversion(percentText);
    EXPECT_FALSE(display.isDirty());
    display.setFontColour(namedColours::yellow);
    EXPECT_TRUE(display.isDirty());

    // A display created with kNoDrawing starts clean.
    ValueDisplay hidden(Rect(0, 0, 10, 10), nullptr, kNoDrawing);
    EXPECT_FALSE(hidden.isDirty());
}

TEST(Control, NewControlsAreDirtyAndDrawingMakesThemClean) {
    ValueDisplay display(Rect(0, 0, 10, 10));
    EXPECT_TRUE(display.isDirty());  // old value 1, value 0
    display.setDirty(false);
    EXPECT_FALSE(display.isDirty());
    display.setValue(-1.0f);
    display.setDirty(false);
    display.setDirty(true);
    EXPECT_TRUE(display.isDirty());
    EXPECT_EQ(display.getOldValue(), 0.0f);
}

struct PanelOnEditor : OpenEditor {
    Bitmap* panelImage = new Bitmap(kToggleBitmap);
    PopupPanel* panel = new PopupPanel(Rect(180, 5, 195, 20), editor, 132, panelImage, Rect(0, 40, 18, 76), Point{});
    Slider* slider =
        new VerticalSlider(Rect(100, 0, 119, 100), editor, 1, 0, 91, nullptr, nullptr, Point{}, kOriginBottom);
    PanelOnEditor() {
        frame().addView(slider);
        frame().addView(panel);
        panelImage->release();
    }
};

TEST(PopupPanel, OpensModalTakesEveryPressAndClosesFromInside) {
    PanelOnEditor fixture;
    fixture.slider->setValue(0.5f);
    // Opening sets the panel to 1, makes it the modal view, and draws its 18 x 18 image.
    fixture.press({185, 10});
    EXPECT_EQ(fixture.panel->getValue(), 1.0f);
    EXPECT_EQ(fixture.frame().getModalView(), fixture.panel);
    EXPECT_EQ(countPixels(fixture.pixels(), kToggleOffColour), 18 * 18);

    // While the panel is modal, a press elsewhere reaches neither the slider nor the panel's
    // value.
    fixture.press({110, 3});  // on the slider, outside the panel: ignored
    EXPECT_FLOAT_EQ(fixture.slider->getValue(), 0.5f);
    EXPECT_EQ(fixture.panel->getValue(), 1.0f);

    fixture.press({5, 50});  // inside the panel: closes it and repaints all
    EXPECT_EQ(fixture.panel->getValue(), 0.0f);
    EXPECT_EQ(fixture.frame().getModalView(), nullptr);
    fixture.press({110, 3});  // a 1-pixel handle grabs one pixel above the pointer
    // The press at 3 puts the top at 4, so the value is 1 - 4/91.
    EXPECT_FLOAT_EQ(fixture.slider->getValue(), 1.0f - 4.0f / 91.0f);
}

TEST(PopupPanel, OpeningWhileAnotherViewIsModalChangesNothingVisible) {
    PanelOnEditor fixture;
    View blocker(Rect(0, 0, 1, 1));
    fixture.frame().setModalView(&blocker);
    int presentsBefore = fixture.window().presents;
    // Without a drawing context the press has no effect; the second call repeats it with a context
    // while another view is modal.
    fixture.panel->mouseDown(nullptr, {185, 10});
    DrawingContext context(&fixture.frame(), &fixture.window().surface(), &fixture.window());
    fixture.platform.pointerAt(fixture.platform.now, kPrimaryButton, {185, 10});
    fixture.panel->mouseDown(&context, {185, 10});
    EXPECT_EQ(fixture.frame().getModalView(), &blocker);
    EXPECT_EQ(countPixels(fixture.pixels(), kToggleOffColour), 0);
    EXPECT_GE(fixture.window().presents, presentsBefore);
    // Clears the modal view before the local blocker goes out of scope, so the frame does not keep
    // pointing at it.
    fixture.frame().setModalView(nullptr);
}

}  // namespace
