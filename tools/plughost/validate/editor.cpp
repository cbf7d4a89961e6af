// The editor, where the plug-in has one: its size, then open in a window of
// plughost's, idle, close, several times over. Without a display, a virtual
// one (Xvfb) is started for the check and ended with it.
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "editor/editor_window.h"
#include "editor/virtual_display.h"
#include "editor/x_errors.h"
#include "validate/support.h"
#include "validate/validate.h"

#if PLUGHOST_HAVE_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace plughost::validate {

#if PLUGHOST_HAVE_X11

namespace {

// Largest side accepted from effEditGetRect. Sizes above it, or of zero or less, fail the check.
constexpr int kMostEditorSide = 8192;

// The size the editor gives, or "" when it gives none.
std::string editorRect(CheckRun& run, Instance& instance, int& width, int& height, bool required) {
    ERect* rect = nullptr;
    // The plug-in answers by writing a pointer to its own ERect through &rect. A plug-in that
    // answers nothing leaves it nullptr.
    instance.plugin().dispatch(effEditGetRect, 0, 0, &rect);
    // Before opening, no size is allowed (required is false), and width and height keep the values
    // passed in.
    if (rect == nullptr) {
        if (required) run.fail("effEditGetRect gives no size while the editor is open");
        return "";
    }
    width = rect->right - rect->left;
    height = rect->bottom - rect->top;
    // For example, left 0 and right 0 give a width of 0, so the check fails with "0 x 0".
    if (width <= 0 || height <= 0 || width > kMostEditorSide || height > kMostEditorSide)
        run.fail("effEditGetRect gives a size of " + std::to_string(width) + " x " + std::to_string(height));
    return std::to_string(width) + " x " + std::to_string(height);
}

void pumpEvents(Display* display) {
    // Drains every queued event without acting on any, so events do not pile up across idle calls.
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
    }
}

// Fails the check on an X error since the last look: plughost's own
// requests, or the editor's on its own connection (which, under Xlib's
// default handler, would end a host).
void checkXErrors(CheckRun& run, Display* display, XErrorTrap& errors, const std::string& during) {
    // XSync first, so that errors for requests still buffered reach the trap before it is emptied.
    XSync(display, False);
    const std::string own = errors.takeOwn();
    if (!own.empty()) run.fail("X error " + own + " in plughost's own request during: " + during);
    const std::string editor = errors.takeOthers();
    if (!editor.empty()) run.fail("the editor caused X error " + editor + " during: " + during);
}

}  // namespace

void checkEditor(CheckRun& run) {
    XErrorTrap errors;
    Instance instance(run.path());
    if (!instance.hasEditor()) run.notApplicable("no editor");
    std::unique_ptr<VirtualDisplay> virtualDisplay;
    // Xvfb is started only when DISPLAY is unset or empty. DISPLAY is then set to it, so
    // XOpenDisplay(nullptr) below and the editor's own connection reach the same server.
    const char* given = std::getenv("DISPLAY");
    if (given == nullptr || *given == '\0') {
        run.step("starting Xvfb");
        virtualDisplay = std::make_unique<VirtualDisplay>();
        if (virtualDisplay->display().empty()) run.notApplicable("no display is set and Xvfb could not be started");
        setenv("DISPLAY", virtualDisplay->display().c_str(), 1);
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) run.notApplicable(std::string("cannot open display ") + std::getenv("DISPLAY"));
    // Registers plughost's connection, so the trap can tell plughost's own errors from the
    // editor's.
    errors.setOwn(display);
    instance.configure(44100.0, 512);
    instance.resume();
    // Sizes for the first window when the editor gives none before opening.
    int width = 640, height = 480;
    run.step("effEditGetRect before opening");
    editorRect(run, instance, width, height, false);
    // Strictness 10 opens and closes the editor ten times; every lower level does it three times.
    const int rounds = run.strictness() >= 10 ? 10 : 3;
    std::string size;
    for (int round = 0; round < rounds; ++round) {
        const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0,
                                                  static_cast<unsigned>(width), static_cast<unsigned>(height), 0, 0, 0);
        const bool offScreen = keepOffScreenCopy(display, window);
        XMapWindow(display, window);
        XSync(display, False);
        const std::string roundText = ", round " + std::to_string(round + 1);
        run.step("effEditOpen" + roundText);
        // The window's X identifier goes to the plug-in in the pointer argument, as the parent to
        // draw in.
        instance.plugin().dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(window));
        checkXErrors(run, display, errors, "effEditOpen" + roundText);
        run.step("effEditGetRect while open" + roundText);
        // Kept so that a size first given, or changed, once the editor is open can be detected.
        const int widthBefore = width, heightBefore = height;
        size = editorRect(run, instance, width, height, true);
        // Editors that know their size only once open: the window follows,
        // as a host's does.
        if (width != widthBefore || height != heightBefore)
            XResizeWindow(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
        run.step("effEditIdle" + roundText);
        // 15 idle calls 20 ms apart, about 0.3 s, with events drained between calls.
        for (int idle = 0; idle < 15; ++idle) {
            instance.plugin().dispatch(effEditIdle);
            pumpEvents(display);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        checkXErrors(run, display, errors, "effEditIdle" + roundText);
        // The picture is read only in the first round.
        if (round == 0) {
            run.step("the editor's picture");
            const WindowPicture picture = readWindow(display, window, errors);
            if (!picture.problem.empty()) run.fail("cannot read the editor's picture: " + picture.problem);
            if (picture.image.flat())
                run.fail(
                    "the editor draws one flat colour (" + size + ") after 15 idle calls" +
                    (picture.covered.empty() ? "" : " (read from the screen, with " + picture.covered + " over it)"));
            // Noted only when no off-screen copy was kept and the picture came from the screen
            // with windows over it.
            if (!offScreen && !picture.covered.empty())
                run.detail("picture read from the screen with " + picture.covered + " over it");
        }
        run.step("effEditClose" + roundText);
        instance.plugin().dispatch(effEditClose);
        checkXErrors(run, display, errors, "effEditClose" + roundText);
        // Destroyed only after effEditClose, then synced and drained, so the next round starts on
        // an empty queue.
        XDestroyWindow(display, window);
        XSync(display, False);
        pumpEvents(display);
    }
    instance.suspend();
    XCloseDisplay(display);
    // size holds the last round's text, giving for example "720 x 500, opened and closed 3 times",
    // with " on Xvfb" added when a virtual display was started.
    run.detail(size + ", opened and closed " + std::to_string(rounds) + " times" + (virtualDisplay ? " on Xvfb" : ""));
}

#else

// Without X11 the check cannot run. A plug-in without an editor is reported as such first.
void checkEditor(CheckRun& run) {
    Instance instance(run.path());
    if (!instance.hasEditor()) run.notApplicable("no editor");
    run.notApplicable("this plughost was built without X11");
}

#endif

}  // namespace plughost::validate
