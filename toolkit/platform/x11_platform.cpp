// The Xlib backend: the editor's child window on a display connection of its
// own. The only file of the toolkit that names an Xlib type.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <time.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <vector>

#include "toolkit/platform/platform.h"

namespace {

// Errors on our own connections (a window destroyed under us by the host)
// are noted, not fatal; every other connection keeps the handler it had.
class ErrorTrap {
public:
    static ErrorTrap& instance() {
        static ErrorTrap trap;
        return trap;
    }

    void add(Display* display) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!installed) {
            previous = XSetErrorHandler(&ErrorTrap::handle);
            installed = true;
        }
        displays.insert(display);
    }
    // With the last connection gone the handler goes too: the library may be
    // unloaded next, and the process must not call into it afterwards.
    void remove(Display* display) {
        std::lock_guard<std::mutex> lock(mutex);
        displays.erase(display);
        failed.erase(display);
        if (!displays.empty() || !installed) return;
        XErrorHandler current = XSetErrorHandler(previous);
        // Someone installed a handler after ours: theirs stays.
        if (current != &ErrorTrap::handle) XSetErrorHandler(current);
        installed = false;
    }
    // Whether an error arrived on `display` since the last call.
    bool takeError(Display* display) {
        std::lock_guard<std::mutex> lock(mutex);
        return failed.erase(display) != 0;
    }

private:
    static int handle(Display* display, XErrorEvent* error) {
        ErrorTrap& trap = instance();
        XErrorHandler chained = nullptr;
        {
            std::lock_guard<std::mutex> lock(trap.mutex);
            if (trap.displays.count(display) != 0) {
                trap.failed.insert(display);
                return 0;
            }
            chained = trap.previous;
        }
        return chained != nullptr ? chained(display, error) : 0;
    }

    std::mutex mutex;
    bool installed = false;
    XErrorHandler previous = nullptr;
    std::set<Display*> displays;
    std::set<Display*> failed;
};

int32_t buttonBit(unsigned button) {
    switch (button) {
        case Button1:
            return kPrimaryButton;
        case Button2:
            return kMiddleButton;
        case Button3:
            return kSecondaryButton;
        default:
            return 0;
    }
}

// Each colour channel's place in a pixel of the window's visual.
struct ChannelShift {
    int shift = 0;
    int bits = 8;
    explicit ChannelShift(unsigned long mask) {
        if (mask == 0) return;
        while ((mask & 1) == 0) {
            mask >>= 1;
            ++shift;
        }
        bits = 0;
        while ((mask & 1) != 0) {
            mask >>= 1;
            ++bits;
        }
    }
    unsigned long place(uint32_t channel) const {
        return bits >= 8 ? (unsigned long)(channel) << (shift + bits - 8)
                         : (unsigned long)(channel >> (8 - bits)) << shift;
    }
};

class X11Window : public PlatformWindow {
public:
    X11Window(Display* connection, ::Window parent, int32_t width, int32_t height, const char* className)
        : display(connection), pixels(width, height) {
        ErrorTrap::instance().add(display);
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, parent, &attributes) == 0 || ErrorTrap::instance().takeError(display)) return;
        visual = attributes.visual;
        depth = attributes.depth;
        red = ChannelShift(visual->red_mask);
        green = ChannelShift(visual->green_mask);
        blue = ChannelShift(visual->blue_mask);
        window = XCreateSimpleWindow(display, parent, 0, 0, unsigned(std::max(width, 1)), unsigned(std::max(height, 1)),
                                     0, 0, 0);
        XSelectInput(display, window, ExposureMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask);
        XStoreName(display, window, "Window");
        XClassHint hint{const_cast<char*>("Window"), const_cast<char*>(className)};
        XSetClassHint(display, window, &hint);
        // The editor has one size: hosts that size their window from the
        // child's hints (as LV2 hosts do) give it exactly that.
        XSizeHints size{};
        size.flags = PMinSize | PMaxSize | PBaseSize;
        size.min_width = size.max_width = size.base_width = std::max(width, 1);
        size.min_height = size.max_height = size.base_height = std::max(height, 1);
        XSetWMNormalHints(display, window, &size);
        gc = XCreateGC(display, window, 0, nullptr);
        XMapWindow(display, window);
        XSync(display, False);
        alive = !ErrorTrap::instance().takeError(display);
    }

    ~X11Window() override {
        if (gc != nullptr) XFreeGC(display, gc);
        // Destroying a window the host already took with its parent only
        // raises an error on our own connection.
        if (window != 0 && alive) XDestroyWindow(display, window);
        XSync(display, False);
        ErrorTrap::instance().remove(display);
        XCloseDisplay(display);
    }

    bool usable() const { return alive; }

    PixelBuffer& surface() override { return pixels; }

    void present() override {
        Rect area = pixels.takeDamage();
        if (!alive || area.width() <= 0 || area.height() <= 0) return;
        int32_t w = area.width(), h = area.height();
        staging.resize(std::size_t(w) * std::size_t(h));
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                uint32_t colour = pixels.at(area.left + x, area.top + y);
                staging[std::size_t(y) * std::size_t(w) + std::size_t(x)] = uint32_t(
                    red.place(colour & 0xff) | green.place((colour >> 8) & 0xff) | blue.place((colour >> 16) & 0xff));
            }
        XImage* image = XCreateImage(display, visual, unsigned(depth), ZPixmap, 0,
                                     reinterpret_cast<char*>(staging.data()), unsigned(w), unsigned(h), 32, 0);
        if (image == nullptr) return;
        XPutImage(display, window, gc, image, 0, 0, area.left, area.top, unsigned(w), unsigned(h));
        image->data = nullptr;  // the staging buffer is ours
        XDestroyImage(image);
        XFlush(display);
    }

    Point screenOrigin() override {
        if (!alive) return {};
        int x = 0, y = 0;
        ::Window child;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        noteErrors();
        return {x, y};
    }

    // A press stays held until its release event is handled (in the next
    // idle pass), so a click released before the press was handled still
    // counts; should that event never come, 100 ms of the button reading up
    // end it.
    int32_t mouseButtons() override {
        if (!alive) return 0;
        XEvent event;
        if (XCheckTypedWindowEvent(display, window, DestroyNotify, &event)) {
            // Seen by the next dispatch; until then no button counts as held.
            XPutBackEvent(display, &event);
            return 0;
        }
        unsigned mask = queryPointer().mask;
        if (!alive) return 0;
        int32_t bits = 0;
        if (mask & Button1Mask) bits |= kPrimaryButton;
        if (mask & Button2Mask) bits |= kMiddleButton;
        if (mask & Button3Mask) bits |= kSecondaryButton;
        if (mask & ShiftMask) bits |= kShiftKey;
        if (mask & ControlMask) bits |= kControlKey;
        if (mask & Mod1Mask) bits |= kAltKey;
        if (latchedButtons != 0 && (bits & latchedButtons) == 0 && platform().ticks() - latchedAt > 100)
            latchedButtons = 0;
        return bits | latchedButtons;
    }

    Point cursorPosition() override { return alive ? queryPointer().root : Point{}; }

    void dispatchEvents(WindowEvents& handler, bool includePresses) override {
        XEvent event;
        while (alive && takeEvent(event, includePresses)) deliver(event, handler);
    }

    bool dispatchOnePaint(WindowEvents& handler) override {
        XEvent event;
        if (!alive || !XCheckTypedWindowEvent(display, window, Expose, &event)) return false;
        deliver(event, handler);
        return true;
    }

    // 0 once the window is gone with its parent.
    uintptr_t nativeHandle() const override { return alive ? window : 0; }

private:
    struct PointerReading {
        Point root;
        unsigned mask = 0;
    };

    PointerReading queryPointer() {
        PointerReading reading;
        ::Window root, child;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        XQueryPointer(display, window, &root, &child, &rootX, &rootY, &x, &y, &reading.mask);
        reading.root = {rootX, rootY};
        noteErrors();
        return reading;
    }

    // An error on our connection means the window is gone.
    void noteErrors() {
        if (ErrorTrap::instance().takeError(display)) alive = false;
    }

    struct Filter {
        ::Window window;
        bool includePresses;
    };
    static Bool matches(Display*, XEvent* event, XPointer argument) {
        const Filter* filter = reinterpret_cast<const Filter*>(argument);
        if (event->xany.window != filter->window) return False;
        return event->type != ButtonPress || filter->includePresses ? True : False;
    }

    bool takeEvent(XEvent& event, bool includePresses) {
        Filter filter{window, includePresses};
        return XCheckIfEvent(display, &event, &X11Window::matches, reinterpret_cast<XPointer>(&filter));
    }

    void deliver(const XEvent& event, WindowEvents& handler) {
        switch (event.type) {
            case Expose:
                handler.windowPaint(Rect(event.xexpose.x, event.xexpose.y, event.xexpose.x + event.xexpose.width,
                                         event.xexpose.y + event.xexpose.height));
                break;
            case ButtonPress: {
                Point where{event.xbutton.x, event.xbutton.y};
                if (event.xbutton.button == Button4 || event.xbutton.button == Button5) {
                    handler.windowWheel(where, event.xbutton.button == Button4 ? 1.0f : -1.0f);
                    break;
                }
                // Held until its release is seen, so a quick click still
                // counts as pressed when the press is handled.
                latchedButtons |= buttonBit(event.xbutton.button);
                latchedAt = platform().ticks();
                handler.windowButtonPress(where);
                break;
            }
            case ButtonRelease:
                latchedButtons &= ~buttonBit(event.xbutton.button);
                break;
            case DestroyNotify:
                if (event.xdestroywindow.window == window) {
                    alive = false;
                    handler.windowDestroyed();
                }
                break;
            default:
                break;
        }
    }

    Display* display;
    ::Window window = 0;
    GC gc = nullptr;
    Visual* visual = nullptr;
    int depth = 24;
    ChannelShift red{0xff0000}, green{0x00ff00}, blue{0x0000ff};
    PixelBuffer pixels;
    std::vector<uint32_t> staging;
    int32_t latchedButtons = 0;
    uint32_t latchedAt = 0;
    bool alive = false;
};

class X11Platform : public Platform {
public:
    std::unique_ptr<PlatformWindow> createChildWindow(void* parent, int32_t width, int32_t height,
                                                      const char* className) override {
        if (parent == nullptr) return nullptr;
        Display* display = XOpenDisplay(nullptr);
        if (display == nullptr) return nullptr;
        auto window = std::make_unique<X11Window>(display, ::Window(reinterpret_cast<uintptr_t>(parent)), width, height,
                                                  className);
        if (!window->usable()) return nullptr;
        return window;
    }

    uint32_t ticks() override {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return uint32_t(uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u);
    }

    void sleep(uint32_t milliseconds) override {
        timespec wait{time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L};
        nanosleep(&wait, nullptr);
    }
};

}  // namespace

Platform& nativePlatform() {
    static X11Platform native;
    return native;
}
