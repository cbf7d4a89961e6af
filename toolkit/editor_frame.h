// The editor's window content: a child window of the host's window, its
// background, and a flat list of views drawn in insertion order and searched
// in reverse for presses.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/platform/platform.h"
#include "toolkit/view.h"

class Bitmap;

enum CursorKind : int32_t {
    kCursorDefault = 0,
    kCursorWait = 1,
    kCursorWestEast = 2,
    kCursorNorthSouth = 3,
    kCursorFourWay = 4,
    kCursorNorthEastSouthWest = 5,
    kCursorNorthWestSouthEast = 6,
};

class EditorFrame : public View, private WindowEvents {
public:
    // Creates the child window inside `parentWindow` (none when null).
    EditorFrame(const Rect& size, void* parentWindow, GraphicEditor* editor);
    ~EditorFrame() override;

    // UI thread, all of them.
    void draw(DrawingContext* context) override;
    void drawUpdate(DrawingContext* context, const Rect& updateRect) override;
    void mouseDown(DrawingContext* context, Point where) override;
    void redrawIfDirty(DrawingContext* context) override;
    int32_t keyDown(VstKeyCode& key) override;
    int32_t keyUp(VstKeyCode& key) override;
    bool drop(void** data, int32_t sizeOrCount, int32_t kind, Point where) override;
    bool wheel(DrawingContext* context, Point where, float distance) override;
    GraphicEditor* getEditor() override { return editor; }

    virtual bool addView(View* view);
    virtual bool removeView(View* view, bool withRelease = false);
    virtual bool removeAllViews(bool withRelease = false);
    virtual bool isChild(View* view);
    virtual int32_t getViewCount() { return viewCount(); }
    virtual View* getView(int32_t index);

    void setBackground(Bitmap* bitmap);
    Bitmap* getBackground() const { return background; }
    bool setModalView(View* view);
    View* getModalView() const { return modalView; }
    void setFocusView(View* view);
    View* getFocusView() const { return focusView; }
    void beginEdit(int32_t tag);
    void endEdit(int32_t tag);
    void serviceIdle();
    uint32_t getTicks();
    void getCurrentMouseLocation(Point& where);
    View* getViewAt();
    void redrawView(View* view);
    void idle();
    void invalidate(const Rect& rect);
    void setCursor(int32_t kind);

    // Hands the window's waiting events to the frame (paint, press,
    // destroy); presses wait while a press is being handled.
    void dispatchWindowEvents();
    // Handles one waiting paint, if any.
    bool dispatchOnePaint();

    bool isVisible() const { return visible; }
    bool isFirstDrawPending() const { return firstDrawPending; }
    void* getParentWindow() const { return parentWindow; }
    PlatformWindow* getWindow() const { return window.get(); }

    // The name of the kind of window every frame of this library creates,
    // "Plugin" and the module handle in eight hexadecimal digits, and how
    // many frames hold it.
    static std::string windowClassName();
    static int32_t windowClassUsers();

private:
    int32_t viewCount() const { return int32_t(views.size()); }
    // A context on the window's surface for one event; null without a window.
    std::unique_ptr<DrawingContext> windowContext();

    void windowPaint(const Rect& area) override;
    void windowButtonPress(Point where) override;
    void windowWheel(Point where, float distance) override;
    void windowDestroyed() override;

    GraphicEditor* editor;
    void* parentWindow;
    Bitmap* background = nullptr;
    std::vector<View*> views;
    View* modalView = nullptr;
    View* focusView = nullptr;
    bool firstDrawPending = true;
    bool visible = true;
    bool handlingPress = false;
    std::unique_ptr<PlatformWindow> window;
    int32_t cursorKind = kCursorDefault;
};
