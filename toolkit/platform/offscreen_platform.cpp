/*
 * Test windows keep an event queue that the script fills and the frame drains, using the same
 * paint, press, wheel and destroy callbacks a real window uses. The platform's clock moves only
 * when sleep is called or the test sets it. Buttons and cursor are read from the pointer script at
 * the current tick, so tracking loops that sleep see the script play out.
 */
#include "toolkit/platform/offscreen_platform.h"

OffscreenWindow::OffscreenWindow(OffscreenPlatform& platformOwner, void* parentWindow, int32_t width, int32_t height)
    : parent(parentWindow), owner(platformOwner), pixels(width, height) {}

OffscreenWindow::~OffscreenWindow() {
    // Clears the owner's pointer so it never refers to a window that is gone.
    if (owner.lastWindow == this) owner.lastWindow = nullptr;
}

// A destroyed window reports no buttons, which ends any tracking loop that polls it.
int32_t OffscreenWindow::mouseButtons() { return destroyed ? 0 : owner.buttonsNow(); }

Point OffscreenWindow::cursorPosition() {
    Point where = owner.cursorNow();
    // Script points are window coordinates; adding the origin gives screen coordinates.
    return {where.x + origin.x, where.y + origin.y};
}

void OffscreenWindow::destroy() {
    destroyed = true;
    events.push_back({Event::kDestroy, {}, {}, 0});
}

void OffscreenWindow::deliver(const Event& event, WindowEvents& handler) {
    switch (event.kind) {
        case Event::kPaint:
            handler.windowPaint(event.area);
            break;
        case Event::kPress:
            handler.windowButtonPress(event.where);
            break;
        case Event::kWheel:
            handler.windowWheel(event.where, event.distance);
            break;
        case Event::kDestroy:
            handler.windowDestroyed();
            break;
    }
}

void OffscreenWindow::dispatchEvents(WindowEvents& handler, bool includePresses) {
    std::deque<Event> kept;
    while (!events.empty()) {
        Event event = events.front();
        events.pop_front();
        // While presses are held back, wheel events wait with them. Paints and destroys are still
        // delivered.
        if (!includePresses && (event.kind == Event::kPress || event.kind == Event::kWheel)) {
            kept.push_back(event);
            continue;
        }
        deliver(event, handler);
    }
    // Held events go back in their first order, behind any events queued while the others were
    // delivered.
    for (const Event& event : kept) events.push_back(event);
}

// Only the oldest waiting paint is taken; the events around it keep their order.
bool OffscreenWindow::dispatchOnePaint(WindowEvents& handler) {
    for (auto it = events.begin(); it != events.end(); ++it) {
        if (it->kind != Event::kPaint) continue;
        Event event = *it;
        events.erase(it);
        deliver(event, handler);
        return true;
    }
    return false;
}

OffscreenPlatform::OffscreenPlatform() { setPlatform(this); }

OffscreenPlatform::~OffscreenPlatform() { setPlatform(nullptr); }

std::unique_ptr<PlatformWindow> OffscreenPlatform::createChildWindow(void* parent, int32_t width, int32_t height,
                                                                     const char* /*className*/) {
    // Without a parent no window is made, as with the native backends.
    if (parent == nullptr) return nullptr;
    auto window = std::make_unique<OffscreenWindow>(*this, parent, width, height);
    lastWindow = window.get();
    ++windowsMade;
    return window;
}

void OffscreenPlatform::pointerAt(uint32_t atTicks, int32_t buttons, Point where) {
    script.push_back({atTicks, buttons, where});
}

int32_t OffscreenPlatform::buttonsNow() const {
    int32_t buttons = 0;
    // The last entry in script order whose time has come wins, so entries should be added in time
    // order. Before any entry, buttons are 0 and the cursor is at (0, 0).
    for (const PointerState& state : script)
        if (state.atTicks <= now) buttons = state.buttons;
    return buttons;
}

Point OffscreenPlatform::cursorNow() const {
    Point where;
    for (const PointerState& state : script)
        if (state.atTicks <= now) where = state.where;
    return where;
}
