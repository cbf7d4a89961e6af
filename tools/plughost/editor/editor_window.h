// A plug-in's editor in a top-level X11 window of plughost's own, on the
// display DISPLAY names: opened, idled, pressed, captured, closed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
    // The window's pixels as they are on the screen.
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
