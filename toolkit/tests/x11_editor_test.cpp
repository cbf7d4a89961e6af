// The probe plug-in's editor in a real X11 window (run under Xvfb): opened
// in a parent window of ours, drawn, pressed with synthesised mouse events,
// its parameters read back through the binary interface, and a parent that
// goes away before the editor closes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "tests/support/deliverable_fixture.h"
#include "toolkit/tests/probe_editor_layout.h"

// Xlib's macros last, so they cannot clash with the test framework's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include "tests/support/editor_display.h"

namespace {

using plugtest::Effect;

class X11Editor : public plugtest::DeliverableTest {
protected:
    X11Editor() : DeliverableTest("Toolkit Probe") {}
    void SetUp() override {
        if (!server.skipReason().empty()) GTEST_SKIP() << server.skipReason();
        ASSERT_EQ(server.failure(), "");
        display = server.connection();
        parent = server.openParent(200, 100);
        DeliverableTest::SetUp();
        if (HasFatalFailure()) return;
        effect = std::make_unique<Effect>(library, host);
        ASSERT_TRUE(*effect);
    }
    void TearDown() override {
        if (effect) {
            effect->dispatch(effEditClose);
            effect.reset();
        }
    }

    void open() { effect->dispatch(effEditOpen, 0, 0, plugtest::EditorDisplay::handle(parent)); }

    // Idles the editor as a host does until `done` holds; gives up after
    // about five seconds (the condition is then checked by the caller).
    void idleUntil(const std::function<bool()>& done) {
        for (int pass = 0; pass < 500 && !done(); ++pass) {
            effect->dispatch(effEditIdle);
            usleep(10000);
        }
    }

    // The parent window's pixels, as a screenshot sees them.
    Colour pixel(int x, int y) {
        XImage* image = XGetImage(display, parent, x, y, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr) return {};
        unsigned long value = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return {uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value), 0};
    }

    // The user's hand, on a connection of its own so it can act while the
    // editor's tracking loop holds the host's thread.
    static void moveTo(Display* connection, Window window, int x, int y) {
        int rootX = 0, rootY = 0;
        Window child;
        XTranslateCoordinates(connection, window, DefaultRootWindow(connection), x, y, &rootX, &rootY, &child);
        XTestFakeMotionEvent(connection, DefaultScreen(connection), rootX, rootY, 0);
        XSync(connection, False);
    }
    static void button(Display* connection, bool down) {
        XTestFakeButtonEvent(connection, 1, down ? True : False, 0);
        XSync(connection, False);
    }
    void moveTo(int x, int y) { moveTo(display, parent, x, y); }
    void button(bool down) { button(display, down); }

    // Automated values the host heard for parameter `index`, in order.
    std::vector<float> automated(VstInt32 index) {
        std::vector<float> values;
        for (const plugtest::HostCall& call : host.calls())
            if (call.opcode == audioMasterAutomate && call.index == index) values.push_back(call.opt);
        return values;
    }

    plugtest::EditorDisplay server{plugtest::EditorDisplay::Server::environment};
    Display* display = nullptr;
    Window parent = 0;
    std::unique_ptr<Effect> effect;
};

TEST_F(X11Editor, OpensAsAChildWindowAndDrawsItsArtwork) {
    open();
    Window root, parentOfParent, *children = nullptr;
    unsigned count = 0;
    XQueryTree(display, parent, &root, &parentOfParent, &children, &count);
    EXPECT_EQ(count, 1u);
    if (children != nullptr) XFree(children);

    idleUntil([&] { return pixel(5, 5) == probe::kPanel; });
    EXPECT_EQ(pixel(5, 5), probe::kPanel);
    EXPECT_EQ(pixel(probe::kToggle.left + 2, probe::kToggle.top + 2), probe::kToggleOff);
    // Value 0.25: the handle's top at 10 + trunc(71 x 0.75) = 63.
    EXPECT_EQ(pixel(25, 63), probe::kHandle);
    EXPECT_EQ(pixel(25, 62), probe::kTrack);
    EXPECT_EQ(pixel(25, 72), probe::kTrack);
}

TEST_F(X11Editor, PressesSetParametersAndParametersMoveControls) {
    open();
    idleUntil([&] { return pixel(5, 5) == probe::kPanel; });

    // Drag the slider: press, move, release, while the host idles the
    // editor; the handle's grab point is 3 pixels below its top.
    Window window = parent;
    std::thread hand([window] {
        Display* connection = XOpenDisplay(nullptr);
        moveTo(connection, window, 28, 13 + 20);
        button(connection, true);
        usleep(200000);
        moveTo(connection, window, 28, 13 + 50);
        usleep(200000);
        button(connection, false);
        XCloseDisplay(connection);
    });
    idleUntil([&] { return host.countCalls(audioMasterEndEdit) == 1; });
    hand.join();
    EXPECT_EQ(host.countCalls(audioMasterBeginEdit), 1);
    EXPECT_EQ(host.countCalls(audioMasterEndEdit), 1);
    std::vector<float> values = automated(0);
    ASSERT_GE(values.size(), 2u);
    EXPECT_FLOAT_EQ(values.front(), 1.0f - 20.0f / 71.0f);
    EXPECT_FLOAT_EQ(values.back(), 1.0f - 50.0f / 71.0f);
    EXPECT_FLOAT_EQ(effect->getParameter(0), 1.0f - 50.0f / 71.0f);

    // A quick click, released before the editor's next idle, still counts.
    moveTo(probe::kToggle.left + 5, probe::kToggle.top + 5);
    button(true);
    button(false);
    idleUntil([&] { return effect->getParameter(1) == 1.0f; });
    EXPECT_EQ(effect->getParameter(1), 1.0f);
    idleUntil([&] { return pixel(probe::kToggle.left + 2, probe::kToggle.top + 2) == probe::kToggleOn; });
    EXPECT_EQ(pixel(probe::kToggle.left + 2, probe::kToggle.top + 2), probe::kToggleOn);

    // The host sets a parameter: the slider follows at the next idle.
    effect->setParameter(0, 1.0f);
    idleUntil([&] { return pixel(25, 10) == probe::kHandle; });
    EXPECT_EQ(pixel(25, 10), probe::kHandle);
    EXPECT_EQ(pixel(25, 19), probe::kTrack);
}

TEST_F(X11Editor, SurvivesItsParentGoingAwayBeforeClose) {
    open();
    idleUntil([&] { return pixel(5, 5) == probe::kPanel; });
    XDestroyWindow(display, parent);
    XSync(display, False);
    parent = 0;
    for (int pass = 0; pass < 5; ++pass) effect->dispatch(effEditIdle);
    effect->setParameter(0, 0.5f);
    effect->dispatch(effEditIdle);
    effect->dispatch(effEditClose);
    effect->dispatch(effEditClose);
    // Opening again in a new window works.
    parent = server.openParent(200, 100);
    open();
    idleUntil([&] { return pixel(5, 5) == probe::kPanel; });
    EXPECT_EQ(pixel(5, 5), probe::kPanel);
}

TEST_F(X11Editor, OpeningInAWindowThatDoesNotExistMakesNoWindow) {
    effect->dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(0x7ffffff0)));
    for (int pass = 0; pass < 3; ++pass) effect->dispatch(effEditIdle);
    effect->dispatch(effEditClose);
}

}  // namespace
