// The built UNDULIX plug-in's editor in a real X11 window on a virtual
// display (Xvfb), pressed with the XTest extension as a user would.
// GoogleTest comes before Xlib, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/plugtest.h"

using namespace plugtest;

namespace {

// An Xvfb server of this test's own, on a free display number; it ends with
// the test, and with the test's process if that dies.
class VirtualDisplay {
public:
    VirtualDisplay() {
        int ends[2];
        if (pipe(ends) != 0) return;
        server = fork();
        if (server == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            close(ends[0]);
            const std::string descriptor = std::to_string(ends[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", descriptor.c_str(), "-nolisten", "tcp", "-screen", "0",
                   "640x480x24", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ends[1]);
        std::string number;
        char c;
        while (server > 0 && read(ends[0], &c, 1) == 1 && c != '\n') number += c;
        close(ends[0]);
        if (!number.empty()) name = ":" + number;
    }
    ~VirtualDisplay() {
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    const std::string& display() const { return name; }

private:
    pid_t server = -1;
    std::string name;
};

class UndulixEditorX11 : public ::testing::Test {
protected:
    void SetUp() override {
        if (server.display().empty()) GTEST_SKIP() << "Xvfb could not be started";
        setenv("DISPLAY", server.display().c_str(), 1);  // the editor opens its own connection
        display = XOpenDisplay(server.display().c_str());
        ASSERT_NE(display, nullptr);
        int event, error, major, minor;
        if (!XTestQueryExtension(display, &event, &error, &major, &minor)) GTEST_SKIP() << "no XTest";
        parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 300, 262, 0, 0, 0);
        XMapWindow(display, parent);
        XSync(display, False);
    }
    void TearDown() override {
        if (display == nullptr) return;
        XDestroyWindow(display, parent);
        XCloseDisplay(display);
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

    VirtualDisplay server;
    Display* display = nullptr;
    Window parent = 0;
};

TEST_F(UndulixEditorX11, PressesChangeTheParameters) {
    Library library("UNDULIX");
    ASSERT_TRUE(library.loaded()) << library.error();
    TestHost host;
    Effect effect(library, host);
    ASSERT_TRUE(effect);
    ASSERT_EQ(effect.dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(parent)), 1);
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
