/*
 * Sets up the X connection an editor test runs on. It uses either the display named in DISPLAY or
 * an Xvfb started through VirtualDisplay, and in the second case exports that server's name as
 * DISPLAY. When no display can be had, skip is set. When a display exists but cannot be opened or
 * lacks XTest, problem is set. A test checks both before it uses connection().
 */
#include "tests/support/editor_display.h"

#include <cstdlib>

#include <X11/extensions/XTest.h>

#include "tools/plughost/editor/virtual_display.h"

namespace plugtest {

EditorDisplay::EditorDisplay(Server kind) {
    std::string name;
    if (kind == Server::own) {
        server = std::make_unique<plughost::VirtualDisplay>();
        name = server->display();
        if (name.empty()) {
            skip = "Xvfb could not be started";
            return;
        }
        // Overwrites any DISPLAY already set, so the editor connects to this server.
        setenv("DISPLAY", name.c_str(), 1);  // the editor opens its own connection
    } else {
        const char* set = std::getenv("DISPLAY");
        if (set == nullptr || *set == '\0') {
            skip = "needs an X display (run under xvfb-run)";
            return;
        }
        name = set;
    }
    display = XOpenDisplay(name.c_str());
    if (display == nullptr) {
        problem = "cannot open display " + name;
        return;
    }
    int eventBase, errorBase, major, minor;
    // The test drives the editor with synthetic input, so a display without XTest counts as a
    // failure, not a skip.
    if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) problem = name + " has no XTest";
}

EditorDisplay::~EditorDisplay() {
    if (display != nullptr) XCloseDisplay(display);
}

Window EditorDisplay::openParent(int width, int height) {
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, width, height, 0, 0, 0);
    XMapWindow(display, window);
    XSync(display, False);
    return window;
}

}  // namespace plugtest
