// The Win32 backend: the editor's child window, its pixels shown through a
// DIB section, text drawn by GDI and bitmaps from the module's resources.
// The only file of the toolkit that names a Win32 type.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "frame/effect_base.h"
#include "toolkit/bitmap_resources.h"
#include "toolkit/font.h"
#include "toolkit/platform/platform.h"

namespace {

// Falls back to the running executable's module when no module handle has been set.
HINSTANCE pluginModule() {
    return moduleHandle != nullptr ? static_cast<HINSTANCE>(moduleHandle) : GetModuleHandleA(nullptr);
}

// Our colour words are red in the low byte; a 32-bit DIB keeps blue there.
uint32_t swapRedBlue(uint32_t colour) {
    // The green byte stays in place, red and blue trade places and the top byte is dropped:
    // 0x00332211 becomes 0x00112233.
    return (colour & 0x00ff00u) | ((colour & 0xffu) << 16) | ((colour >> 16) & 0xffu);
}

// A top-down 32-bit DIB section with a memory device context holding it.
class DibSection {
public:
    // A negative height makes the rows run from top to bottom, like PixelBuffer. Sizes below 1
    // become 1. When any step fails, bits stays null, usable() is false, and the destructor
    // releases only what was made.
    DibSection(int32_t width, int32_t height) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = std::max(width, 1);
        info.bmiHeader.biHeight = -std::max(height, 1);
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        context = CreateCompatibleDC(nullptr);
        if (context == nullptr) return;
        void* memory = nullptr;
        bitmap = CreateDIBSection(context, &info, DIB_RGB_COLORS, &memory, nullptr, 0);
        if (bitmap == nullptr) return;
        bits = static_cast<uint32_t*>(memory);
        // Rows of 32-bit pixels need no padding, so the stride in pixels is the width.
        stride = std::max(width, 1);
        previous = SelectObject(context, bitmap);
    }
    ~DibSection() {
        if (previous != nullptr) SelectObject(context, previous);
        if (bitmap != nullptr) DeleteObject(bitmap);
        if (context != nullptr) DeleteDC(context);
    }
    DibSection(const DibSection&) = delete;
    DibSection& operator=(const DibSection&) = delete;

    bool usable() const { return bits != nullptr; }
    // The device context of the section (what GDI draws into and copies from).
    HDC dc() const { return context; }
    uint32_t& pixel(int32_t x, int32_t y) { return bits[std::size_t(y) * std::size_t(stride) + std::size_t(x)]; }

private:
    HDC context = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;
    uint32_t* bits = nullptr;
    int32_t stride = 0;
};

// The window class is shared by every window of the module; it goes with
// the last of them.
struct WindowClass {
    std::string name;
    // users counts live windows; registration happens when the count leaves zero and
    // unregistration when it returns to zero.
    int32_t users = 0;
    // Read once, when the class is first registered, and used to map physical buttons to primary
    // and secondary.
    bool swappedButtons = false;
};
WindowClass windowClass;

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

bool registerWindowClass(const char* name) {
    // Only the first user registers, so a later caller's name is not used while the class exists.
    if (windowClass.users++ > 0) return true;
    windowClass.name = name;
    windowClass.swappedButtons = GetSystemMetrics(SM_SWAPBUTTON) != 0;
    WNDCLASSA description{};
    description.style = CS_GLOBALCLASS;
    description.lpfnWndProc = &windowProcedure;
    description.hInstance = pluginModule();
    description.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // the standard arrow
    description.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    description.lpszClassName = windowClass.name.c_str();
    // A class that already exists counts as success. Any other failure undoes the count so a later
    // call tries again.
    if (RegisterClassA(&description) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS) return true;
    --windowClass.users;
    return false;
}

void unregisterWindowClass() {
    // An unbalanced call with no users does nothing.
    if (windowClass.users <= 0 || --windowClass.users > 0) return;
    UnregisterClassA(windowClass.name.c_str(), pluginModule());
}

int32_t bitFromMessage(UINT message) {
    switch (message) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
            return kPrimaryButton;
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
            return kMiddleButton;
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
            return kSecondaryButton;
        default:
            return 0;
    }
}

// The words are sign-extended so that points left of or above the window stay negative.
Point pointFrom(LPARAM lParam) { return {int32_t(int16_t(LOWORD(lParam))), int32_t(int16_t(HIWORD(lParam)))}; }

class Win32Window : public PlatformWindow {
public:
    Win32Window(HWND parent, int32_t width, int32_t height, const char* className)
        : pixels(width, height), shown(width, height) {
        // When the section or the class fails, no window is made and usable() stays false.
        // registered records whether the destructor must release the class.
        if (!shown.usable() || !registerWindowClass(className)) return;
        registered = true;
        window = CreateWindowExA(0, className, "Window", WS_CHILD | WS_VISIBLE, 0, 0, std::max(width, 1),
                                 std::max(height, 1), parent, nullptr, pluginModule(), nullptr);
        if (window == nullptr) return;
        // The window procedure finds this object through the user data. Messages that arrive
        // before this point go to the default procedure.
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        alive = true;
    }

    ~Win32Window() override {
        // The user data is cleared first so the messages DestroyWindow sends do not reach this
        // object while it is being destroyed. A window whose WM_DESTROY has already been seen is
        // not destroyed again.
        if (window != nullptr && alive) {
            SetWindowLongPtrA(window, GWLP_USERDATA, 0);
            DestroyWindow(window);
        }
        if (registered) unregisterWindowClass();
    }

    bool usable() const { return alive; }

    PixelBuffer& surface() override { return pixels; }

    void present() override {
        Rect area = pixels.takeDamage();
        if (area.width() <= 0 || area.height() <= 0) return;
        // GDI must finish any pending work on the section before its bits are written directly.
        GdiFlush();
        // Only the damaged rectangle is converted into the section and copied to the screen. The
        // section keeps the picture even when the window is gone.
        for (int32_t y = area.top; y < area.bottom; ++y)
            for (int32_t x = area.left; x < area.right; ++x) shown.pixel(x, y) = swapRedBlue(pixels.at(x, y));
        if (!alive) return;
        HDC target = GetDC(window);
        if (target == nullptr) return;
        BitBlt(target, area.left, area.top, area.width(), area.height(), shown.dc(), area.left, area.top, SRCCOPY);
        ReleaseDC(window, target);
    }

    Point screenOrigin() override {
        RECT bounds{};
        if (!alive || !GetWindowRect(window, &bounds)) return {};
        return {int32_t(bounds.left), int32_t(bounds.top)};
    }

    // As on other platforms, a press counts as held until its release has
    // been handled, so a click released before the press was handled still
    // counts; 100 ms of the buttons reading up end it should no release come.
    int32_t mouseButtons() override {
        if (!alive) return 0;
        // GetAsyncKeyState reports the physical buttons, so the swap setting decides which of them
        // is primary.
        auto down = [](int key) { return (GetAsyncKeyState(key) & 0x8000) != 0; };
        int32_t left = windowClass.swappedButtons ? kSecondaryButton : kPrimaryButton;
        int32_t right = windowClass.swappedButtons ? kPrimaryButton : kSecondaryButton;
        int32_t bits = 0;
        if (down(VK_LBUTTON)) bits |= left;
        if (down(VK_RBUTTON)) bits |= right;
        if (down(VK_MBUTTON)) bits |= kMiddleButton;
        if (down(VK_SHIFT)) bits |= kShiftKey;
        if (down(VK_CONTROL)) bits |= kControlKey;
        if (down(VK_MENU)) bits |= kAltKey;
        // A latched press stays set until its release is delivered, or until none of its buttons
        // reads down and more than 100 ms have passed since the press. The unsigned subtraction
        // holds across tick wrap-around.
        if (latchedButtons != 0 && (bits & latchedButtons) == 0 && GetTickCount() - latchedAt > 100) latchedButtons = 0;
        return bits | latchedButtons;
    }

    Point cursorPosition() override {
        POINT cursor{};
        if (!alive || !GetCursorPos(&cursor)) return {};
        return {int32_t(cursor.x), int32_t(cursor.y)};
    }

    void dispatchEvents(WindowEvents& handler, bool includePresses) override {
        // Filters 0 and 0 take every message for this window; handle only queues them, and
        // delivery follows below.
        pumpMessages(0, 0);
        // Presses stay queued while another press is being handled.
        std::vector<Event> kept;
        while (!queue.empty()) {
            Event event = queue.front();
            // Each event leaves the queue before delivery, so a dispatch nested inside a handler
            // does not deliver it again.
            queue.erase(queue.begin());
            // Only presses are held back; releases still clear the latch and wheel turns still
            // arrive during a press.
            if (event.kind == Event::kPress && !includePresses)
                kept.push_back(event);
            else
                deliver(event, handler);
        }
        queue = std::move(kept);
    }

    bool dispatchOnePaint(WindowEvents& handler) override {
        // Only WM_PAINT is pumped, so presses and other messages stay in the thread's queue.
        pumpMessages(WM_PAINT, WM_PAINT);
        auto paint = std::find_if(queue.begin(), queue.end(), [](const Event& e) { return e.kind == Event::kPaint; });
        if (paint == queue.end()) return false;
        Event event = *paint;
        queue.erase(paint);
        deliver(event, handler);
        return true;
    }

    // What the window procedure hears, handled at the next dispatch.
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam) {
        switch (message) {
            case WM_PAINT: {
                PAINTSTRUCT paint;
                HDC target = BeginPaint(window, &paint);
                const RECT& r = paint.rcPaint;
                // The last picture at once; the frame draws over it next.
                if (target != nullptr)
                    BitBlt(target, r.left, r.top, r.right - r.left, r.bottom - r.top, shown.dc(), r.left, r.top,
                           SRCCOPY);
                EndPaint(window, &paint);
                // An empty paint area is not queued for the frame.
                if (r.right > r.left && r.bottom > r.top)
                    queue.push_back(Event::paint(Rect(r.left, r.top, r.right, r.bottom)));
                return 0;
            }
            case WM_LBUTTONDOWN:
            case WM_MBUTTONDOWN:
            case WM_RBUTTONDOWN:
                // The press carries its button bit so delivery can latch it.
                queue.push_back(Event::mouse(Event::kPress, pointFrom(lParam), bitFromMessage(message)));
                return 0;
            case WM_LBUTTONUP:
            case WM_MBUTTONUP:
            case WM_RBUTTONUP:
                queue.push_back(Event::mouse(Event::kRelease, pointFrom(lParam), bitFromMessage(message)));
                return 0;
            case WM_MOUSEWHEEL: {
                POINT where{int16_t(LOWORD(lParam)), int16_t(HIWORD(lParam))};
                ScreenToClient(window, &where);
                // WM_MOUSEWHEEL gives screen coordinates, so they are turned into window
                // coordinates. The delta counts in WHEEL_DELTA units, so 240 gives 2 notches and
                // -120 gives -1.
                queue.push_back(Event::wheel({int32_t(where.x), int32_t(where.y)},
                                             float(GET_WHEEL_DELTA_WPARAM(wParam)) / float(WHEEL_DELTA)));
                return 0;
            }
            case WM_DESTROY:
                // After this, pumping stops, pointer reads give 0, and the destructor does not
                // destroy the window again. The message still goes on to the default procedure.
                alive = false;
                queue.push_back(Event::destroyed());
                break;
            default:
                break;
        }
        return DefWindowProcA(window, message, wParam, lParam);
    }

    uintptr_t nativeHandle() const override { return reinterpret_cast<uintptr_t>(window); }

private:
    struct Event {
        enum Kind { kPaint, kPress, kRelease, kWheel, kDestroyed } kind;
        Rect area;
        Point where;
        int32_t button = 0;
        float distance = 0;

        // Fields left out of these builders take their defaults: an empty area, the point (0, 0),
        // no button and no distance.
        static Event paint(const Rect& area) { return {kPaint, area, {}}; }
        static Event mouse(Kind kind, Point where, int32_t bit) { return {kind, {}, where, bit}; }
        static Event wheel(Point where, float distance) { return {kWheel, {}, where, 0, distance}; }
        static Event destroyed() { return {kDestroyed, {}, {}}; }
    };

    // Messages for this window waiting in the thread's queue go through the
    // window procedure (the host's loop does this too, between idle calls).
    void pumpMessages(UINT first, UINT last) {
        MSG message;
        while (alive && PeekMessageA(&message, window, first, last, PM_REMOVE)) DispatchMessageA(&message);
    }

    void deliver(const Event& event, WindowEvents& handler) {
        switch (event.kind) {
            case Event::kPaint:
                handler.windowPaint(event.area);
                break;
            case Event::kPress:
                // The press is latched before the handler runs, so a tracking loop started by it
                // sees the button held even if the release came first.
                latchedButtons |= event.button;
                latchedAt = GetTickCount();
                handler.windowButtonPress(event.where);
                break;
            case Event::kRelease:
                latchedButtons &= ~event.button;
                break;
            case Event::kWheel:
                handler.windowWheel(event.where, event.distance);
                break;
            case Event::kDestroyed:
                handler.windowDestroyed();
                break;
        }
    }

    PixelBuffer pixels;
    DibSection shown;
    HWND window = nullptr;
    bool registered = false;
    bool alive = false;
    std::vector<Event> queue;
    int32_t latchedButtons = 0;
    uint32_t latchedAt = 0;
};

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* owner = reinterpret_cast<Win32Window*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    // A null owner means the window is not yet bound, or its destructor has unbound it.
    if (owner == nullptr) return DefWindowProcA(window, message, wParam, lParam);
    return owner->handle(message, wParam, lParam);
}

class Win32Platform : public Platform {
public:
    std::unique_ptr<PlatformWindow> createChildWindow(void* parent, int32_t width, int32_t height,
                                                      const char* className) override {
        if (parent == nullptr) return nullptr;
        auto window = std::make_unique<Win32Window>(static_cast<HWND>(parent), width, height, className);
        // A window that could not be made is dropped here, and its destructor releases the class
        // count it took.
        if (!window->usable()) return nullptr;
        return window;
    }

    uint32_t ticks() override { return uint32_t(GetTickCount()); }

    void sleep(uint32_t milliseconds) override { Sleep(milliseconds); }

    int32_t doubleClickMilliseconds() override { return int32_t(GetDoubleClickTime()); }
};

// GDI text: the requested font, selected into one memory context.
class GdiFont {
public:
    explicit GdiFont(HDC target, const FontSpec& requested) : dc(target) {
        LOGFONTA description{};
        // A negative height asks GDI for that character height rather than a cell height. Heights
        // below 1 become 1.
        description.lfHeight = -std::max(requested.pixelHeight, 1);
        description.lfWeight = requested.bold ? FW_BOLD : FW_NORMAL;
        description.lfItalic = requested.italic ? 1 : 0;
        description.lfUnderline = requested.underline ? 1 : 0;
        description.lfCharSet = ANSI_CHARSET;
        description.lfOutPrecision = OUT_STRING_PRECIS;
        description.lfClipPrecision = CLIP_STROKE_PRECIS;
        // Grey coverage, never coloured sub-pixels: it is blended like the
        // glyphs of other platforms.
        description.lfQuality = ANTIALIASED_QUALITY;
        // "Symbol" is asked for as a decorative font; every other face as a proportional
        // sans-serif.
        description.lfPitchAndFamily =
            requested.face == "Symbol" ? DEFAULT_PITCH | FF_DECORATIVE : VARIABLE_PITCH | FF_SWISS;
        // The description is zero-filled and at most LF_FACESIZE - 1 bytes are copied, so the name
        // stays terminated; longer names are cut.
        std::strncpy(description.lfFaceName, requested.face.c_str(), LF_FACESIZE - 1);
        font = CreateFontIndirectA(&description);
        if (font != nullptr) previous = SelectObject(dc, font);
    }
    // The previous font goes back into the context before this one is deleted.
    ~GdiFont() {
        if (previous != nullptr) SelectObject(dc, previous);
        if (font != nullptr) DeleteObject(font);
    }
    GdiFont(const GdiFont&) = delete;
    GdiFont& operator=(const GdiFont&) = delete;

    bool usable() const { return font != nullptr; }

    TextMetrics measure(const char* text) const {
        TextMetrics metrics;
        TEXTMETRICA facts{};
        // When the metrics cannot be read, all three values stay 0.
        if (!GetTextMetricsA(dc, &facts)) return metrics;
        metrics.ascent = int32_t(facts.tmAscent);
        metrics.height = int32_t(facts.tmHeight);
        SIZE extent{};
        if (GetTextExtentPoint32A(dc, text, int(std::strlen(text)), &extent)) metrics.width = int32_t(extent.cx);
        return metrics;
    }

private:
    HDC dc;
    HFONT font = nullptr;
    HGDIOBJ previous = nullptr;
};

// Guards the one shared measuring context and the font selected into it.
std::mutex textMutex;

HDC textContext() {
    // Made on first use and kept for the life of the process. When it cannot be made, text is
    // neither measured nor drawn.
    static HDC context = CreateCompatibleDC(nullptr);
    return context;
}

}  // namespace

Platform& nativePlatform() {
    static Win32Platform native;
    return native;
}

TextMetrics measureText(const FontSpec& font, const char* text) {
    if (text == nullptr) return {};
    std::lock_guard<std::mutex> lock(textMutex);
    if (textContext() == nullptr) return {};
    GdiFont selected(textContext(), font);
    return selected.usable() ? selected.measure(text) : TextMetrics{};
}

// GDI draws the text white on black into a scratch section; its grey levels
// are the coverage blended over the target, as on other platforms.
void renderText(PixelBuffer& target, const FontSpec& font, const char* text, Point origin, Colour colour,
                const Rect& clip) {
    if (text == nullptr || *text == 0) return;
    std::lock_guard<std::mutex> lock(textMutex);
    if (textContext() == nullptr) return;
    GdiFont selected(textContext(), font);
    if (!selected.usable()) return;
    TextMetrics metrics = selected.measure(text);
    // Room for glyphs that reach out of their cell (italics, overhangs).
    int32_t margin = metrics.height;
    DibSection scratch(metrics.width + 2 * margin, metrics.height);
    if (!scratch.usable()) return;
    // The font is selected again into the scratch context, since TextOutA draws with the font of
    // the context it draws into.
    GdiFont drawn(scratch.dc(), font);
    if (!drawn.usable()) return;
    SetTextColor(scratch.dc(), RGB(255, 255, 255));
    SetBkMode(scratch.dc(), TRANSPARENT);
    TextOutA(scratch.dc(), margin, 0, text, int(std::strlen(text)));
    GdiFlush();
    uint32_t ink = colour.platformColour();
    for (int32_t row = 0; row < metrics.height; ++row)
        for (int32_t column = 0; column < metrics.width + 2 * margin; ++column) {
            // Coverage is read from the green byte, which sits in the middle in both byte orders.
            // White text gives equal channels.
            unsigned coverage = (scratch.pixel(column, row) >> 8) & 0xffu;
            // Only the cell's rows are copied, so no vertical margin is added.
            int32_t x = origin.x - margin + column, y = origin.y + row;
            if (coverage == 0 || !clip.containsHalfOpen({x, y}) || !target.inside(x, y)) continue;
            target.set(x, y, coverage >= 255 ? ink : blendColour(target.at(x, y), ink, coverage));
        }
}

// A device-independent section keeps the image's exact colours whatever the
// screen's depth, which a bitmap made compatible with the screen would not.
PixelBuffer loadBitmapResource(void* module, int32_t id) {
    // A null module means this plugin's module. LR_CREATEDIBSECTION keeps the image
    // device-independent.
    HANDLE loaded = LoadImageA(static_cast<HINSTANCE>(module != nullptr ? module : pluginModule()),
                               MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION);
    if (loaded == nullptr) return {};
    HBITMAP image = static_cast<HBITMAP>(loaded);
    BITMAP facts{};
    PixelBuffer pixels;
    if (GetObjectA(image, sizeof facts, &facts) != 0 && facts.bmWidth > 0 && facts.bmHeight > 0) {
        int32_t width = int32_t(facts.bmWidth), height = int32_t(facts.bmHeight);
        DibSection copy(width, height);
        HDC source = CreateCompatibleDC(nullptr);
        if (copy.usable() && source != nullptr) {
            HGDIOBJ previous = SelectObject(source, image);
            // Copying into a top-down 32-bit section gives one pixel layout, whatever the
            // resource's own format.
            BitBlt(copy.dc(), 0, 0, width, height, source, 0, 0, SRCCOPY);
            SelectObject(source, previous);
            GdiFlush();
            pixels = PixelBuffer(width, height);
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < width; ++x) pixels.set(x, y, swapRedBlue(copy.pixel(x, y) & 0xffffffu));
            // The fill marked the whole buffer as damaged; taking the damage leaves a fresh bitmap
            // with nothing pending.
            pixels.takeDamage();
        }
        if (source != nullptr) DeleteDC(source);
    }
    // The loaded image is freed on every path. Any failure after loading returns an empty buffer.
    DeleteObject(image);
    return pixels;
}
