/*
 * Base behaviour shared by all views: a view draws nothing and declines input (keys answer -1,
 * wheel and drop false, notify 0), so a subclass overrides only what it handles. The dirty flag is
 * atomic so another thread can mark a view while the UI thread draws it and clears it; release
 * deletes the view at zero references.
 */
#include "toolkit/view.h"

#include "toolkit/editor_frame.h"

View::View(const Rect& viewSize) : size(viewSize), mouseArea(viewSize) {}

void View::draw(DrawingContext* /*context*/) { setDirty(false); }

// The update rectangle is ignored: the whole view is drawn.
void View::drawUpdate(DrawingContext* context, const Rect& /*updateRect*/) { draw(context); }

bool View::intersects(const Rect& rect) { return size.overlaps(rect); }

void View::mouseDown(DrawingContext* /*context*/, Point /*where*/) {}

void View::redrawIfDirty(DrawingContext* context) {
    if (!isDirty()) return;
    draw(context);
    // Cleared again because an overriding draw need not clear it.
    setDirty(false);
}

int32_t View::notify(View* /*sender*/, const char* /*message*/) { return 0; }

int32_t View::keyDown(VstKeyCode& /*key*/) { return -1; }

int32_t View::keyUp(VstKeyCode& /*key*/) { return -1; }

bool View::drop(void** /*data*/, int32_t /*sizeOrCount*/, int32_t /*kind*/, Point /*where*/) { return false; }

bool View::wheel(DrawingContext* /*context*/, Point /*where*/, float /*distance*/) { return false; }

void View::loseFocus(DrawingContext* /*context*/) {}

void View::takeFocus(DrawingContext* /*context*/) {}

bool View::isDirty() { return dirty.load(); }

void View::setDirty(bool state) { dirty.store(state); }

bool View::hitTest(Point where, int32_t /*buttons*/) { return size.containsInclusive(where); }

void View::setViewSize(const Rect& rect) {
    size = rect;
    setDirty(true);
}

GraphicEditor* View::getEditor() { return parentFrame != nullptr ? parentFrame->getEditor() : nullptr; }

bool View::removed(EditorFrame* /*fromFrame*/) { return true; }

bool View::attached(EditorFrame* /*toFrame*/) { return true; }

void View::release() {
    if (referenceCount <= 0) return;
    if (--referenceCount == 0) delete this;
}

// A view in no frame is not drawn.
void View::redraw() {
    if (parentFrame != nullptr) parentFrame->redrawView(this);
}
