// The platform services the toolkit needs, behind one small interface: a
// child window with a pixel surface, its paint, press and destroy
// notifications, pointer state, millisecond ticks and sleeping. One backend
// per platform (Xlib here), plus an off-screen one for tests.
#pragma once

#include <cstdint>
#include <memory>

#include "toolkit/geometry.h"
#include "toolkit/pixel_buffer.h"

// Mouse button and modifier bits as the toolkit reads them.
enum MouseButtonBits : int32_t {
    kPrimaryButton = 1,
    kMiddleButton = 2,
    kSecondaryButton = 4,
    kShiftKey = 8,
    kControlKey = 16,
    kAltKey = 32,
};

// What a window reports; the editor frame implements it.
class WindowEvents {
public:
    virtual ~WindowEvents() = default;
    // UI thread: part of the window needs drawing again.
    virtual void windowPaint(const Rect& area) = 0;
    // UI thread: a mouse button went down at window coordinates.
    virtual void windowButtonPress(Point where) = 0;
    // UI thread: the wheel turned by `distance` notches (positive away from
    // the user) with the pointer at `where`.
    virtual void windowWheel(Point where, float distance) = 0;
    // UI thread: the window is gone (its parent was destroyed).
    virtual void windowDestroyed() = 0;
};

class PlatformWindow {
public:
    virtual ~PlatformWindow() = default;
    // UI thread: the window's pixels; drawing goes here, then `present`.
    virtual PixelBuffer& surface() = 0;
    // UI thread: copies what changed in the surface to the screen.
    virtual void present() = 0;
    // UI thread: the window's top-left corner in screen coordinates.
    virtual Point screenOrigin() = 0;
    // UI thread: button and modifier bits (MouseButtonBits) right now; 0 once
    // the window is gone, so tracking loops end.
    virtual int32_t mouseButtons() = 0;
    // UI thread: the cursor in screen coordinates.
    virtual Point cursorPosition() = 0;
    // UI thread: delivers every waiting event; presses only when
    // `includePresses` (a press never starts inside another press's loop).
    virtual void dispatchEvents(WindowEvents& handler, bool includePresses) = 0;
    // UI thread: delivers at most one waiting paint; true when it did.
    virtual bool dispatchOnePaint(WindowEvents& handler) = 0;
    // Any thread: the window system's id of the window (an X window, a
    // window handle), for hosts that embed it by id; 0 when it has none.
    virtual uintptr_t nativeHandle() const { return 0; }
};

class Platform {
public:
    virtual ~Platform() = default;
    // UI thread: a child window of `parent` (the host's window) of the given
    // size, or null when it cannot be made. `className` names the window's
    // kind where the platform has such names.
    virtual std::unique_ptr<PlatformWindow> createChildWindow(void* parent, int32_t width, int32_t height,
                                                              const char* className) = 0;
    // Any thread: monotonic milliseconds.
    virtual uint32_t ticks() = 0;
    // UI thread: waits about this long.
    virtual void sleep(uint32_t milliseconds) = 0;
    // UI thread: the system double-click time.
    virtual int32_t doubleClickMilliseconds() { return 500; }
};

// The backend in use: the native one unless a test installed another.
Platform& platform();
// Installs a backend (tests); null restores the native one.
void setPlatform(Platform* replacement);
