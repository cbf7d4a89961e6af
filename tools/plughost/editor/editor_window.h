// A plug-in's editor in a top-level X11 window of plughost's own, on the
// display DISPLAY names: opened, idled, pressed, captured, closed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace plughost {

class Plugin;

// Pixels of a captured window, three bytes (red, green, blue) each.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;

    // Whether every pixel has the same colour (true for an empty image).
    bool flat() const;
};

// What a window shows, read by readWindow.
struct WindowPicture {
    Image image;
    std::string problem;  // an X error that kept it from being read, in one line
    std::string covered;  // a window lying over it, when read from the screen
};

class XErrorTrap;

// Asks the X server to keep the window's contents off the screen too
// (Composite), so that its picture can be read whatever lies over it. Call
// before the window is mapped; false where the server cannot.
bool keepOffScreenCopy(Display* display, unsigned long window);
// The window's pixels with everything drawn inside it, child windows of any
// depth and visual included: from its off-screen copy where it has one,
// else from the screen (only the part on the screen, and `covered` names a
// window over it). X errors on `display` must go to `errors`.
WindowPicture readWindow(Display* display, unsigned long window, XErrorTrap& errors);

class EditorWindow {
public:
    // Opens the editor (effEditGetRect, effEditOpen) in a new window titled
    // `title`. Throws Failure when the display cannot be opened.
    EditorWindow(Plugin& plugin, const std::string& title);
    // Closes the editor (effEditClose), then the window and the connection.
    ~EditorWindow();
    EditorWindow(const EditorWindow&) = delete;
    EditorWindow& operator=(const EditorWindow&) = delete;

    // The editor's size as effEditGetRect gives it; 0 x 0 when it gives none.
    int editorWidth() const { return width; }
    int editorHeight() const { return height; }

    // One pass as a host's timer makes it: the window's events, then
    // effEditIdle. False once the user has closed the window.
    bool idle();
    // A press and release of the first button at editor coordinates.
    void click(int x, int y);
    // The editor's pixels (readWindow). Throws Failure when an X error keeps
    // them from being read; tells on stderr when they come from the screen
    // with another window over the editor.
    Image capture();

private:
    struct Connection;
    Plugin& plugin;
    std::unique_ptr<Connection> x;
    int width = 0;
    int height = 0;
    bool open = false;
};

// Writes a PNG file beside `path` and renames it into place when complete.
// Throws Failure naming the file when it cannot be written.
void writePng(const std::string& path, const Image& image);

}  // namespace plughost
