// A rectangle of the editor that draws itself and may take mouse presses,
// keys, the wheel and drops. Views are shared by reference count.
#pragma once

#include <atomic>
#include <cstdint>

#include "frame/vst2.h"
#include "toolkit/geometry.h"

class DrawingContext;
class EditorFrame;
class GraphicEditor;

class View {
public:
    explicit View(const Rect& size);

    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Every operation runs on the UI thread unless it says otherwise.
    virtual ~View() = default;
    virtual void draw(DrawingContext* context);
    virtual void drawUpdate(DrawingContext* context, const Rect& updateRect);
    virtual bool intersects(const Rect& rect);
    virtual void mouseDown(DrawingContext* context, Point where);
    virtual void redrawIfDirty(DrawingContext* context);
    virtual int32_t notify(View* sender, const char* message);
    virtual int32_t keyDown(VstKeyCode& key);
    virtual int32_t keyUp(VstKeyCode& key);
    virtual bool drop(void** data, int32_t sizeOrCount, int32_t kind, Point where);
    virtual bool wheel(DrawingContext* context, Point where, float distance);
    virtual void loseFocus(DrawingContext* context);
    virtual void takeFocus(DrawingContext* context);
    // Any thread: whether the view must be drawn again.
    virtual bool isDirty();
    // Any thread: marks the view for the next idle redraw, or clean.
    virtual void setDirty(bool state);
    virtual void setMouseEnabled(bool state) { mouseEnabled = state; }
    virtual bool getMouseEnabled() { return mouseEnabled; }
    virtual void setMouseArea(const Rect& rect) { mouseArea = rect; }
    virtual void getMouseArea(Rect& rect) { rect = mouseArea; }
    // Inside `size`, edges included; the button bits are not looked at.
    virtual bool hitTest(Point where, int32_t buttons);
    virtual void setTransparency(bool state) { transparent = state; }
    virtual bool getTransparency() { return transparent; }
    virtual void setViewSize(const Rect& rect);
    virtual void getViewSize(Rect& rect) { rect = size; }
    virtual void setParentView(View* view) { parentView = view; }
    virtual void setParentFrame(EditorFrame* newFrame) { parentFrame = newFrame; }
    virtual GraphicEditor* getEditor();
    virtual bool removed(EditorFrame* fromFrame);
    virtual bool attached(EditorFrame* toFrame);
    // At 0 references the view deletes itself.
    virtual void release();
    virtual void retain() { ++referenceCount; }
    virtual int32_t getReferenceCount() { return referenceCount; }

    // Asks the parent frame to draw this view now.
    void redraw();
    EditorFrame* getParentFrame() const { return parentFrame; }
    const Rect& getSize() const { return size; }

protected:
    int32_t referenceCount = 1;
    Rect size;
    Rect mouseArea;
    EditorFrame* parentFrame = nullptr;
    View* parentView = nullptr;
    std::atomic<bool> dirty{false};
    bool mouseEnabled = true;
    bool transparent = false;
};
