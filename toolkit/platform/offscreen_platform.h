// A platform without a display, for tests: windows are pixel buffers, and
// the pointer, buttons, modifiers and clock follow a script. Installs itself
// while it exists.
#pragma once

#include <deque>
#include <vector>

#include "toolkit/platform/platform.h"

class OffscreenPlatform;

class OffscreenWindow : public PlatformWindow {
public:
    OffscreenWindow(OffscreenPlatform& owner, void* parent, int32_t width, int32_t height);
    ~OffscreenWindow() override;

    PixelBuffer& surface() override { return pixels; }
    void present() override {
        ++presents;
        pixels.takeDamage();
    }
    Point screenOrigin() override { return origin; }
    int32_t mouseButtons() override;
    Point cursorPosition() override;
    void dispatchEvents(WindowEvents& handler, bool includePresses) override;
    bool dispatchOnePaint(WindowEvents& handler) override;

    // Script: events waiting for the next dispatch.
    void queuePaint(const Rect& area) { events.push_back({Event::kPaint, area, {}, 0}); }
    void queuePress(Point where) { events.push_back({Event::kPress, {}, where, 0}); }
    void queueWheel(Point where, float distance) { events.push_back({Event::kWheel, {}, where, distance}); }
    // The window goes away, as when the host destroys its parent.
    void destroy();

    void* parent;
    Point origin;
    int presents = 0;
    bool destroyed = false;

private:
    struct Event {
        enum Kind { kPaint, kPress, kWheel, kDestroy } kind;
        Rect area;
        Point where;
        float distance;
    };
    void deliver(const Event& event, WindowEvents& handler);

    OffscreenPlatform& owner;
    PixelBuffer pixels;
    std::deque<Event> events;
};

class OffscreenPlatform : public Platform {
public:
    OffscreenPlatform();
    ~OffscreenPlatform() override;

    std::unique_ptr<PlatformWindow> createChildWindow(void* parent, int32_t width, int32_t height,
                                                      const char* className) override;
    uint32_t ticks() override { return now; }
    void sleep(uint32_t milliseconds) override {
        now += milliseconds;
        sleeps += 1;
    }

    // From `atTicks` on, the buttons and cursor (window coordinates of the
    // last window made; screen = window origin + point) are these.
    void pointerAt(uint32_t atTicks, int32_t buttons, Point where);
    // Buttons and cursor now, from the script.
    int32_t buttonsNow() const;
    Point cursorNow() const;

    OffscreenWindow* lastWindow = nullptr;
    uint32_t now = 100000;
    int sleeps = 0;
    int windowsMade = 0;

private:
    struct PointerState {
        uint32_t atTicks;
        int32_t buttons;
        Point where;
    };
    std::vector<PointerState> script;
};
