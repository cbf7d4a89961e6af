// The built UNDULIX plug-in's editor in a real X11 window on a virtual
// display (Xvfb), pressed with the XTest extension as a user would.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/support/deliverable_fixture.h"

// Xlib's macros last, so they cannot clash with the test framework's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include "tests/support/editor_display.h"

using namespace plugtest;

namespace {

// On an X server of its own, so that its pointer is no other test's.
class UndulixEditorX11 : public DeliverableTest {
protected:
    UndulixEditorX11() : DeliverableTest("UNDULIX") {}
    void SetUp() override {
        if (!server.skipReason().empty()) GTEST_SKIP() << server.skipReason();
        ASSERT_EQ(server.failure(), "");
        display = server.connection();
        parent = server.openParent(300, 262);
        DeliverableTest::SetUp();
    }

    // Lets the editor handle what its connection received, as a host's idle
    // timer would; the pauses only give the X server time to deliver.
    void idle(Effect& effect, int passes = 10) {
        for (int i = 0; i < passes; ++i) {
            effect.dispatch(effEditIdle);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // A press of the left button at a point of the editor, held while the
    // editor takes it, with the control key down when asked.
    void press(Effect& effect, int x, int y, bool withControl = false) {
        const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        if (withControl) XTestFakeKeyEvent(display, control, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XSync(display, False);
        idle(effect);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        if (withControl) XTestFakeKeyEvent(display, control, False, CurrentTime);
        XSync(display, False);
        idle(effect);
    }

    EditorDisplay server{EditorDisplay::Server::own};
    Display* display = nullptr;
    Window parent = 0;
};

TEST_F(UndulixEditorX11, PressesChangeTheParameters) {
    Effect effect(library, host);
    ASSERT_TRUE(effect);
    ASSERT_EQ(effect.dispatch(effEditOpen, 0, 0, EditorDisplay::handle(parent)), 1);
    idle(effect);

    struct Case {
        int x, y;
        bool withControl;
        VstInt32 index;
        float expected;
    };
    const Case presses[] = {
        {114, 115, false, 1, 0.5f},  // the square waveform button
        {205, 245, false, 7, 1.0f},  // auto-pan
        {143, 168, false, 3, 1.0f},  // Bar Reset
        {51, 236, false, 2, 1.0f},   // Frequency/Tempo
        {219, 100, true, 4, 0.5f},   // control-click on depth
    };
    for (const Case& c : presses) {
        host.clearCalls();
        press(effect, c.x, c.y, c.withControl);
        EXPECT_EQ(effect.getParameter(c.index), c.expected) << "parameter " << c.index;
        EXPECT_GE(host.countCalls(audioMasterAutomate), 1) << "parameter " << c.index;
    }

    // The about panel takes the next press, which closes it; the one after
    // reaches the level slider again.
    press(effect, 277, 22);
    press(effect, 261, 100, true);
    EXPECT_EQ(effect.getParameter(5), 1.0f);
    press(effect, 261, 100, true);
    EXPECT_EQ(effect.getParameter(5), 0.5f);

    effect.dispatch(effEditClose);
}

}  // namespace
