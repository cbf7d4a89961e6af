/*
 * Acts as the root view: it owns a list of child views, an optional child window created under a
 * parent handle, a background bitmap, and focus and modal views. Each paint, press, wheel or idle
 * redraw makes a short-lived DrawingContext through windowContext, and destroying it presents the
 * window. Keys go to the focus view, then the modal view, then children from last added to first,
 * so later views sit on top.
 */
#include "toolkit/editor_frame.h"

#include <cstdio>
#include <new>

#include "frame/effect_base.h"
#include "toolkit/bitmap.h"
#include "toolkit/drawing_context.h"
#include "toolkit/graphic_editor.h"

namespace {

// Frames of this library that hold a window share one window kind.
int32_t classUsers = 0;

constexpr std::size_t kViewListGrowth = 20;

}  // namespace

std::string EditorFrame::windowClassName() {
    char name[32];
    // The name depends only on the low 32 bits of the module handle.
    std::snprintf(name, sizeof name, "Plugin%08x", unsigned(reinterpret_cast<uintptr_t>(moduleHandle) & 0xffffffffu));
    return name;
}

int32_t EditorFrame::windowClassUsers() { return classUsers; }

EditorFrame::EditorFrame(const Rect& frameSize, void* parent, GraphicEditor* owner)
    : View(frameSize), editor(owner), parentWindow(parent) {
    if (parentWindow == nullptr) return;
    // The user count rises before creation and falls back if creation fails. The frame is then
    // made invisible, so drawing and event dispatch skip it.
    ++classUsers;
    window = platform().createChildWindow(parentWindow, size.width(), size.height(), windowClassName().c_str());
    if (window == nullptr) {
        --classUsers;
        visible = false;
    }
}

EditorFrame::~EditorFrame() {
    setCursor(kCursorDefault);
    removeAllViews(true);
    if (background != nullptr) background->release();
    if (window != nullptr) {
        window.reset();
        --classUsers;
    }
}

std::unique_ptr<DrawingContext> EditorFrame::windowContext() {
    // Returns null without a window or when invisible. The caller owns the result, and its
    // destruction presents the window.
    if (window == nullptr || !visible) return nullptr;
    return std::make_unique<DrawingContext>(this, &window->surface(), window.get());
}

void EditorFrame::draw(DrawingContext* context) {
    firstDrawPending = false;
    // The whole background is drawn first, then children in list order so that later ones cover
    // earlier ones, then the modal view on top.
    if (background != nullptr)
        background->draw(context, Rect(0, 0, background->getWidth(), background->getHeight()), Point{0, 0});
    for (std::size_t i = 0; i < views.size(); ++i) views[i]->draw(context);
    if (modalView != nullptr) modalView->draw(context);
}

void EditorFrame::drawUpdate(DrawingContext* context, const Rect& updateRect) {
    firstDrawPending = false;
    // Only the damaged part of the background is copied, taken from the same position in the
    // bitmap. Children outside the rect are skipped, but the modal view is redrawn whole.
    if (background != nullptr) background->draw(context, updateRect, updateRect.topLeft());
    for (std::size_t i = 0; i < views.size(); ++i)
        if (views[i]->intersects(updateRect)) views[i]->drawUpdate(context, updateRect);
    if (modalView != nullptr && modalView->intersects(updateRect)) modalView->draw(context);
}

void EditorFrame::mouseDown(DrawingContext* context, Point where) {
    // Any click drops the focus first, even one that hits nothing.
    if (focusView != nullptr) {
        focusView->loseFocus(nullptr);
        focusView = nullptr;
    }
    int32_t buttons = context != nullptr ? context->getMouseButtons() : -1;
    if (modalView != nullptr) {
        // While a modal view is set, it receives the clicks that hit it and no other view gets
        // any.
        if (modalView->hitTest(where, buttons)) modalView->mouseDown(context, where);
        return;
    }
    // Views are tried topmost first, and only the first one that is mouse-enabled and hit gets the
    // press.
    for (int32_t i = viewCount() - 1; i >= 0; --i) {
        View* view = views[std::size_t(i)];
        if (view->getMouseEnabled() && view->hitTest(where, buttons)) {
            view->mouseDown(context, where);
            return;
        }
    }
}

void EditorFrame::redrawIfDirty(DrawingContext* context) {
    if (!visible) return;
    // A modal view takes over redrawing, and a dirty frame redraws everything once. Otherwise each
    // child redraws itself as needed.
    if (modalView != nullptr) {
        modalView->redrawIfDirty(context);
    } else if (View::isDirty()) {
        draw(context);
        setDirty(false);
    } else {
        for (std::size_t i = 0; i < views.size(); ++i) views[i]->redrawIfDirty(context);
    }
}

int32_t EditorFrame::keyDown(VstKeyCode& key) {
    // -1 means not handled. The key goes to the focus view, then the modal view, then children
    // topmost first, stopping at the first handled result.
    if (focusView != nullptr) {
        int32_t result = focusView->keyDown(key);
        if (result != -1) return result;
    }
    if (modalView != nullptr) {
        int32_t result = modalView->keyDown(key);
        if (result != -1) return result;
    }
    for (int32_t i = viewCount() - 1; i >= 0; --i) {
        int32_t result = views[std::size_t(i)]->keyDown(key);
        if (result != -1) return result;
    }
    return -1;
}

int32_t EditorFrame::keyUp(VstKeyCode& key) {
    if (focusView != nullptr) {
        int32_t result = focusView->keyUp(key);
        if (result != -1) return result;
    }
    if (modalView != nullptr) {
        int32_t result = modalView->keyUp(key);
        if (result != -1) return result;
    }
    for (int32_t i = viewCount() - 1; i >= 0; --i) {
        int32_t result = views[std::size_t(i)]->keyUp(key);
        if (result != -1) return result;
    }
    return -1;
}

bool EditorFrame::drop(void** data, int32_t sizeOrCount, int32_t kind, Point where) {
    // Drops are refused while a modal or focus view is set. Containment here includes the right
    // and bottom edges.
    if (modalView != nullptr || focusView != nullptr) return false;
    for (int32_t i = viewCount() - 1; i >= 0; --i) {
        View* view = views[std::size_t(i)];
        if (view->getMouseEnabled() && view->getSize().containsInclusive(where) &&
            view->drop(data, sizeOrCount, kind, where))
            return true;
    }
    return false;
}

bool EditorFrame::wheel(DrawingContext* context, Point /*where*/, float distance) {
    // The point passed in is not used: the target and location come from the current cursor. A
    // context made here presents the window when the call returns.
    View* target = getViewAt();
    if (target == nullptr) return false;
    std::unique_ptr<DrawingContext> own;
    if (context == nullptr) {
        own = windowContext();
        context = own.get();
    }
    Point location;
    getCurrentMouseLocation(location);
    return target->wheel(context, location, distance);
}

bool EditorFrame::addView(View* view) {
    if (view == nullptr) return false;
    try {
        // Capacity grows 20 slots at a time. If that or the push throws bad_alloc, the call
        // returns false before the view is told of any parent.
        if (views.size() == views.capacity()) views.reserve(views.capacity() + kViewListGrowth);
        views.push_back(view);
    } catch (const std::bad_alloc&) {
        // The list stays as it was; the view is not the frame's.
        return false;
    }
    view->setParentFrame(this);
    view->attached(this);
    return true;
}

bool EditorFrame::removeView(View* view, bool withRelease) {
    // Only the first match is removed, and the call returns true whether or not the view was
    // found.
    for (std::size_t i = 0; i < views.size(); ++i) {
        if (views[i] != view) continue;
        views.erase(views.begin() + std::ptrdiff_t(i));
        // No pointer to a view outlives its place in the list.
        if (focusView == view) focusView = nullptr;
        if (modalView == view) modalView = nullptr;
        view->removed(this);
        view->setParentFrame(nullptr);
        if (withRelease) view->release();
        break;
    }
    return true;
}

bool EditorFrame::removeAllViews(bool withRelease) {
    if (focusView != nullptr) {
        focusView->loseFocus(nullptr);
        focusView = nullptr;
    }
    std::vector<View*> leaving;
    // The list is emptied before any callback runs, so code in removed or release that looks at
    // the frame sees no views.
    leaving.swap(views);
    for (View* view : leaving)
        if (view == modalView) modalView = nullptr;
    for (View* view : leaving) {
        view->removed(this);
        view->setParentFrame(nullptr);
        if (withRelease) view->release();
    }
    return true;
}

bool EditorFrame::isChild(View* view) {
    for (View* candidate : views)
        if (candidate == view) return true;
    return false;
}

View* EditorFrame::getView(int32_t index) {
    return index >= 0 && index < viewCount() ? views[std::size_t(index)] : nullptr;
}

void EditorFrame::setBackground(Bitmap* bitmap) {
    if (bitmap == background) return;
    if (background != nullptr) background->release();
    background = bitmap;
    if (background != nullptr) background->retain();
}

bool EditorFrame::setModalView(View* view) {
    // A second modal view is refused while one is set. Passing null clears the current one after
    // telling it that it was removed.
    if (view != nullptr && modalView != nullptr) return false;
    if (modalView != nullptr) modalView->removed(this);
    modalView = view;
    if (modalView != nullptr) modalView->attached(this);
    return true;
}

void EditorFrame::setFocusView(View* view) {
    View* previous = focusView;
    // The field changes before the old view is told, and setting the same view again sends no
    // loseFocus.
    focusView = view;
    if (previous != nullptr && previous != view) previous->loseFocus(nullptr);
}

void EditorFrame::beginEdit(int32_t tag) {
    if (editor != nullptr && editor->getEffect() != nullptr) editor->getEffect()->beginEdit(tag);
}

void EditorFrame::endEdit(int32_t tag) {
    if (editor != nullptr && editor->getEffect() != nullptr) editor->getEffect()->endEdit(tag);
}

void EditorFrame::serviceIdle() {
    if (editor != nullptr) editor->serviceIdle();
}

uint32_t EditorFrame::getTicks() { return editor != nullptr ? platform().ticks() : 0; }

void EditorFrame::getCurrentMouseLocation(Point& where) {
    where = {};
    if (window == nullptr || !visible) return;
    Point cursor = window->cursorPosition(), origin = window->screenOrigin();
    where = {cursor.x - origin.x, cursor.y - origin.y};
}

View* EditorFrame::getViewAt() {
    // A modal view is returned whatever the cursor position. Otherwise the result is the topmost
    // child containing the cursor, edges included.
    if (modalView != nullptr) return modalView;
    Point location;
    getCurrentMouseLocation(location);
    for (int32_t i = viewCount() - 1; i >= 0; --i)
        if (views[std::size_t(i)]->getSize().containsInclusive(location)) return views[std::size_t(i)];
    return nullptr;
}

void EditorFrame::redrawView(View* view) {
    std::unique_ptr<DrawingContext> context = windowContext();
    if (context == nullptr) return;
    if (view != nullptr && isChild(view))
        view->draw(context.get());
    else
        draw(context.get());
}

void EditorFrame::idle() {
    // Nothing is redrawn on idle until draw or drawUpdate has run once. A modal view always counts
    // as dirty.
    if (!visible || firstDrawPending) return;
    bool anythingDirty = modalView != nullptr || View::isDirty();
    for (std::size_t i = 0; i < views.size() && !anythingDirty; ++i) anythingDirty = views[i]->isDirty();
    if (!anythingDirty) return;
    std::unique_ptr<DrawingContext> context = windowContext();
    if (context != nullptr) redrawIfDirty(context.get());
}

void EditorFrame::invalidate(const Rect& rect) {
    // Only children are marked; the frame's own dirty flag is left as it was.
    for (View* view : views)
        if (view->getSize().overlaps(rect)) view->setDirty(true);
}

void EditorFrame::setCursor(int32_t kind) {
    // The platform keeps its standard arrow; the kind is remembered for
    // whoever asks, and unknown kinds change nothing.
    if (kind >= kCursorDefault && kind <= kCursorNorthWestSouthEast) cursorKind = kind;
}

void EditorFrame::dispatchWindowEvents() {
    if (window != nullptr && visible) window->dispatchEvents(*this, !handlingPress);
}

bool EditorFrame::dispatchOnePaint() { return window != nullptr && visible && window->dispatchOnePaint(*this); }

void EditorFrame::windowPaint(const Rect& area) {
    std::unique_ptr<DrawingContext> context = windowContext();
    if (context != nullptr) drawUpdate(context.get(), area);
}

void EditorFrame::windowButtonPress(Point where) {
    std::unique_ptr<DrawingContext> context = windowContext();
    if (context == nullptr) return;
    // handlingPress brackets the press, so wheel events that arrive meanwhile are dropped and
    // event dispatch is told of it.
    handlingPress = true;
    mouseDown(context.get(), where);
    handlingPress = false;
}

void EditorFrame::windowWheel(Point where, float distance) {
    if (handlingPress) return;
    std::unique_ptr<DrawingContext> context = windowContext();
    if (context != nullptr) wheel(context.get(), where, distance);
}

void EditorFrame::windowDestroyed() {
    // The window object is kept until the destructor. Marking the frame invisible stops further
    // drawing and dispatch through it.
    visible = false;
    parentWindow = nullptr;
}
