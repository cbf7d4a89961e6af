/*
 * Takes a picture of a plug-in's editor and saves it as PNG. EditorWindow opens its own X
 * connection, creates a top-level window sized by effEditGetRect, asks the Composite extension to
 * keep an off-screen copy, maps the window and passes its id to the plug-in with effEditOpen. idle
 * drains X events and calls the editor's idle, click sends a press and release through XTest, and
 * capture hands the window to readWindow. readWindow reads the composite pixmap when it can, else
 * the screen. One XErrorTrap is shared by all of these: each step takes and discards its own
 * errors, while the editor's errors are reported by idle.
 */
#include "editor/editor_window.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "cli/errors.h"
#include "cli/text.h"
#include "editor/x_errors.h"
#include "plugin/plugin.h"

// Xlib's macros after our own headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#if PLUGHOST_HAVE_XCOMPOSITE
#include <X11/extensions/Xcomposite.h>
#endif

namespace plughost {

// Compares every pixel with the first, so an image with no pixels or with only one pixel counts as
// flat; the i + 2 bound skips any short trailing triple.
bool Image::flat() const {
    for (std::size_t i = 3; i + 2 < rgb.size(); i += 3)
        if (rgb[i] != rgb[0] || rgb[i + 1] != rgb[1] || rgb[i + 2] != rgb[2]) return false;
    return true;
}

namespace {

// Needs both the extension and version 0.2 or later: 0.1 gives false, 0.2 and 1.0 give true.
bool haveComposite(Display* display) {
#if PLUGHOST_HAVE_XCOMPOSITE
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XCompositeQueryExtension(display, &event, &error)) return false;
    // Naming a window's pixmap came with 0.2.
    return XCompositeQueryVersion(display, &major, &minor) && (major > 0 || minor >= 2);
#else
    (void)display;
    return false;
#endif
}

// The top-level window that holds `window` (itself, or the frame a window
// manager put around it).
Window topLevelOf(Display* display, Window window) {
    // Climbs one parent at a time and stops when the parent is the root, so a window reparented
    // into a window manager's frame yields the frame; if XQueryTree fails, the window reached so
    // far is returned.
    for (;;) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count)) return window;
        if (children != nullptr) XFree(children);
        if (parent == root || parent == 0) return window;
        window = parent;
    }
}

// A mapped window stacked above `window` and overlapping it, by name or
// number, or "".
std::string windowOver(Display* display, Window window, const XWindowAttributes& attributes) {
    int left = 0, top = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, attributes.root, 0, 0, &left, &top, &child);
    const Window own = topLevelOf(display, window);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, attributes.root, &root, &parent, &children, &count)) return "";
    std::string found;
    bool above = false;  // children come bottom first
    for (unsigned i = 0; i < count && found.empty(); ++i) {
        if (children[i] == own) {
            above = true;
            continue;
        }
        XWindowAttributes other;
        if (!above || !XGetWindowAttributes(display, children[i], &other) || other.map_state != IsViewable) continue;
        // The other window's outer size counts its border on both sides, while our window is
        // measured from its inside corner.
        const int otherRight = other.x + other.width + 2 * other.border_width;
        const int otherBottom = other.y + other.height + 2 * other.border_width;
        if (other.x >= left + attributes.width || otherRight <= left || other.y >= top + attributes.height ||
            otherBottom <= top)
            continue;
        char* name = nullptr;
        found = XFetchName(display, children[i], &name) && name != nullptr ? inQuotes(name) : "";
        if (name != nullptr) XFree(name);
        char number[32];
        std::snprintf(number, sizeof number, "0x%lx", children[i]);
        // Gives the form window "NAME" (0x…), or window 0x… alone when the window has no name.
        found = found.empty() ? std::string("window ") + number : "window " + found + " (" + number + ")";
    }
    if (children != nullptr) XFree(children);
    return found;
}

// Shifts down to the mask's lowest set bit and scales to 0..255. For a 5-bit mask 0xf800, a field
// of 31 gives 255 and 16 gives 16 * 255 / 31 = 131. A zero mask returns early, since the shift
// loop would never end.
uint8_t channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    const unsigned long value = (pixel & mask) >> shift, top = mask >> shift;
    return uint8_t(value * 255 / top);
}

}  // namespace

// With automatic redirection the server still shows the window on screen while keeping a copy that
// readWindow can read even when the window is covered.
bool keepOffScreenCopy(Display* display, unsigned long window) {
    if (!haveComposite(display)) return false;
#if PLUGHOST_HAVE_XCOMPOSITE
    XCompositeRedirectWindow(display, window, CompositeRedirectAutomatic);
#else
    (void)window;
#endif
    return true;
}

WindowPicture readWindow(Display* display, unsigned long window, XErrorTrap& errors) {
    WindowPicture picture;
    // Syncing first makes errors from earlier requests arrive now, so they are discarded and not
    // blamed on this picture.
    XSync(display, False);
    (void)errors.takeOwn();  // what went before is not this picture's trouble
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.width <= 0 || attributes.height <= 0) {
        picture.problem = "the window is gone";
        return picture;
    }
    XImage* pixels = nullptr;
    int width = attributes.width, height = attributes.height;
    // The off-screen copy holds the window's border, then its contents, with
    // every child composited in whatever its depth.
#if PLUGHOST_HAVE_XCOMPOSITE
    if (haveComposite(display)) {
        const Pixmap copy = XCompositeNameWindowPixmap(display, window);
        // X errors come back asynchronously, so the sync is needed before the trap can tell
        // whether naming the pixmap failed.
        XSync(display, False);
        if (errors.takeOwn().empty()) {
            const int border = attributes.border_width;
            // The pixmap includes the border, so reading starts at the border's width to get only
            // the contents.
            pixels = XGetImage(display, copy, border, border, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
            XSync(display, False);
            (void)errors.takeOwn();
        }
        XFreePixmap(display, copy);
        XSync(display, False);
        (void)errors.takeOwn();
    }
#endif
    int offsetX = 0, offsetY = 0;
    if (pixels == nullptr) {
        // From the screen: only what lies on it can be read.
        int left = 0, top = 0;
        Window child = 0;
        XTranslateCoordinates(display, window, attributes.root, 0, 0, &left, &top, &child);
        const int screenWidth = WidthOfScreen(attributes.screen), screenHeight = HeightOfScreen(attributes.screen);
        // Clips to the screen. For a window at left = -50 that is 300 wide on a 1024-wide screen:
        // offsetX = 50 and width = min(300, 1074) - 50 = 250.
        offsetX = std::max(0, -left);
        offsetY = std::max(0, -top);
        width = std::min(width, screenWidth - left) - offsetX;
        height = std::min(height, screenHeight - top) - offsetY;
        if (width <= 0 || height <= 0) {
            picture.problem = "the window lies off the screen";
            return picture;
        }
        // Only a read from the screen can show other windows, so covering is checked only on this
        // path.
        picture.covered = windowOver(display, window, attributes);
        pixels = XGetImage(display, window, offsetX, offsetY, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
        XSync(display, False);
        const std::string error = errors.takeOwn();
        if (pixels == nullptr) {
            picture.problem = error.empty() ? "XGetImage gave no pixels" : "X error " + error;
            return picture;
        }
    }
    Image& image = picture.image;
    image.width = width;
    image.height = height;
    image.rgb.reserve(std::size_t(width) * std::size_t(height) * 3);
    // A pixmap's image carries no colour masks; the window's visual has them.
    const Visual* visual = attributes.visual;
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            const unsigned long pixel = XGetPixel(pixels, column, row);
            image.rgb.push_back(channel(pixel, visual->red_mask));
            image.rgb.push_back(channel(pixel, visual->green_mask));
            image.rgb.push_back(channel(pixel, visual->blue_mask));
        }
    XDestroyImage(pixels);
    return picture;
}

// The display must outlive the error trap; the destructor resets errors before XCloseDisplay.
struct EditorWindow::Connection {
    Display* display = nullptr;
    Window window = 0;
    Atom deleteWindow = 0;
    std::unique_ptr<XErrorTrap> errors;
    std::string lastEditorError;
};

EditorWindow::EditorWindow(Plugin& editorPlugin, const std::string& title)
    : plugin(editorPlugin), x(std::make_unique<Connection>()) {
    x->display = XOpenDisplay(nullptr);
    if (x->display == nullptr) {
        const char* name = std::getenv("DISPLAY");
        throw Failure(std::string("cannot open the X display ") + inQuotes(name != nullptr ? name : ""));
    }
    x->errors = std::make_unique<XErrorTrap>(x->display);
    // Sets width and height even when the rectangle is rejected; a side of 0 or less, or above
    // 8192, counts as no size.
    auto askSize = [&] {
        ERect* rect = nullptr;
        plugin.dispatch(effEditGetRect, 0, 0, &rect);
        if (rect == nullptr) return false;
        width = rect->right - rect->left;
        height = rect->bottom - rect->top;
        return width > 0 && height > 0 && width <= 8192 && height <= 8192;
    };
    const bool sized = askSize();
    // The window is 640 x 480 when the editor gives no usable size before opening.
    x->window = XCreateSimpleWindow(x->display, DefaultRootWindow(x->display), 0, 0, unsigned(sized ? width : 640),
                                    unsigned(sized ? height : 480), 0, 0, 0);
    XStoreName(x->display, x->window, title.c_str());
    x->deleteWindow = XInternAtom(x->display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(x->display, x->window, &x->deleteWindow, 1);
    XSelectInput(x->display, x->window, StructureNotifyMask);
    keepOffScreenCopy(x->display, x->window);
    XMapWindow(x->display, x->window);
    // The window must exist on the server before the plug-in receives its id.
    XSync(x->display, False);
    plugin.dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(x->window)));
    // Tells the destructor to send effEditClose.
    open = true;
    // Editors may know their size only once open.
    if (askSize() && !sized) {
        XResizeWindow(x->display, x->window, unsigned(width), unsigned(height));
        XSync(x->display, False);
    }
    // When no size is ever known, the editor reports 0 x 0 even though the window stays 640 x 480.
    if (!sized && !askSize()) width = height = 0;
}

// The editor is closed before the window it draws into is destroyed.
EditorWindow::~EditorWindow() {
    if (open) plugin.dispatch(effEditClose);
    if (x->window != 0) XDestroyWindow(x->display, x->window);
    XSync(x->display, False);
    x->errors.reset();
    XCloseDisplay(x->display);
}

// Drains every pending event. A window-manager close request or the window's own DestroyNotify
// marks the window closed; the editor is then not idled on that pass, and false is returned.
bool EditorWindow::idle() {
    bool closed = false;
    while (XPending(x->display) > 0) {
        XEvent event;
        XNextEvent(x->display, &event);
        if (event.type == ClientMessage && Atom(event.xclient.data.l[0]) == x->deleteWindow) closed = true;
        if (event.type == DestroyNotify && event.xdestroywindow.window == x->window) {
            // A zero id stops the destructor from destroying the window again, and makes capture
            // return an empty image.
            x->window = 0;
            closed = true;
        }
    }
    if (!closed) plugin.dispatch(effEditIdle);
    // The editor's own X errors would end a host with Xlib's default
    // handler; here each is one line, the first of its kind.
    const std::string error = x->errors->takeOthers();
    if (!error.empty() && error != x->lastEditorError) {
        std::fprintf(stderr, "plughost: warning: the editor caused X error %s\n", error.c_str());
        x->lastEditorError = error;
    }
    return !closed;
}

// XTest moves the pointer in root coordinates, so editor pixels are translated first. Button 1 is
// pressed and released at once, and the sync sends both before the call returns.
void EditorWindow::click(int atX, int atY) {
    int rootX = 0, rootY = 0;
    Window child;
    XTranslateCoordinates(x->display, x->window, DefaultRootWindow(x->display), atX, atY, &rootX, &rootY, &child);
    XTestFakeMotionEvent(x->display, DefaultScreen(x->display), rootX, rootY, 0);
    XTestFakeButtonEvent(x->display, 1, True, 0);
    XTestFakeButtonEvent(x->display, 1, False, 0);
    XSync(x->display, False);
}

// An empty image from a destroyed window makes writePng fail with "the window has no pixels".
Image EditorWindow::capture() {
    if (x->window == 0) return Image{};
    WindowPicture picture = readWindow(x->display, x->window, *x->errors);
    if (!picture.problem.empty()) throw Failure("cannot read the editor's picture: " + picture.problem);
    if (!picture.covered.empty())
        std::fprintf(stderr, "plughost: warning: %s lies over the editor; the picture shows it where it does\n",
                     picture.covered.c_str());
    return std::move(picture.image);
}

// Writes to PATH.part and renames it over PATH only after a full write, so a failed write leaves
// nothing new at PATH; a row stride of 0 lets libpng take the row length from the width.
void writePng(const std::string& path, const Image& image) {
    const std::string partial = path + ".part";
    png_image description{};
    description.version = PNG_IMAGE_VERSION;
    description.width = png_uint_32(image.width);
    description.height = png_uint_32(image.height);
    description.format = PNG_FORMAT_RGB;
    const bool written = image.width > 0 && image.height > 0 &&
                         png_image_write_to_file(&description, partial.c_str(), 0, image.rgb.data(), 0, nullptr) != 0;
    if (!written || std::rename(partial.c_str(), path.c_str()) != 0) {
        std::remove(partial.c_str());
        throw Failure("cannot write " + inQuotes(path) + (image.width > 0 ? "" : ": the window has no pixels"));
    }
}

}  // namespace plughost
