#include "editor/editor_window.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>

#include "cli/errors.h"
#include "cli/text.h"
#include "plugin/plugin.h"

// Xlib's macros after our own headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace plughost {

bool Image::flat() const {
    for (std::size_t i = 3; i + 2 < rgb.size(); i += 3)
        if (rgb[i] != rgb[0] || rgb[i + 1] != rgb[1] || rgb[i + 2] != rgb[2]) return false;
    return true;
}

struct EditorWindow::Connection {
    Display* display = nullptr;
    Window window = 0;
    Atom deleteWindow = 0;
};

EditorWindow::EditorWindow(Plugin& editorPlugin, const std::string& title)
    : plugin(editorPlugin), x(std::make_unique<Connection>()) {
    x->display = XOpenDisplay(nullptr);
    if (x->display == nullptr) {
        const char* name = std::getenv("DISPLAY");
        throw Failure(std::string("cannot open the X display ") + inQuotes(name != nullptr ? name : ""));
    }
    auto askSize = [&] {
        ERect* rect = nullptr;
        plugin.dispatch(effEditGetRect, 0, 0, &rect);
        if (rect == nullptr) return false;
        width = rect->right - rect->left;
        height = rect->bottom - rect->top;
        return width > 0 && height > 0 && width <= 8192 && height <= 8192;
    };
    const bool sized = askSize();
    x->window = XCreateSimpleWindow(x->display, DefaultRootWindow(x->display), 0, 0, unsigned(sized ? width : 640),
                                    unsigned(sized ? height : 480), 0, 0, 0);
    XStoreName(x->display, x->window, title.c_str());
    x->deleteWindow = XInternAtom(x->display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(x->display, x->window, &x->deleteWindow, 1);
    XSelectInput(x->display, x->window, StructureNotifyMask);
    XMapWindow(x->display, x->window);
    XSync(x->display, False);
    plugin.dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(x->window)));
    open = true;
    // Editors may know their size only once open.
    if (askSize() && !sized) {
        XResizeWindow(x->display, x->window, unsigned(width), unsigned(height));
        XSync(x->display, False);
    }
    if (!sized && !askSize()) width = height = 0;
}

EditorWindow::~EditorWindow() {
    if (open) plugin.dispatch(effEditClose);
    if (x->window != 0) XDestroyWindow(x->display, x->window);
    XCloseDisplay(x->display);
}

bool EditorWindow::idle() {
    bool closed = false;
    while (XPending(x->display) > 0) {
        XEvent event;
        XNextEvent(x->display, &event);
        if (event.type == ClientMessage && Atom(event.xclient.data.l[0]) == x->deleteWindow) closed = true;
        if (event.type == DestroyNotify && event.xdestroywindow.window == x->window) {
            x->window = 0;
            closed = true;
        }
    }
    if (!closed) plugin.dispatch(effEditIdle);
    return !closed;
}

void EditorWindow::click(int atX, int atY) {
    int rootX = 0, rootY = 0;
    Window child;
    XTranslateCoordinates(x->display, x->window, DefaultRootWindow(x->display), atX, atY, &rootX, &rootY, &child);
    XTestFakeMotionEvent(x->display, DefaultScreen(x->display), rootX, rootY, 0);
    XTestFakeButtonEvent(x->display, 1, True, 0);
    XTestFakeButtonEvent(x->display, 1, False, 0);
    XSync(x->display, False);
}

Image EditorWindow::capture() {
    XWindowAttributes attributes;
    Image image;
    if (x->window == 0 || XGetWindowAttributes(x->display, x->window, &attributes) == 0) return image;
    XImage* pixels = XGetImage(x->display, x->window, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                               AllPlanes, ZPixmap);
    if (pixels == nullptr) return image;
    image.width = attributes.width;
    image.height = attributes.height;
    image.rgb.reserve(std::size_t(image.width) * std::size_t(image.height) * 3);
    auto channel = [](unsigned long pixel, unsigned long mask) {
        if (mask == 0) return uint8_t(0);
        int shift = 0;
        while (((mask >> shift) & 1) == 0) ++shift;
        unsigned long value = (pixel & mask) >> shift, top = mask >> shift;
        return uint8_t(value * 255 / top);
    };
    for (int row = 0; row < image.height; ++row)
        for (int column = 0; column < image.width; ++column) {
            unsigned long pixel = XGetPixel(pixels, column, row);
            image.rgb.push_back(channel(pixel, pixels->red_mask));
            image.rgb.push_back(channel(pixel, pixels->green_mask));
            image.rgb.push_back(channel(pixel, pixels->blue_mask));
        }
    XDestroyImage(pixels);
    return image;
}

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
