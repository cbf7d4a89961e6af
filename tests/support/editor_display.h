// Where an editor test's windows live: a connection with XTest to the X
// display named in DISPLAY, or to an Xvfb server of the test's own, and the
// parent windows a host would give an editor.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// Xlib's macros (None, Bool, Status) clash with other names: include this
// header after the test framework's.
#include <X11/Xlib.h>

namespace plughost {
class VirtualDisplay;
}

namespace plugtest {

class EditorDisplay {
public:
    enum class Server {
        environment,  // the display in DISPLAY, shared with other tests
        own,          // an Xvfb server of this test's own, which becomes DISPLAY for the editor
    };
    explicit EditorDisplay(Server server);
    // Closes the connection, with the windows it made, and ends an own server.
    ~EditorDisplay();
    EditorDisplay(const EditorDisplay&) = delete;
    EditorDisplay& operator=(const EditorDisplay&) = delete;

    // Why there is no display to test on ("" when there is one): the test skips.
    const std::string& skipReason() const { return skip; }
    // Why a display there is cannot be used ("" when it can): the test fails.
    const std::string& failure() const { return problem; }

    Display* connection() const { return display; }
    // A mapped top-level window, as a host's plug-in window, known to the server.
    Window openParent(int width, int height);
    static void* handle(Window window) { return reinterpret_cast<void*>(static_cast<uintptr_t>(window)); }

private:
    std::unique_ptr<plughost::VirtualDisplay> server;
    Display* display = nullptr;
    std::string skip;
    std::string problem;
};

}  // namespace plugtest
